// The abstract query node: the query dictionary, the tree print and copying.
#include "vemto/_vemtocomponent/abstract_vemtocomponent.h"

#include "pyrt/errors.h"
#include "pyrt/objects.h"
#include "vemto/modules.h"

namespace vemto::_vemtocomponent::abstract_vemtocomponent {

namespace py = pybind11;

namespace {
// Interned names of the globals, attributes, keywords and texts this file uses.
struct Names {
    pyrt::Name bar{"===="}, children{"children"}, parameters_close{"}"}, colon{":"},
        component_args{"component_args"}, component_name{"component_name"}, component_type{"component_type"},
        copy{"copy"}, deepcopy{"deepcopy"}, _dict_to_tree{"_dict_to_tree"}, no_parameters{"parameters: {}"},
        FUNCTION_COMPONENT{"FUNCTION_COMPONENT"}, items{"items"}, parameters_open{"parameters: {"},
        print{"print"}, query{"query"}, _query{"_query"}, tab{"\t"}, VemtoComponentType{"VemtoComponentType"},
        verbose{"verbose"}, _component_name{"_component_name"};
    py::object one = py::int_(1), two = py::int_(2);
};

inline __attribute__((always_inline)) const Names& N() {
    return pyrt::interned<Names>();
}

using pyrt::item;
using pyrt::set_item;
using pyrt::steal;
using pyrt::truth;

const char kDoc[] =
    "\n    Args:\n        query(dict): incl. component_type, component_name, component_args, children\n    ";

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

py::object __init__(pyrt::Frame& f) {
    init_node(f[0], f[1], f[2], f[3], f[4], false);
    return py::none();
}

py::object __repr__(pyrt::Frame& f) {
    pyrt::call_kw(f[0].attr(N().query), {}, {{N().verbose, Py_False}});
    return py::str("Query Structure");
}

// One node per call, pre-order; every line is one print() call whose first argument is the tabs.
py::object _dict_to_tree(pyrt::Frame& f) {
    py::handle self = f[0], query = f[1], verbose = f[2], depth = f[3];
    auto tabs = [&](py::handle extra) {
        py::object n =
            extra ? steal(PyNumber_Add(depth.ptr(), extra.ptr())) : py::reinterpret_borrow<py::object>(depth);
        return steal(PyNumber_Multiply(py::handle(N().tab).ptr(), n.ptr()));
    };

    py::object root_tabs = tabs(py::handle());
    pyrt::call(f.global(N().print), {root_tabs, N().bar, item(query, N().component_name)});
    const bool verbose_ = truth(verbose);
    if (verbose_) {
        py::object args = item(query, N().component_args);
        Py_ssize_t n = PyObject_Length(args.ptr());
        if (n < 0) pyrt::throw_pending();
        if (n > 0) {
            pyrt::call(f.global(N().print), {tabs(N().one), N().parameters_open});
            py::object item_tabs = tabs(N().two);
            for (py::handle kv : args.attr(N().items)()) {
                std::vector<py::object> pair = pyrt::unpack(kv, 2);
                pyrt::call(f.global(N().print), {item_tabs, pair[0], N().colon, pair[1]});
            }
            pyrt::call(f.global(N().print), {item_tabs, N().parameters_close});
        } else {
            pyrt::call(f.global(N().print), {tabs(N().one), N().no_parameters});
        }
    }
    // Through self, so an override in a subclass prints every level.
    for (py::handle child : item(query, N().children)) {
        py::object next = steal(PyNumber_Add(depth.ptr(), N().one.ptr()));
        pyrt::call(self.attr(N()._dict_to_tree), {child, verbose_ ? Py_True : Py_False, next});
    }
    return py::none();
}

py::object copy(pyrt::Frame& f) {
    return pyrt::call(f.global(N().copy).attr(N().deepcopy), {f[0]});
}

py::object query(pyrt::Frame& f) {
    py::object method = f[0].attr(N()._dict_to_tree);
    pyrt::call(method, {f[0].attr(N()._query), f[1]});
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
    const Names& n = N();
    py::object function_component =
        pyrt::getattr(pyrt::global_of(own, n.VemtoComponentType), n.FUNCTION_COMPONENT);
    // str's own comparison finds a text equal to itself without running anything.
    if (component_type.ptr() == function_component.ptr() &&
        Py_TYPE(component_type.ptr())->tp_richcompare == PyUnicode_Type.tp_richcompare)
        return true;
    return truth(steal(PyObject_RichCompare(component_type.ptr(), function_component.ptr(), Py_EQ)));
}

PYRT_HOT py::dict make_query(py::handle component_type, py::handle component_name, py::handle component_args,
                             py::handle children) {
    const Names& n = N();
    py::dict query;
    set_item(query, n.component_type, component_type);
    set_item(query, n.component_name, component_name);
    set_item(query, n.component_args, component_args);
    set_item(query, n.children, children);
    return query;
}

}  // namespace

PYRT_HOT void init_node(py::handle self, py::handle component_type, py::handle component_name,
                        py::handle component_args, py::handle children, bool fresh) {
    const Names& n = N();
    // A class that brings its own _component_name keeps it.
    if (is_function_kind(component_type)) {
        // A new object has no attributes of its own: with the default lookup only its class can have one.
        PyTypeObject* tp = Py_TYPE(self.ptr());
        const bool absent = (fresh && tp->tp_getattro == PyObject_GenericGetAttr &&
                             _PyType_Lookup(tp, n._component_name.s) == nullptr) ||
                            !has_attr(self, n._component_name);
        if (absent) py::setattr(self, n._component_name, component_name);
    }
    py::setattr(self, n._query, make_query(component_type, component_name, component_args, children));
}

PYRT_HOT py::dict query_of_named(py::handle component_type, py::handle component_name,
                                 py::handle component_args, py::handle children) {
    // Its answer is not needed; the comparison is made only when it can run code (str's cannot).
    if (Py_TYPE(component_type.ptr())->tp_richcompare != PyUnicode_Type.tp_richcompare)
        is_function_kind(component_type);
    return make_query(component_type, component_name, component_args, children);
}

void exec(pyrt::Module& m) {
    m.from_import("abc", {"ABC"});
    m.import_("copy");
    m.from_import("_common.const", {"VemtoComponentType"}, 2);
    m.import_("json");

    py::object str = m.global("str"), dict = m.global("dict"), list = m.global("list"),
               bool_ = m.global("bool"), int_ = m.global("int");
    pyrt::ClassBuilder cls(m, "_AbstractVemtoComponent", {m.global("ABC")});
    cls.doc(kDoc);
    own = cls.def(pyrt::spec("__init__",
                             {pyrt::P("self"), pyrt::KwOnly("component_type", str),
                              pyrt::KwOnly("component_name", str), pyrt::KwOnly("component_args", dict),
                              pyrt::KwOnly("children", list)},
                             __init__))
              .release()
              .ptr();  // kept for the process
    cls.def(pyrt::spec("__repr__", {pyrt::P("self")}, __repr__));
    cls.def(pyrt::spec("_dict_to_tree",
                       {pyrt::P("self"), pyrt::P("query", dict), pyrt::P("verbose", bool_),
                        pyrt::P("depth", int_, py::int_(0))},
                       _dict_to_tree));
    cls.def(pyrt::spec("copy", {pyrt::P("self")}, copy));
    cls.def(pyrt::spec("query", {pyrt::P("self"), pyrt::P("verbose", bool_, py::bool_(true))}, query));
    cls.build();
}

}  // namespace vemto::_vemtocomponent::abstract_vemtocomponent
