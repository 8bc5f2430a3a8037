// The query node class, its node-building decorators, the data-leaf base and the value leaf.
#include "pyrt/errors.h"
#include "pyrt/objects.h"
#include "pyrt/shortcuts.h"
#include "vemto/_vemtocomponent/quick_nodes.h"
#include "vemto/modules.h"
#include "vemto/wrapping.h"

namespace vemto::_vemtocomponent::vemtocomponent {

namespace py = pybind11;

namespace {

using pyrt::borrow;
using pyrt::compare;
using pyrt::item;
using pyrt::set_item;
using pyrt::steal;
using pyrt::truth;

const char kDoc[] =
    "\n    Args:\n        query(dict): incl. component_type, component_name, component_args, children\n    ";
const char kDataDoc[] =
    "\n    Abstract class for base nodes.\n    Enforces _component_name as default class attribute.\n"
    "    Args:\n        kwargs: dict of component_args\n    ";
const char kNotLogical[] = "screen task only available to boolean operations.";

// Interned names of the globals, attributes and keywords the wrappers use on every call.
struct Names {
    pyrt::Name FUNCTIONS{"FUNCTIONS"}, VemtoComponentType{"VemtoComponentType"},
        FUNCTION_COMPONENT{"FUNCTION_COMPONENT"}, numbers{"numbers"}, Real{"Real"},
        _VemtoComponent{"_VemtoComponent"}, _VemtoDataComponent{"_VemtoDataComponent"},
        __VemtoValue{"__VemtoValue"}, _functioncomponent_builder{"_functioncomponent_builder"},
        operation{"operation"}, execute{"execute"}, requests{"requests"}, post{"post"}, json{"json"},
        dumps{"dumps"}, URL_VALIDATE{"URL_VALIDATE"}, _authentication{"_authentication"},
        _process_return{"_process_return"}, __init__{"__init__"}, __setattr__{"__setattr__"},
        __name__{"__name__"}, __code__{"__code__"}, co_varnames{"co_varnames"}, _query{"_query"},
        _component_name{"_component_name"}, _component_type{"_component_type"},
        component_type{"component_type"}, component_name{"component_name"}, component_args{"component_args"},
        children{"children"}, data{"data"}, op{"op"}, type{"type"}, url{"url"}, headers{"headers"},
        value{"value"}, items{"items"}, node{"node"}, logical{"logical"}, map{"map"},
        n_periods_shift{"n_periods_shift"};
    py::tuple post_keywords;
    py::tuple value_keywords;
    py::object one, two;

