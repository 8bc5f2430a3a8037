// The node class of the node module, `_VemtoComponent`: its table of 80 methods (operators, operations and
// service methods), with the bodies of `__init__`, `screen` and `map`.
#include "vemto/_vemtocomponent/quick_nodes.h"
#include "vemto/_vemtocomponent/vemtocomponent.h"

namespace vemto::_vemtocomponent::vemtocomponent {

namespace {

using pyrt::compare;
using pyrt::item;
using pyrt::set_item;

const char kDoc[] =
    "\n    Args:\n        query(dict): incl. component_type, component_name, component_args, children\n    ";
const char kNotLogical[] = "screen task only available to boolean operations.";

// Interned names of the globals, attributes and keywords the methods use on every call.
struct Names {
    pyrt::Name FUNCTIONS{"FUNCTIONS"}, VemtoComponentType{"VemtoComponentType"},
        FUNCTION_COMPONENT{"FUNCTION_COMPONENT"}, _VemtoComponent{"_VemtoComponent"},
        _VemtoDataComponent{"_VemtoDataComponent"}, __init__{"__init__"}, _query{"_query"},
        _component_name{"_component_name"}, type{"type"}, value{"value"}, node{"node"}, logical{"logical"},
        map{"map"};
};

inline __attribute__((always_inline)) const Names& N() {
    return pyrt::interned<Names>();
}

// `super().__init__(**kwargs)` from an initialiser that takes `self, **kwargs`.
py::object node_init(pyrt::Frame& f) {
    bool unbound = false;
    py::object init = f.super_method(N().__init__, &unbound);
    if (quick_nodes::keywords_as_received(f, init, unbound)) return py::none();
    if (unbound) {
        pyrt::call_vd(init, {f[0]}, f[1]);
    } else {
        pyrt::call_vd(init, {}, f[1]);
    }
    return py::none();
}

py::object screen(pyrt::Frame& f) {
    const Names& n = N();
    py::handle self = f[0];
    if (pyrt::isinstance(self, f.global(n._VemtoDataComponent))) pyrt::raise(PyExc_TypeError, kNotLogical);
    py::object name = self.attr(n._component_name);
    py::object functions = f.global(n.FUNCTIONS);
    int known = PySequence_Contains(functions.ptr(), name.ptr());
    if (known < 0) pyrt::throw_pending();
    if (!known || compare(item(item(functions, name), n.type), n.logical, Py_NE))
        pyrt::raise(PyExc_TypeError, kNotLogical);
    return py::none();
}

py::object map(pyrt::Frame& f) {
    const Names& n = N();
    py::handle self = f[0], args = f[1];
    py::dict component_args;
    py::list children;
    children.append(pyrt::getattr(self, n._query));
    pyrt::for_items(args, [&](py::handle key, py::handle value) {
        py::dict entry;
        if (pyrt::isinstance(value, f.global(n._VemtoComponent))) {
            py::object query = pyrt::getattr(value, n._query);
            set_item(entry, n.value, query);
            set_item(entry, n.type, n.node);
            children.append(query);
        } else {
            set_item(entry, n.value, value);
            set_item(entry, n.type, Py_None);
        }
        set_item(component_args, key, entry);
    });
    py::object type = pyrt::getattr(f.global(n.VemtoComponentType), n.FUNCTION_COMPONENT);
    return make_node(f.global(n._VemtoComponent), type, n.map, component_args, children);
}

}  // namespace

void class_VemtoComponent(pyrt::Module& m) {
    using pyrt::P;
    py::object str = m.global("str"), int_ = m.global("int"), bool_ = m.global("bool"),
               dict = m.global("dict"), list = m.global("list"), none = py::none(), yes = py::bool_(true),
               standard = py::str("standard");
    py::object binary = m.global("binary_operation"), operation = m.global("operation"),
               n_period = m.global("n_period_operation"), cross = m.global("cross_sectional_operation"),
               group = m.global("group_operation"), validate = m.global("_validate_args");

    pyrt::ClassBuilder cls(m, "_VemtoComponent", {m.global("_AbstractVemtoComponent")});
    cls.doc(kDoc);
    {
        pyrt::FunctionSpec spec;
        spec.name = "__init__";
        spec.params = {P("self"), pyrt::VarKw("kwargs")};
        spec.body = node_init;
        spec.forwarding_init = true;
        cls.def(std::move(spec));
    }
    for (const char* name :
         {"__add__",      "__radd__", "__sub__",  "__rsub__", "__mul__",  "__rmul__", "__truediv__",
          "__rtruediv__", "__mod__",  "__rmod__", "__pow__",  "__rpow__", "__eq__",   "__ne__",
          "__gt__",       "__ge__",   "__lt__",   "__le__",   "__and__",  "__or__",   "__xor__"})
        define(cls, name, {P("self"), P("other")}, {binary});
    define(cls, "__invert__", {P("self")}, {operation});
    define(cls, "resample",
           {P("self"), P("frequency", str), P("lookback", int_, none), P("beyond", bool_, yes)},
           {validate, operation});
    define(cls, "round", {P("self"), P("n", int_)}, {operation});
    for (const char* name : {"trunc", "floor", "ceil", "tanh", "cosh", "sinh", "arctan", "arccos", "arcsin",
                             "tan", "cos", "sin", "sqrt"})
        define(cls, name, {P("self")}, {operation});
    define(cls, "log", {P("self"), P("base", m.global("numbers").attr("Real"), m.global("math").attr("e"))},
           {validate, operation});
    for (const char* name : {"ln", "exp", "absolute"}) define(cls, name, {P("self")}, {operation});
    for (const char* name : {"n_periods_pct_change", "n_periods_shift", "n_periods_diff", "n_periods_maximum",
                             "n_periods_minimum", "n_periods_mean", "n_periods_ewma", "n_periods_median",
                             "n_periods_sum", "n_periods_stderror", "n_periods_std", "n_periods_z_score"})
        define(cls, name, {P("self"), P("n", int_)}, {n_period, operation});
    for (const char* name : {"cross_sectional_rank", "cross_sectional_percentile"})
        define(cls, name, {P("self"), P("rank_method", str, standard), P("ascending", bool_, yes)},
               {validate, cross});
    define(cls, "cross_sectional_quantile",
           {P("self"), P("bins", int_), P("rank_method", str, standard), P("ascending", bool_, yes),
            P("right", bool_, yes)},
           {validate, cross});
    for (const char* name : {"cross_sectional_z_score", "cross_sectional_demean", "cross_sectional_sum",
                             "cross_sectional_max", "cross_sectional_min", "cross_sectional_mean",
                             "cross_sectional_std", "cross_sectional_median", "cross_sectional_count"})
        define(cls, name, {P("self")}, {cross});
    for (const char* name : {"group_mean", "group_std", "group_min", "group_sum", "group_count",
                             "group_median", "group_demean", "group_z_score"})
        define(cls, name, {P("self"), P("group")}, {group});
    for (const char* name : {"group_rank", "group_percentile"})
        define(cls, name,
               {P("self"), P("group"), P("rank_method", str, standard), P("ascending", bool_, yes)},
               {validate, group});
    define(cls, "group_quantile",
           {P("self"), P("group"), P("bins", int_), P("rank_method", str, standard),
            P("ascending", bool_, yes), P("right", bool_, yes)},
           {validate, group});

    // Each decorator expression runs on its own: one forwarder per service method.
    auto forward = [&]() { return pyrt::call(m.global("_req_call"), {m.global("execute")}); };
    define(cls, "save_dataquery", {P("self"), P("dataqueryname", str)}, {validate, forward()}, pyrt::Body(),
           none);
    define(cls, "get_data",
           {P("self"), P("universename", str), P("startdate", str, none), P("enddate", str, none),
            P("shownid", list, none)},
           {validate, forward()}, pyrt::Body(), m.global("pd").attr("DataFrame"));
    define(cls, "screen",
           {P("self"), P("universename", str), P("frequency", str), P("newuniversename", str),
            P("startdate", str, none), P("enddate", str, none)},
           {validate, forward()}, screen);
    define(cls, "map", {P("self"), P("args", dict)}, {validate}, map);
    cls.build();
}

}  // namespace vemto::_vemtocomponent::vemtocomponent
