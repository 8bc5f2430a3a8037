// The leaves of the node module: the data-leaf base `_VemtoDataComponent`, whose initialiser has the
// service validate the leaf, and the value leaf `__VemtoValue`.
#include "vemto/_core/execute/validation.h"
#include "vemto/_vemtocomponent/quick_nodes.h"
#include "vemto/_vemtocomponent/vemtocomponent.h"

namespace vemto::_vemtocomponent::vemtocomponent {

namespace {

using pyrt::compare;
using pyrt::item;
using pyrt::set_item;

const char kDataDoc[] =
    "\n    Abstract class for base nodes.\n    Enforces _component_name as default class attribute.\n"
    "    Args:\n        kwargs: dict of component_args\n    ";

// Interned names of the attributes and keywords the initialisers use on every call.
struct Names {
    pyrt::Name __init__{"__init__"}, __setattr__{"__setattr__"}, _component_name{"_component_name"},
        _component_type{"_component_type"}, component_type{"component_type"},
        component_name{"component_name"}, component_args{"component_args"}, children{"children"};
};

inline __attribute__((always_inline)) const Names& N() {
    return pyrt::interned<Names>();
}

// A leaf's query dictionary from its class attributes and the keywords given, in the caller's order.
py::dict leaf_query(py::handle self, py::handle kwargs) {
    const Names& n = N();
    py::dict query;
    set_item(query, n.component_type, self.attr(n._component_type));
    set_item(query, n.component_name, self.attr(n._component_name));
    set_item(query, n.component_args, kwargs);
    set_item(query, n.children, py::list());
    return query;
}

// `super().__init__(**query)` for a query of these four entries, from `function` (a leaf class's own
// initialiser) running for `self`.
void init_from_query(py::handle function, py::handle self, py::handle type, py::handle name, py::handle args,
                     py::handle children) {
    bool unbound = false;
    // Through initialisers that only pass the keywords on, where shortcuts are built.
    py::object init = pyrt::super_method(function, self, N().__init__, &unbound, PYRT_SHORTCUTS != 0);
    if (quick_nodes::init_from_query(init, unbound, self, type, name, args, children)) return;
    PyObject* argv[] = {self.ptr(), type.ptr(), name.ptr(), args.ptr(), children.ptr()};
    pyrt::CallArgs c;
    c.argv = unbound ? argv : argv + 1;
    c.nargs = unbound ? 1 : 0;
    c.kwnames = quick_nodes::node_keywords().ptr();
    pyrt::call(init, c);
}

void init_from_query(pyrt::Frame& f, const py::dict& query) {
    const Names& n = N();
    init_from_query(f.self_function(), f[0], item(query, n.component_type), item(query, n.component_name),
                    item(query, n.component_args), item(query, n.children));
}

// A data leaf exists only once the service has accepted its query.
py::object data_init(pyrt::Frame& f) {
    py::dict query = leaf_query(f[0], f[1]);
    _core::execute::validate_leaf(f, query);
    init_from_query(f, query);
    return py::none();
}

// The value leaf's own initialiser, once its class is made.
PyObject* value_init_function = nullptr;

// What the value leaf's initialiser does for `self` with its keywords. The query goes nowhere else, so
// its four entries are passed on without the dict.
void init_value(py::handle self, py::handle kwargs) {
    const Names& n = N();
    py::object type = pyrt::getattr(self, n._component_type), name = pyrt::getattr(self, n._component_name);
    init_from_query(value_init_function, self, type, name, kwargs, py::list());
}

py::object value_init(pyrt::Frame& f) {
    init_value(f[0], f[1]);
    return py::none();
}

py::object abstract_component_name(pyrt::Frame& f) {
    return f.global("NotImplementedError");
}

py::object data_setattr(pyrt::Frame& f) {
    const Names& n = N();
    py::handle name = f[1], value = f[2];
    if (compare(name, n._component_name, Py_EQ))
        pyrt::raise(PyExc_AttributeError, "Can't modify " + text(name));
    bool unbound = false;
    py::object setattr = f.super_method(n.__setattr__, &unbound);
    if (unbound)
        pyrt::call(setattr, {f[0], name, value});
    else
        pyrt::call(setattr, {name, value});
    return py::none();
}

}  // namespace

PyObject* own_value_init() {
    return value_init_function;
}

void class_VemtoDataComponent(pyrt::Module& m) {
    using pyrt::P;
    pyrt::ClassBuilder cls(m, "_VemtoDataComponent", {m.global("_VemtoComponent"), m.global("ABC")});
    cls.doc(kDataDoc);
    cls.set("_component_type", m.global("VemtoComponentType").attr("DATA_COMPONENT"));
    define(cls, "__init__", {P("self"), pyrt::VarKw("kwargs")}, {}, data_init);
    // An abstract class property: a leaf class without its own _component_name cannot be made.
    define(cls, "_component_name", {},
           {m.global("property"), m.global("classmethod"), m.global("abstractmethod")},
           abstract_component_name);
    define(cls, "__setattr__", {P("self"), P("name"), P("value")}, {}, data_setattr);
    cls.build();
}

void class_VemtoValue(pyrt::Module& m) {
    pyrt::ClassBuilder cls(m, "__VemtoValue", {m.global("_VemtoComponent")});
    cls.set("_component_type", m.global("VemtoComponentType").attr("DATA_COMPONENT"));
    cls.set("_component_name", m.global("OtherDataComponentType").attr("VEMTOVALUE"));
    value_init_function =
        define(cls, "__init__", {pyrt::P("self"), pyrt::VarKw("kwargs")}, {}, value_init).release().ptr();
    cls.build();
}

}  // namespace vemto::_vemtocomponent::vemtocomponent