    Names() {
        auto h = [](const pyrt::Name& name) { return py::handle(name); };
        post_keywords = py::make_tuple(h(url), h(data), h(headers));
        value_keywords = py::make_tuple(h(data));
        one = py::int_(1);
        two = py::int_(2);
    }
};

inline __attribute__((always_inline)) const Names& N() {
    return pyrt::interned<Names>();
}

std::string text(py::handle o) {
    return py::str(o).cast<std::string>();
}

py::object type_of(py::handle o) {
    return borrow(reinterpret_cast<PyObject*>(Py_TYPE(o.ptr())));
}

#if PYRT_SHORTCUTS
pyrt::ShortcutCounter k_real{"node.builtin_real"};
pyrt::ShortcutCounter k_builder{"node.own_builder"};
pyrt::ShortcutCounter k_through{"node.call_as_received"};
pyrt::ShortcutCounter k_forward{"node.keywords_as_received"};
#endif

// `isinstance(value, real)`.
PYRT_HOT bool is_real(py::handle value, py::handle real) {
#if PYRT_SHORTCUTS
    // The interpreter's own numbers are registered real numbers for good: the standard library's Real
    // answers for them without a trip through its Python-level check.
    static PyObject* genuine = py::object(py::module_::import("numbers").attr("Real")).release().ptr();
    if (real.ptr() == genuine &&
        (PyLong_CheckExact(value.ptr()) || PyFloat_CheckExact(value.ptr()) || PyBool_Check(value.ptr()))) {
        k_real.fired();
        return true;
    }
    k_real.declined();
#endif
    return pyrt::isinstance(value, real);
}

// `name.startswith("__r")` for the method names the wrappers read.
PYRT_HOT bool reflected(py::handle name) {
    if (PyUnicode_Check(name.ptr())) {
        PyObject* s = name.ptr();
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(s) < 0) pyrt::throw_pending();
#endif
        return PyUnicode_GET_LENGTH(s) >= 3 && PyUnicode_READ_CHAR(s, 0) == '_' &&
               PyUnicode_READ_CHAR(s, 1) == '_' && PyUnicode_READ_CHAR(s, 2) == 'r';
    }
    return truth(name.attr("startswith")("__r"));
}

// `cls(**keywords)`, the call given as keywords only.
PYRT_HOT py::object make_instance(py::handle cls, const pyrt::CallArgs& keywords) {
    if (py::object made = quick_nodes::instance(cls, keywords)) return made;
    return pyrt::call(cls, keywords);
}

// `cls(**query)` for the four entries of a query dictionary.
PYRT_HOT py::object make_node(py::handle cls, py::handle type, py::handle name, py::handle args,
                              py::handle children) {
    PyObject* argv[] = {type.ptr(), name.ptr(), args.ptr(), children.ptr()};
    pyrt::CallArgs c;
    c.argv = argv;
    c.kwnames = quick_nodes::node_keywords().ptr();
    return make_instance(cls, c);
}

// `__VemtoValue(data=value)`.
py::object make_value(const pyrt::Frame& f, py::handle value) {
    PyObject* argv[] = {value.ptr()};
    pyrt::CallArgs c;
    c.argv = argv;
    c.kwnames = N().value_keywords.ptr();
    return make_instance(f.global(N().__VemtoValue), c);
}

// `func(obj, *args, **kwargs)` from a wrapper's own call.
void call_through(pyrt::Frame& f, py::handle func, std::initializer_list<py::handle> leading, py::handle args,
                  py::handle kwargs) {
#if PYRT_SHORTCUTS
    // When the leading operands came positionally, the call as received is exactly that call.
    const pyrt::CallArgs& c = f.call();
    if (c.nargs >= static_cast<Py_ssize_t>(leading.size())) {
        k_through.fired();
        pyrt::call_for_effect(func, c);
        return;
    }
    k_through.declined();
#else
    (void)f;
#endif
    std::vector<py::handle> argv(leading);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args.ptr()); ++i)
        argv.push_back(PyTuple_GET_ITEM(args.ptr(), i));
    pyrt::call_vd(func, argv, kwargs);
}

// The recorded arguments of an operation: the positional values under the names of
// `func.__code__.co_varnames[skip:]`, in order, then the keyword arguments in the caller's order.
py::dict record_arguments(py::handle func, size_t skip, py::handle args, py::handle kwargs) {
    py::dict recorded;
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args.ptr());
    if (nargs) {
        Py_ssize_t next = 0;
        if (const pyrt::Params* params = pyrt::declared_params(func)) {
            size_t index = 0;
            for (pyrt::Kind kind : {pyrt::Kind::PositionalOrKeyword, pyrt::Kind::KeywordOnly,
                                    pyrt::Kind::VarPositional, pyrt::Kind::VarKeyword})
                for (const pyrt::Param& p : *params) {
                    if (p.kind != kind || index++ < skip || next >= nargs) continue;
                    set_item(recorded, p.key, PyTuple_GET_ITEM(args.ptr(), next++));
                }
        } else {
            py::object names = func.attr(N().__code__).attr(N().co_varnames);
            size_t index = 0;
            for (py::handle name : names) {
                if (index++ < skip) continue;
                if (next >= nargs) break;
                set_item(recorded, name, PyTuple_GET_ITEM(args.ptr(), next++));
            }
        }
    }
    if (PyDict_GET_SIZE(kwargs.ptr()) && PyDict_Update(recorded.ptr(), kwargs.ptr()) < 0)
        pyrt::throw_pending();
    return recorded;
}

// An operand of a node being built: a node, or a value leaf's query when the leaf itself was not needed
// (then only the module's own builder takes it).
struct Operand {
    py::handle node;   // held by the caller's call or by `leaf`
    py::object leaf;   // a value leaf made for the operand
    py::object query;  // set only when `node` is not: the query the value leaf would have had
};

Operand node_operand(py::handle node) {
    return {node, py::object(), py::object()};
}

// The node `_functioncomponent_builder(name, args, *operands)` makes; the frame is any of this module's.
PYRT_HOT py::object build_function_node(const pyrt::Frame& f, py::handle component_name,
                                        py::handle component_args, Operand* operands, size_t count) {
    const Names& n = N();
    if (count < 1) pyrt::raise(PyExc_Exception, "need children (can be empty)");
    py::object type = pyrt::getattr(f.global(n.VemtoComponentType), n.FUNCTION_COMPONENT);
    py::list children(count);
    for (size_t i = 0; i < count; ++i) {
        py::object query =
            operands[i].node ? pyrt::getattr(operands[i].node, n._query) : std::move(operands[i].query);
        PyList_SET_ITEM(children.ptr(), static_cast<Py_ssize_t>(i), query.release().ptr());
    }
    return make_node(f.global(n._VemtoComponent), type, component_name, component_args, children);
}

