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

PYRT_PARAMS(Init, self, kwargs);
PYRT_PARAMS(SetAttr, self, name, value);

// A leaf's query dictionary from its class attributes and the keywords given, in the caller's order.
py::dict leaf_query(py::handle self, py::handle kwargs) {
    py::dict query;
    set_item(query, PYRT_NAME("component_type"), self.attr(PYRT_NAME("_component_type")));
    set_item(query, PYRT_NAME("component_name"), self.attr(PYRT_NAME("_component_name")));
    set_item(query, PYRT_NAME("component_args"), kwargs);
    set_item(query, PYRT_NAME("children"), py::list());
    return query;
}

// `super().__init__(**query)` for a query of these four entries, from `function` (a leaf class's own
// initialiser) running for `self`.
void init_from_query(py::handle function, py::handle self, py::handle type, py::handle name, py::handle args,
                     py::handle children) {
    bool unbound = false;
    // Through initialisers that only pass the keywords on, where shortcuts are built.
    py::object init =
        pyrt::super_method(function, self, PYRT_NAME("__init__"), &unbound, PYRT_SHORTCUTS != 0);
    if (quick_nodes::init_from_query(init, unbound, self, type, name, args, children)) return;
    PyObject* argv[] = {self.ptr(), type.ptr(), name.ptr(), args.ptr(), children.ptr()};
    pyrt::CallArgs c;
    c.argv = unbound ? argv : argv + 1;
    c.nargs = unbound ? 1 : 0;
    c.kwnames = quick_nodes::node_keywords().ptr();
    pyrt::call(init, c);
}

// The same from a leaf initialiser `(self, **kwargs)` running in `f`.
void init_from_query(pyrt::Frame& f, const py::dict& query) {
    init_from_query(f.self_function(), f[Init::self], item(query, PYRT_NAME("component_type")),
                    item(query, PYRT_NAME("component_name")), item(query, PYRT_NAME("component_args")),
                    item(query, PYRT_NAME("children")));
}

// A data leaf exists only once the service has accepted its query.
py::object data_init(pyrt::Frame& f) {
    py::dict query = leaf_query(f[Init::self], f[Init::kwargs]);
    _core::execute::validate_leaf(f, query);
    init_from_query(f, query);
    return py::none();
}

// The value leaf's own initialiser, once its class is made.
PyObject* value_init_function = nullptr;

// What the value leaf's initialiser does for `self` with its keywords. The query goes nowhere else, so
// its four entries are passed on without the dict.
void init_value(py::handle self, py::handle kwargs) {
    py::object type = pyrt::getattr(self, PYRT_NAME("_component_type")),
               name = pyrt::getattr(self, PYRT_NAME("_component_name"));
    init_from_query(value_init_function, self, type, name, kwargs, py::list());
}

py::object value_init(pyrt::Frame& f) {
    init_value(f[Init::self], f[Init::kwargs]);
    return py::none();
}

py::object abstract_component_name(pyrt::Frame& f) {
    return f.global(PYRT_NAME("NotImplementedError"));
}

py::object data_setattr(pyrt::Frame& f) {
    using A = SetAttr;
    py::handle name = f[A::name], value = f[A::value];
    if (compare(name, PYRT_NAME("_component_name"), Py_EQ))
        pyrt::raise(PyExc_AttributeError, "Can't modify " + text(name));
    bool unbound = false;
    py::object setattr = f.super_method(PYRT_NAME("__setattr__"), &unbound);
    if (unbound)
        pyrt::call(setattr, {f[A::self], name, value});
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
    using pyrt::spec;
    pyrt::ClassBuilder cls(m, "_VemtoDataComponent", {m.global("_VemtoComponent"), m.global("ABC")});
    cls.doc(kDataDoc);
    cls.set("_component_type", m.global("VemtoComponentType").attr("DATA_COMPONENT"));
    cls.def(spec("__init__", {P(Init::self), pyrt::VarKw(Init::kwargs)}, data_init));
    // An abstract class property: a leaf class without its own _component_name cannot be made.
    cls.def(spec("_component_name", {}, abstract_component_name),
            {m.global("property"), m.global("classmethod"), m.global("abstractmethod")});
    cls.def(spec("__setattr__", {P(SetAttr::self), P(SetAttr::name), P(SetAttr::value)}, data_setattr));
    cls.build();
}

void class_VemtoValue(pyrt::Module& m) {
    using pyrt::P;
    using pyrt::spec;
    pyrt::ClassBuilder cls(m, "__VemtoValue", {m.global("_VemtoComponent")});
    cls.set("_component_type", m.global("VemtoComponentType").attr("DATA_COMPONENT"));
    cls.set("_component_name", m.global("OtherDataComponentType").attr("VEMTOVALUE"));
    value_init_function =
        cls.def(spec("__init__", {P(Init::self), pyrt::VarKw(Init::kwargs)}, value_init)).release().ptr();
    cls.build();
}

}  // namespace vemto::_vemtocomponent::vemtocomponent
