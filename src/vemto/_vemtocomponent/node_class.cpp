// The node class of the node module, `_VemtoComponent`: its table of 80 methods (operators, operations and
// service methods), with the bodies of `__init__`, `screen` and `map`.
#include "vemto/_vemtocomponent/abstract_vemtocomponent.h"
#include "vemto/_vemtocomponent/quick_nodes.h"
#include "vemto/_vemtocomponent/vemtocomponent.h"

namespace vemto::_vemtocomponent::vemtocomponent {

namespace {

using pyrt::compare;
using pyrt::item;
using pyrt::set_item;

// Shared by every refusal in `screen`: a data leaf, a name absent from FUNCTIONS and a function
// whose type is not "logical".
const char kNotLogical[] = "screen task only available to boolean operations.";

PYRT_PARAMS(Init, self, kwargs);
PYRT_PARAMS(Screen, self, universename, frequency, newuniversename, startdate, enddate);
PYRT_PARAMS(Map, self, args);

// `super().__init__(**kwargs)` from an initialiser that takes `self, **kwargs`.
py::object node_init(pyrt::Frame& f) {
    // unbound tells whether the initialiser found still needs self as its first argument; both the
    // shortcut and the plain calls below depend on it.
    bool unbound = false;
    py::object init = f.super_method(PYRT_NAME("__init__"), &unbound);
    // Succeeds only when self was the sole positional argument, in which case the keywords go on
    // without being gathered into a new call.
    if (quick_nodes::keywords_as_received(f, init, unbound)) return py::none();
    if (unbound) {
        pyrt::call_vd(init, {f[Init::self]}, f[Init::kwargs]);
    } else {
        pyrt::call_vd(init, {}, f[Init::kwargs]);
    }
    return py::none();
}

// The body is only a guard: it raises for a node that is not a boolean operation and otherwise
// returns None. It makes no request itself; the forwarder wrapped around it in the method table is
// there for that.
py::object screen(pyrt::Frame& f) {
    py::handle self = f[Screen::self];
    // Data leaves are refused by class, before their component name is looked up among the
    // functions.
    if (pyrt::isinstance(self, f.global(PYRT_NAME("_VemtoDataComponent"))))
        pyrt::raise(PyExc_TypeError, kNotLogical);
    py::object name = self.attr(PYRT_NAME("_component_name"));
    py::object functions = f.global(PYRT_NAME("FUNCTIONS"));
    int known = PySequence_Contains(functions.ptr(), name.ptr());
    // A failed lookup gives -1, which the test below would take for a known name, so the pending
    // error must be raised first.
    if (known < 0) pyrt::throw_pending();
    // Membership is tested before the entry is read, so an unknown name gives this TypeError and
    // not a KeyError from the lookup.
    if (!known || compare(item(item(functions, name), PYRT_NAME("type")), PYRT_NAME("logical"), Py_NE))
        pyrt::raise(PyExc_TypeError, kNotLogical);
    return py::none();
}

// Builds a "map" node from a dict of named inputs. For x.map({"a": y, "b": 3}) with y a node, the
// arguments are {"a": {"value": y's query, "type": "node"}, "b": {"value": 3, "type": None}} and
// the children are x's query, then y's. An empty dict leaves x's query as the only child.
py::object map(pyrt::Frame& f) {
    py::handle self = f[Map::self], args = f[Map::args];
    py::dict component_args;
    py::list children;
    // The node that map is called on is the first child and has no entry in component_args; the
    // mapped nodes follow in the order in which the items are visited.
    children.append(pyrt::getattr(self, PYRT_NAME("_query")));
    pyrt::for_items(args, [&](py::handle key, py::handle value) {
        py::dict entry;
        if (pyrt::isinstance(value, f.global(PYRT_NAME("_VemtoComponent")))) {
            // The same query goes both under its key and into the children. A node given under two
            // keys is appended twice, as nothing removes duplicates.
            py::object query = pyrt::getattr(value, PYRT_NAME("_query"));
            set_item(entry, PYRT_NAME("value"), query);
            set_item(entry, PYRT_NAME("type"), PYRT_NAME("node"));
            children.append(query);
        } else {
            // A value that is not a node is stored as given, with None as its type, and adds no
            // child.
            set_item(entry, PYRT_NAME("value"), value);
            set_item(entry, PYRT_NAME("type"), Py_None);
        }
        set_item(component_args, key, entry);
    });
    py::object type =
        pyrt::getattr(f.global(PYRT_NAME("VemtoComponentType")), PYRT_NAME("FUNCTION_COMPONENT"));
    // The class is read from the globals when map runs, so the result is a plain `_VemtoComponent`
    // even when self belongs to a subclass.
    return make_node(f.global(PYRT_NAME("_VemtoComponent")), type, PYRT_NAME("map"), component_args,
                     children);
}

}  // namespace

// The decorator factories, `_validate_args`, `_req_call`, `execute` and the base class must
// already be module globals, since they are all read here while the table is built.
void class_VemtoComponent(pyrt::Module& m) {
    using pyrt::P;
    using pyrt::spec;
    py::object str = m.global("str"), int_ = m.global("int"), bool_ = m.global("bool"),
               dict = m.global("dict"), list = m.global("list"), none = py::none(), yes = py::bool_(true),
               standard = py::str("standard");
    py::object binary = m.global("binary_operation"), operation = m.global("operation"),
               n_period = m.global("n_period_operation"), cross = m.global("cross_sectional_operation"),
               group = m.global("group_operation"), validate = m.global("_validate_args");

    pyrt::ClassBuilder cls(m, "_VemtoComponent", {m.global("_AbstractVemtoComponent")});
    cls.doc(abstract_vemtocomponent::kDoc);
    cls.def(spec("__init__", {P(Init::self), pyrt::VarKw(Init::kwargs)}, node_init).forwarding());
    // These methods have no body: binary_operation does the work and picks the node's name from
    // the method's own. That includes "__eq__" and "__ne__", so == between two nodes builds a node
    // and does not answer whether they are equal.
    for (const char* name :
         {"__add__",      "__radd__", "__sub__",  "__rsub__", "__mul__",  "__rmul__", "__truediv__",
          "__rtruediv__", "__mod__",  "__rmod__", "__pow__",  "__rpow__", "__eq__",   "__ne__",
          "__gt__",       "__ge__",   "__lt__",   "__le__",   "__and__",  "__or__",   "__xor__"})
        cls.def(spec(name, {P("self"), P("other")}), {binary});
    // With a single operand there is nothing for the binary wrapper to check, so this goes through
    // `operation`, with the node as the only child.
    cls.def(spec("__invert__", {P("self")}), {operation});
    // Decorators are listed outermost first, as they would stand above a def, so validation sees
    // the call before `operation` records it. The parameter names become keys of the recorded
    // arguments, so renaming one changes the query.
    cls.def(spec("resample",
                 {P("self"), P("frequency", str), P("lookback", int_, none), P("beyond", bool_, yes)}),
            {validate, operation});
    cls.def(spec("round", {P("self"), P("n", int_)}), {operation});
    for (const char* name : {"trunc", "floor", "ceil", "tanh", "cosh", "sinh", "arctan", "arccos", "arcsin",
                             "tan", "cos", "sin", "sqrt"})
        cls.def(spec(name, {P("self")}), {operation});
    cls.def(spec("log", {P("self"), P("base", m.global("numbers").attr("Real"), m.global("math").attr("e"))}),
            {validate, operation});
    for (const char* name : {"ln", "exp", "absolute"}) cls.def(spec(name, {P("self")}), {operation});
    // n_period is outermost, so n is checked before `operation` builds the node, and "n" is the
    // key under which the value is recorded.
    for (const char* name : {"n_periods_pct_change", "n_periods_shift", "n_periods_diff", "n_periods_maximum",
                             "n_periods_minimum", "n_periods_mean", "n_periods_ewma", "n_periods_median",
                             "n_periods_sum", "n_periods_stderror", "n_periods_std", "n_periods_z_score"})
        cls.def(spec(name, {P("self"), P("n", int_)}), {n_period, operation});
    for (const char* name : {"cross_sectional_rank", "cross_sectional_percentile"})
        cls.def(spec(name, {P("self"), P("rank_method", str, standard), P("ascending", bool_, yes)}),
                {validate, cross});
    cls.def(spec("cross_sectional_quantile", {P("self"), P("bins", int_), P("rank_method", str, standard),
                                              P("ascending", bool_, yes), P("right", bool_, yes)}),
            {validate, cross});
    // These take nothing but the node, so their recorded arguments are empty.
    for (const char* name : {"cross_sectional_z_score", "cross_sectional_demean", "cross_sectional_sum",
                             "cross_sectional_max", "cross_sectional_min", "cross_sectional_mean",
                             "cross_sectional_std", "cross_sectional_median", "cross_sectional_count"})
        cls.def(spec(name, {P("self")}), {cross});
    // The group is an operand, not an argument: it becomes the second child, and its name does not
    // appear among the recorded arguments.
    for (const char* name : {"group_mean", "group_std", "group_min", "group_sum", "group_count",
                             "group_median", "group_demean", "group_z_score"})
        cls.def(spec(name, {P("self"), P("group")}), {group});
    for (const char* name : {"group_rank", "group_percentile"})
        cls.def(
            spec(name, {P("self"), P("group"), P("rank_method", str, standard), P("ascending", bool_, yes)}),
            {validate, group});
    cls.def(spec("group_quantile", {P("self"), P("group"), P("bins", int_), P("rank_method", str, standard),
                                    P("ascending", bool_, yes), P("right", bool_, yes)}),
            {validate, group});

    // Each decorator expression runs on its own, before the annotations: one forwarder per service method.
    auto forward = [&]() { return pyrt::call(m.global("_req_call"), {m.global("execute")}); };
    py::object forwarder = forward();
    cls.def(spec("save_dataquery", {P("self"), P("dataqueryname", str)}).returning(none),
            {validate, forwarder});
    forwarder = forward();
    cls.def(spec("get_data", {P("self"), P("universename", str), P("startdate", str, none),
                              P("enddate", str, none), P("shownid", list, none)})
                .returning(m.global("pd").attr("DataFrame")),
            {validate, forwarder});
    forwarder = forward();
    // Of the three service methods, this is the one given a body here, the guard that turns away
    // nodes that are not boolean operations.
    cls.def(spec("screen",
                 {P(Screen::self), P(Screen::universename, str), P(Screen::frequency, str),
                  P(Screen::newuniversename, str), P(Screen::startdate, str, none),
                  P(Screen::enddate, str, none)},
                 screen),
            {validate, forwarder});
    // There is no `operation` here because the body builds its own node: nodes inside the dict
    // must also be listed as children, whereas `operation` would record the dict as one argument.
    cls.def(spec("map", {P(Map::self), P(Map::args, dict)}, map), {validate});
    cls.build();
}

}  // namespace vemto::_vemtocomponent::vemtocomponent