py::object _functioncomponent_builder(pyrt::Frame& f) {
    py::handle args = f[2];
    std::vector<Operand> operands;
    for (py::handle operand : args) operands.push_back(node_operand(operand));
    return build_function_node(f, f[0], f[1], operands.data(), operands.size());
}

// The module's own builder, while `_functioncomponent_builder` still names it.
PyObject* own_builder = nullptr;

// Whether the builder the wrappers look up is the module's own, which they may then run without a call.
PYRT_HOT bool own_builder_named(const pyrt::Frame& f) {
#if PYRT_SHORTCUTS
    if (f.global(N()._functioncomponent_builder).ptr() == own_builder) {
        k_builder.fired();
        return true;
    }
    k_builder.declined();
#else
    (void)f;
#endif
    return false;
}

// `_functioncomponent_builder(name, args, *operands)` as the wrappers call it. An operand given as a query
// alone comes with the module's own builder just found under its name.
PYRT_HOT py::object build(const pyrt::Frame& f, py::handle name, py::handle args, Operand* operands,
                          size_t count) {
    bool queried = false;
    for (size_t i = 0; i < count; ++i) queried |= !operands[i].node;
    if (queried || own_builder_named(f)) return build_function_node(f, name, args, operands, count);
    PyObject* argv[4] = {name.ptr(), args.ptr(), nullptr, nullptr};
    for (size_t i = 0; i < count; ++i) argv[2 + i] = operands[i].node.ptr();
    pyrt::CallArgs c;
    c.argv = argv;
    c.nargs = static_cast<Py_ssize_t>(2 + count);
    return pyrt::call(f.global(N()._functioncomponent_builder), c);
}

py::object build(const pyrt::Frame& f, py::handle name, py::handle args, Operand operand) {
    return build(f, name, args, &operand, 1);
}

PYRT_HOT py::object build(const pyrt::Frame& f, py::handle name, py::handle args, Operand first,
                          Operand second) {
    Operand operands[] = {std::move(first), std::move(second)};
    return build(f, name, args, operands, 2);
}

// `__VemtoValue(data=value)` as an operand. When the module's own builder will take it, and making the
// leaf would do nothing but make its query, the query is all that is made.
Operand value_operand(const pyrt::Frame& f, py::handle value);

// --- the decorator factories ------------------------------------------------------------------------------

// `@wraps(func) def wrapper(...)` inside a factory: a closure over func in this module's globals.
py::object wrap(pyrt::Frame& f, const char* qualname, pyrt::Params params, pyrt::Body body) {
    py::handle func = f[0];
    pyrt::FunctionSpec spec;
    spec.name = "wrapper";
    spec.qualname = qualname;
    spec.params = std::move(params);
    spec.captures = {pyrt::borrow(func)};
    spec.body = std::move(body);
    return make_wrapper(f, func, std::move(spec));
}

// The operator text of the operand messages; a reflected name borrows its forward operator's.
std::string operator_text(pyrt::Frame& f, py::handle name) {
    py::object key = borrow(name);
    if (reflected(name)) key = py::str("__" + text(name).substr(3));
    return text(item(item(f.global(N().FUNCTIONS), key), N().op));
}

PYRT_HOT py::object binary_wrapper(pyrt::Frame& f) {
    const Names& n = N();
    py::handle func = f.capture(0);
    py::handle obj = f[0], other = f[1];
    pyrt::call_for_effect(func, {obj, other});
    py::object name = pyrt::name_of(func);
    if (other.is_none())
        pyrt::raise(PyExc_TypeError, operator_text(f, name) + " missing 1 required positional argument");
    Operand operand;
    if (is_real(other, pyrt::getattr(f.global(n.numbers), n.Real)))
        operand = value_operand(f, other);
    else if (pyrt::isinstance(other, f.global(n._VemtoComponent)))
        operand = node_operand(other);
    else
        pyrt::raise(PyExc_TypeError, "unsupported operand type(s) for " + operator_text(f, name) + ": " +
                                         text(type_of(obj)) + ", " + text(type_of(other)));
    py::dict args;
    // A reflected operator's children stand in the written order: the other operand first.
    if (reflected(name)) return build(f, name, args, std::move(operand), node_operand(obj));
    return build(f, name, args, node_operand(obj), std::move(operand));
}

