// The abstract query node: the query dictionary, the tree print and copying.
#include "vemto/_vemtocomponent/abstract_vemtocomponent.h"

#include "pyrt/errors.h"
#include "pyrt/objects.h"
#include "vemto/modules.h"

namespace vemto::_vemtocomponent::abstract_vemtocomponent {

namespace py = pybind11;

const char kDoc[] =
    "\n    Args:\n        query(dict): incl. component_type, component_name, component_args, children\n    ";

namespace {

using pyrt::item;
using pyrt::set_item;
using pyrt::steal;
using pyrt::truth;

// `hasattr`: only an AttributeError means "absent"; any other error propagates.
// The interpreter's own lookup, which skips making the AttributeError that is thrown away, where the
// running version has it.
bool has_attr(py::handle obj, py::handle name) {
    PyObject* v = nullptr;
#if PY_VERSION_HEX >= 0x030D0000
    int found = PyObject_GetOptionalAttr(obj.ptr(), name.ptr(), &v);
#elif PY_VERSION_HEX >= 0x03070000
    int found = _PyObject_LookupAttr(obj.ptr(), name.ptr(), &v);
#else
    v = PyObject_GetAttr(obj.ptr(), name.ptr());
    int found = v ? 1 : -1;
    if (!v && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        found = 0;
    }
#endif
    if (found < 0) pyrt::throw_pending();
    if (v) steal(v);
    return found > 0;
}

PyObject* own = nullptr;

PYRT_PARAMS(Init, self, component_type, component_name, component_args, children);
PYRT_PARAMS(Self, self);
PYRT_PARAMS(DictToTree, self, query, verbose, depth);
PYRT_PARAMS(Query, self, verbose);

py::object init(pyrt::Frame& f) {
    using A = Init;
    init_node(f[A::self], f[A::component_type], f[A::component_name], f[A::component_args], f[A::children],
              false);
    return py::none();
}

py::object repr(pyrt::Frame& f) {
    pyrt::call_kw(f[Self::self].attr(PYRT_NAME("query")), {}, {{PYRT_NAME("verbose"), Py_False}});
    return py::str("Query Structure");
}

// One node per call, pre-order; every line is one print() call whose first argument is the tabs.
py::object _dict_to_tree(pyrt::Frame& f) {
    using A = DictToTree;
    static const py::handle one = py::int_(1).release(), two = py::int_(2).release();  // kept for the process
    py::handle self = f[A::self], query = f[A::query], verbose = f[A::verbose], depth = f[A::depth];
    auto tabs = [&](py::handle extra) {
        py::object n =
            extra ? steal(PyNumber_Add(depth.ptr(), extra.ptr())) : py::reinterpret_borrow<py::object>(depth);
        return steal(PyNumber_Multiply(py::handle(PYRT_NAME("\t")).ptr(), n.ptr()));
    };

    py::object root_tabs = tabs(py::handle());
    pyrt::call(f.global(PYRT_NAME("print")),
               {root_tabs, PYRT_NAME("===="), item(query, PYRT_NAME("component_name"))});
    const bool verbose_ = truth(verbose);
    if (verbose_) {
        py::object args = item(query, PYRT_NAME("component_args"));
        Py_ssize_t n = PyObject_Length(args.ptr());
        if (n < 0) pyrt::throw_pending();
        if (n > 0) {
            pyrt::call(f.global(PYRT_NAME("print")), {tabs(one), PYRT_NAME("parameters: {")});
            py::object item_tabs = tabs(two);
            for (py::handle kv : args.attr(PYRT_NAME("items"))()) {
                std::vector<py::object> pair = pyrt::unpack(kv, 2);
                pyrt::call(f.global(PYRT_NAME("print")), {item_tabs, pair[0], PYRT_NAME(":"), pair[1]});
            }
            pyrt::call(f.global(PYRT_NAME("print")), {item_tabs, PYRT_NAME("}")});
        } else {
            pyrt::call(f.global(PYRT_NAME("print")), {tabs(one), PYRT_NAME("parameters: {}")});
        }
    }
    // Through self, so an override in a subclass prints every level.
    for (py::handle child : item(query, PYRT_NAME("children"))) {
        py::object next = steal(PyNumber_Add(depth.ptr(), one.ptr()));
        pyrt::call(self.attr(PYRT_NAME("_dict_to_tree")), {child, verbose_ ? Py_True : Py_False, next});
    }
    return py::none();
}

py::object copy(pyrt::Frame& f) {
    return pyrt::call(f.global(PYRT_NAME("copy")).attr(PYRT_NAME("deepcopy")), {f[Self::self]});
}

py::object query(pyrt::Frame& f) {
    py::handle self = f[Query::self];
    py::object method = self.attr(PYRT_NAME("_dict_to_tree"));
    pyrt::call(method, {self.attr(PYRT_NAME("_query")), f[Query::verbose]});
    return py::none();
}

}  // namespace

PyObject* own_init() {
    return own;
}

namespace {

// `component_type == VemtoComponentType.FUNCTION_COMPONENT`: an equality test, so the plain text of a
// stored query counts like the member.
PYRT_HOT bool is_function_kind(py::handle component_type) {
    py::object function_component =
        pyrt::getattr(pyrt::global_of(own, PYRT_NAME("VemtoComponentType")), PYRT_NAME("FUNCTION_COMPONENT"));
    // str's own comparison finds a text equal to itself without running anything.
    if (component_type.ptr() == function_component.ptr() &&
        Py_TYPE(component_type.ptr())->tp_richcompare == PyUnicode_Type.tp_richcompare)
        return true;
    return truth(steal(PyObject_RichCompare(component_type.ptr(), function_component.ptr(), Py_EQ)));
}

PYRT_HOT py::dict make_query(py::handle component_type, py::handle component_name, py::handle component_args,
                             py::handle children) {
    py::dict query;
    set_item(query, PYRT_NAME("component_type"), component_type);
    set_item(query, PYRT_NAME("component_name"), component_name);
    set_item(query, PYRT_NAME("component_args"), component_args);
    set_item(query, PYRT_NAME("children"), children);
    return query;
}

}  // namespace

PYRT_HOT void init_node(py::handle self, py::handle component_type, py::handle component_name,
                        py::handle component_args, py::handle children, bool fresh) {
    // A class that brings its own _component_name keeps it.
    if (is_function_kind(component_type)) {
        // A new object has no attributes of its own: with the default lookup only its class can have one.
        PyTypeObject* tp = Py_TYPE(self.ptr());
        const bool absent = (fresh && tp->tp_getattro == PyObject_GenericGetAttr &&
                             _PyType_Lookup(tp, PYRT_NAME("_component_name").s) == nullptr) ||
                            !has_attr(self, PYRT_NAME("_component_name"));
        if (absent) py::setattr(self, PYRT_NAME("_component_name"), component_name);
    }
    py::setattr(self, PYRT_NAME("_query"),
                make_query(component_type, component_name, component_args, children));
}

PYRT_HOT py::dict query_of_named(py::handle component_type, py::handle component_name,
                                 py::handle component_args, py::handle children) {
    // Its answer is not needed; the comparison is made only when it can run code (str's cannot).
    if (Py_TYPE(component_type.ptr())->tp_richcompare != PyUnicode_Type.tp_richcompare)
        is_function_kind(component_type);
    return make_query(component_type, component_name, component_args, children);
}

void exec(pyrt::Module& m) {
    using pyrt::KwOnly;
    using pyrt::P;
    using pyrt::spec;
    m.from_import("abc", {"ABC"});
    m.import_("copy");
    m.from_import("_common.const", {"VemtoComponentType"}, 2);
    m.import_("json");

    py::object str = m.global("str"), dict = m.global("dict"), list = m.global("list"),
               bool_ = m.global("bool"), int_ = m.global("int");
    pyrt::ClassBuilder cls(m, "_AbstractVemtoComponent", {m.global("ABC")});
    cls.doc(kDoc);
    own = cls.def(spec("__init__",
                       {P(Init::self), KwOnly(Init::component_type, str), KwOnly(Init::component_name, str),
                        KwOnly(Init::component_args, dict), KwOnly(Init::children, list)},
                       init))
              .release()
              .ptr();  // kept for the process
    cls.def(spec("__repr__", {P(Self::self)}, repr));
    cls.def(spec("_dict_to_tree",
                 {P(DictToTree::self), P(DictToTree::query, dict), P(DictToTree::verbose, bool_),
                  P(DictToTree::depth, int_, py::int_(0))},
                 _dict_to_tree));
    cls.def(spec("copy", {P(Self::self)}, copy));
    cls.def(spec("query", {P(Query::self), P(Query::verbose, bool_, py::bool_(true))}, query));
    cls.build();
}

}  // namespace vemto::_vemtocomponent::abstract_vemtocomponent