py::object binary_operation(pyrt::Frame& f) {
    return wrap(f, "binary_operation.<locals>.wrapper", {pyrt::P("obj"), pyrt::P("other")}, binary_wrapper);
}

py::object operation_wrapper(pyrt::Frame& f) {
    py::handle func = f.capture(0);
    py::handle obj = f[0], args = f[1], kwargs = f[2];
    call_through(f, func, {obj}, args, kwargs);
    py::object name = pyrt::name_of(func);
    py::dict recorded = record_arguments(func, 1, args, kwargs);
    return build(f, name, recorded, node_operand(obj));
}

py::object operation(pyrt::Frame& f) {
    return wrap(f, "operation.<locals>.wrapper",
                {pyrt::P("obj"), pyrt::VarArgs("args"), pyrt::VarKw("kwargs")}, operation_wrapper);
}

py::object n_period_wrapper(pyrt::Frame& f) {
    const Names& n = N();
    py::handle func = f.capture(0);
    py::handle obj = f[0], periods = f[1];
    py::handle int_type = reinterpret_cast<PyObject*>(&PyLong_Type);
    // issubclass(type(n), int): int's subclasses carry its flag.
    if (!PyLong_Check(periods.ptr()))
        pyrt::raise(PyExc_TypeError, "Type of n is " + text(type_of(periods)) + " and not " + text(int_type));
    if (compare(pyrt::name_of(func), n.n_periods_shift, Py_EQ)) {
        if (compare(periods, n.one, Py_LT)) pyrt::raise(PyExc_Exception, "n must be a positive integer");
    } else if (compare(periods, n.two, Py_LT)) {
        pyrt::raise(PyExc_Exception, "n must be an integer greater than 2");
    }
    return pyrt::call(func, {obj, periods});
}

py::object n_period_operation(pyrt::Frame& f) {
    return wrap(f, "n_period_operation.<locals>.wrapper", {pyrt::P("obj"), pyrt::P("n")}, n_period_wrapper);
}

py::object cross_sectional_operation(pyrt::Frame& f) {
    return pyrt::call(f.global(N().operation), {f[0]});
}

py::object group_wrapper(pyrt::Frame& f) {
    py::handle func = f.capture(0);
    py::handle obj = f[0], other = f[1], args = f[2], kwargs = f[3];
    call_through(f, func, {obj, other}, args, kwargs);
    if (other.is_none()) pyrt::raise(PyExc_Exception, "Operation needs two inputs.");
    py::object name = pyrt::name_of(func);
    py::dict recorded = record_arguments(func, 2, args, kwargs);
    return build(f, name, recorded, node_operand(obj), node_operand(other));
}

py::object group_operation(pyrt::Frame& f) {
    return wrap(f, "group_operation.<locals>.wrapper",
                {pyrt::P("obj"), pyrt::P("other"), pyrt::VarArgs("args"), pyrt::VarKw("kwargs")},
                group_wrapper);
}

// --- the node classes -------------------------------------------------------------------------------------

// `super().__init__(**kwargs)` from an initialiser that takes `self, **kwargs`.
py::object node_init(pyrt::Frame& f) {
    bool unbound = false;
    py::object init = f.super_method(N().__init__, &unbound);
#if PYRT_SHORTCUTS
    const pyrt::CallArgs& c = f.call();
    if (c.nargs == 1) {
        // The call as received is self and the keywords: passed on as they are.
        k_forward.fired();
        pyrt::CallArgs keywords;
        keywords.argv = unbound ? c.argv : c.argv + 1;
        keywords.nargs = unbound ? 1 : 0;
        keywords.kwnames = c.kwnames;
        pyrt::call(init, keywords);
        return py::none();
    }
    k_forward.declined();
#endif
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
    const Names& n = N();
    py::dict query = leaf_query(f[0], f[1]);
    py::object post = f.global(n.requests).attr(n.post);
    py::object url = f.global(n.URL_VALIDATE);
    py::object body = pyrt::call(f.global(n.json).attr(n.dumps), {query});
    py::object headers = pyrt::call(f.global(n.execute).attr(n._authentication), {});
    PyObject* argv[] = {url.ptr(), body.ptr(), headers.ptr()};
    pyrt::CallArgs c;
    c.argv = argv;
    c.kwnames = n.post_keywords.ptr();
    py::object reply = pyrt::call(post, c);
    pyrt::call(f.global(n.execute).attr(n._process_return), {reply});
    init_from_query(f, query);
    return py::none();
}

// The value leaf's own initialiser, once its class is made.
PyObject* own_value_init = nullptr;

// What the value leaf's initialiser does for `self` with its keywords. The query goes nowhere else, so
// its four entries are passed on without the dict.
void init_value(py::handle self, py::handle kwargs) {
    const Names& n = N();
    py::object type = pyrt::getattr(self, n._component_type), name = pyrt::getattr(self, n._component_name);
    init_from_query(own_value_init, self, type, name, kwargs, py::list());
}

py::object value_init(pyrt::Frame& f) {
    init_value(f[0], f[1]);
    return py::none();
}

PYRT_HOT Operand value_operand(const pyrt::Frame& f, py::handle value) {
    if (own_builder_named(f)) {
        py::object query = quick_nodes::value_query(f.global(N().__VemtoValue), own_value_init, value);
        if (query) return {py::handle(), py::object(), std::move(query)};
    }
    py::object leaf = make_value(f, value);
    py::handle node = leaf;
    return {node, std::move(leaf), py::object()};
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

// --- class statements -------------------------------------------------------------------------------------

// `@d1 @d2 def name(...)` in a class body, decorators given outermost first; without a body, the
// method's body is `pass`.
py::object define(pyrt::ClassBuilder& cls, const char* name, pyrt::Params params,
                  std::vector<py::object> decorators, pyrt::Body body = pyrt::Body(),
                  py::object return_annotation = py::object()) {
    pyrt::FunctionSpec spec =
        body ? pyrt::spec(name, std::move(params), std::move(body)) : pyrt::spec(name, std::move(params));
    spec.return_annotation = std::move(return_annotation);
    py::object fn = cls.method(std::move(spec));
    for (auto it = decorators.rbegin(); it != decorators.rend(); ++it) fn = pyrt::call(*it, {fn});
    cls.set(name, fn);
    return fn;
}

void build_vemtocomponent(pyrt::Module& m) {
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

void build_vemtodatacomponent(pyrt::Module& m) {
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

void build_vemtovalue(pyrt::Module& m) {
    pyrt::ClassBuilder cls(m, "__VemtoValue", {m.global("_VemtoComponent")});
    cls.set("_component_type", m.global("VemtoComponentType").attr("DATA_COMPONENT"));
    cls.set("_component_name", m.global("OtherDataComponentType").attr("VEMTOVALUE"));
    own_value_init =
        define(cls, "__init__", {pyrt::P("self"), pyrt::VarKw("kwargs")}, {}, value_init).release().ptr();
    cls.build();
}

void def(pyrt::Module& m, const char* name, pyrt::Params params, pyrt::Body body) {
    pyrt::FunctionSpec spec;
    spec.name = name;
    spec.params = std::move(params);
    spec.body = std::move(body);
    m.def(std::move(spec));
}

}  // namespace

void exec(pyrt::Module& m) {
    m.from_import("abc", {"ABC", "abstractmethod"});
    m.from_import("functools", {"wraps"});
    m.import_("requests");
    m.import_("numbers");
    m.import_("math");
    m.import_("json");
    m.import_as("pandas", "pd");
    m.from_import("_vemtocomponent.abstract_vemtocomponent", {"_AbstractVemtoComponent"}, 2);
    m.star_import("_common.const", 2);
    m.from_import("_common.config", {"URL_VALIDATE"}, 2);
    // The one circular import of the tree: the service client may still be loading; only the module
    // object is bound here, its functions are looked up when a node method runs.
    m.from_import("_core", {"execute"}, 2);
    m.from_import("_utils", {"_validate_args", "_req_call"}, 2);

    def(m, "binary_operation", {pyrt::P("func")}, binary_operation);
    def(m, "operation", {pyrt::P("func")}, operation);
    def(m, "n_period_operation", {pyrt::P("func")}, n_period_operation);
    def(m, "cross_sectional_operation", {pyrt::P("func")}, cross_sectional_operation);
    def(m, "group_operation", {pyrt::P("func")}, group_operation);
    def(m, "_functioncomponent_builder",
        {pyrt::P("component_name"), pyrt::P("component_args"), pyrt::VarArgs("args")},
        _functioncomponent_builder);
    own_builder = m.global("_functioncomponent_builder").release().ptr();  // kept for the process

    build_vemtocomponent(m);
    build_vemtodatacomponent(m);
    build_vemtovalue(m);
}

}  // namespace vemto::_vemtocomponent::vemtocomponent
