// The node-building decorator factories of the node module: `binary_operation`, `operation`,
// `n_period_operation`, `cross_sectional_operation` and `group_operation`, and the wrappers they make.
#include "vemto/_vemtocomponent/quick_nodes.h"
#include "vemto/_vemtocomponent/vemtocomponent.h"
#include "vemto/wrapping.h"

namespace vemto::_vemtocomponent::vemtocomponent {

namespace {

using pyrt::borrow;
using pyrt::compare;
using pyrt::item;
using pyrt::set_item;
using pyrt::truth;

// The decorator factories' one parameter, and the parameter lists of the wrappers they make.
PYRT_PARAMS(Factory, func);
PYRT_PARAMS(BinaryWrapper, obj, other);
PYRT_PARAMS(OperationWrapper, obj, args, kwargs);
PYRT_PARAMS(NPeriodWrapper, obj, n);
PYRT_PARAMS(GroupWrapper, obj, other, args, kwargs);

// `isinstance(value, real)`.
PYRT_HOT bool is_real(py::handle value, py::handle real) {
    // A false from the exact-type shortcut only means undecided, so the full isinstance test still
    // has to run for subclasses and for other types registered as Real.
    return quick_nodes::builtin_real(value, real) || pyrt::isinstance(value, real);
}

// `name.startswith("__r")` for the method names the wrappers read.
PYRT_HOT bool reflected(py::handle name) {
    // A str is read character by character, without a Python-level call; a name of another type is
    // asked through its own startswith. "__rsub__" matches and "__sub__" does not.
    if (PyUnicode_Check(name.ptr())) {
        PyObject* s = name.ptr();
#if PY_VERSION_HEX < 0x030C0000
        // Before Python 3.12 a string may not yet be in its canonical form, which the length and
        // character macros below require.
        if (PyUnicode_READY(s) < 0) pyrt::throw_pending();
#endif
        return PyUnicode_GET_LENGTH(s) >= 3 && PyUnicode_READ_CHAR(s, 0) == '_' &&
               PyUnicode_READ_CHAR(s, 1) == '_' && PyUnicode_READ_CHAR(s, 2) == 'r';
    }
    return truth(name.attr("startswith")("__r"));
}

// `func(obj, *args, **kwargs)` from a wrapper's own call.
void call_through(pyrt::Frame& f, py::handle func, std::initializer_list<py::handle> leading, py::handle args,
                  py::handle kwargs) {
    // When the leading operands came positionally, the received call is passed on unchanged. An
    // operand given by keyword has to be moved into position first, which the rebuilt argument
    // list does.
    if (quick_nodes::call_as_received(f, func, leading.size())) return;
    std::vector<py::handle> argv(leading);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args.ptr()); ++i)
        argv.push_back(PyTuple_GET_ITEM(args.ptr(), i));
    pyrt::call_vd(func, argv, kwargs);
}

// The recorded arguments of an operation: the positional values under the names of
// `func.__code__.co_varnames[skip:]`, in order, then the keyword arguments in the caller's order.
py::dict record_arguments(py::handle func, size_t skip, py::handle args, py::handle kwargs) {
    // For a method (self, frequency, lookback, beyond) with skip 1 and args ("M", 3), this gives
    // {"frequency": "M", "lookback": 3}. Only what the call passed is recorded; an omitted default
    // such as beyond is not filled in here.
    py::dict recorded;
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args.ptr());
    if (nargs) {
        Py_ssize_t next = 0;
        if (const pyrt::Params* params = pyrt::declared_params(func)) {
            size_t index = 0;
            // co_varnames lists keyword-only names before the names of *args and **kwargs, so the
            // declared parameters are walked kind by kind to give the same order.
            for (pyrt::Kind kind : {pyrt::Kind::PositionalOrKeyword, pyrt::Kind::KeywordOnly,
                                    pyrt::Kind::VarPositional, pyrt::Kind::VarKeyword})
                for (const pyrt::Param& p : *params) {
                    // The kind is tested first, so index advances once per parameter across all
                    // the passes, and skip drops the leading operands just as it does for
                    // co_varnames.
                    if (p.kind != kind || index++ < skip || next >= nargs) continue;
                    set_item(recorded, p.key, PyTuple_GET_ITEM(args.ptr(), next++));
                }
        } else {
            py::object names = func.attr(PYRT_NAME("__code__")).attr(PYRT_NAME("co_varnames"));
            size_t index = 0;
            for (py::handle name : names) {
                if (index++ < skip) continue;
                // co_varnames goes on into the function's local variables, so the walk stops as
                // soon as the positional values are used up.
                if (next >= nargs) break;
                set_item(recorded, name, PyTuple_GET_ITEM(args.ptr(), next++));
            }
        }
    }
    if (PyDict_GET_SIZE(kwargs.ptr()) && PyDict_Update(recorded.ptr(), kwargs.ptr()) < 0)
        pyrt::throw_pending();
    return recorded;
}

// `@wraps(func) def wrapper(...)` inside a factory: a closure over func in this module's globals.
py::object wrap(pyrt::Frame& f, pyrt::Params params, pyrt::Body body) {
    py::handle func = f[Factory::func];
    // func is passed twice: once as the function being wrapped and once as the closure's only
    // captured value, which the wrappers read back with f.capture(0).
    return make_wrapper(f, func, pyrt::spec("wrapper", std::move(params), std::move(body)), {func});
}

// The operator text of the operand messages; a reflected name borrows its forward operator's.
std::string operator_text(pyrt::Frame& f, py::handle name) {
    // "__radd__" loses its first three characters, leaving "add__", and becomes "__add__", the key
    // whose "op" text is then read from FUNCTIONS.
    py::object key = borrow(name);
    if (reflected(name)) key = py::str("__" + text(name).substr(3));
    return text(item(item(f.global(PYRT_NAME("FUNCTIONS")), key), PYRT_NAME("op")));
}

PYRT_HOT py::object binary_wrapper(pyrt::Frame& f) {
    using A = BinaryWrapper;
    py::handle func = f.capture(0);
    py::handle obj = f[A::obj], other = f[A::other];
    // The decorated body runs before any operand check and its result is dropped, so an exception
    // it raises comes ahead of the messages below.
    pyrt::call_for_effect(func, {obj, other});
    py::object name = pyrt::name_of(func);
    // None is caught before the type tests, so it is reported as a missing argument and not as an
    // unsupported operand type.
    if (other.is_none())
        pyrt::raise(PyExc_TypeError, operator_text(f, name) + " missing 1 required positional argument");
    Operand operand;
    // A number becomes a value operand and a node stands for itself. Numbers include bool, since
    // Python's bool is an int.
    if (is_real(other, pyrt::getattr(f.global(PYRT_NAME("numbers")), PYRT_NAME("Real"))))
        operand = value_operand(f, other);
    else if (pyrt::isinstance(other, f.global(PYRT_NAME("_VemtoComponent"))))
        operand = node_operand(other);
    else
        pyrt::raise(PyExc_TypeError, "unsupported operand type(s) for " + operator_text(f, name) + ": " +
                                         text(type_of(obj)) + ", " + text(type_of(other)));
    // Operators record no arguments, so this stays empty. For 10 - x Python calls x.__rsub__(10):
    // obj is x and other is 10, and the children become 10, then x, while the name passed on is
    // still "__rsub__".
    py::dict args;
    // A reflected operator's children stand in the written order: the other operand first.
    if (reflected(name)) return build(f, name, args, std::move(operand), node_operand(obj));
    return build(f, name, args, node_operand(obj), std::move(operand));
}

py::object binary_operation(pyrt::Frame& f) {
    using A = BinaryWrapper;
    return wrap(f, {pyrt::P(A::obj), pyrt::P(A::other)}, binary_wrapper);
}

py::object operation_wrapper(pyrt::Frame& f) {
    using A = OperationWrapper;
    py::handle func = f.capture(0);
    py::handle obj = f[A::obj], args = f[A::args], kwargs = f[A::kwargs];
    // func runs first and its result is ignored; arguments it refuses raise here, before anything
    // is recorded or built.
    call_through(f, func, {obj}, args, kwargs);
    py::object name = pyrt::name_of(func);
    // One name is skipped because the node itself becomes the child, not a recorded argument.
    py::dict recorded = record_arguments(func, 1, args, kwargs);
    return build(f, name, recorded, node_operand(obj));
}

py::object operation(pyrt::Frame& f) {
    using A = OperationWrapper;
    return wrap(f, {pyrt::P(A::obj), pyrt::VarArgs(A::args), pyrt::VarKw(A::kwargs)}, operation_wrapper);
}

py::object n_period_wrapper(pyrt::Frame& f) {
    using A = NPeriodWrapper;
    // Plain handles are used because a static py::object would release its reference at process
    // exit, when the interpreter may already be gone.
    static const py::handle one = py::int_(1).release(), two = py::int_(2).release();  // kept for the process
    py::handle func = f.capture(0);
    py::handle obj = f[A::obj], periods = f[A::n];
    // The type test must precede the comparisons, which would fail with a different error on a
    // string, for example. True passes it as an int subclass and is then compared as 1.
    py::handle int_type = reinterpret_cast<PyObject*>(&PyLong_Type);
    // issubclass(type(n), int): int's subclasses carry its flag.
    if (!PyLong_Check(periods.ptr()))
        pyrt::raise(PyExc_TypeError, "Type of n is " + text(type_of(periods)) + " and not " + text(int_type));
    // A shift accepts n = 1, while the other operations start at 2: n = 1 passes for
    // n_periods_shift and raises for n_periods_mean.
    if (compare(pyrt::name_of(func), PYRT_NAME("n_periods_shift"), Py_EQ)) {
        if (compare(periods, one, Py_LT)) pyrt::raise(PyExc_Exception, "n must be a positive integer");
    } else if (compare(periods, two, Py_LT)) {
        pyrt::raise(PyExc_Exception, "n must be an integer greater than 2");
    }
    // The result is returned, unlike in the other wrappers, because in the node class func is
    // already the `operation` wrapper and its result is the finished node. Passing n by position
    // lets that wrapper record it under its parameter name.
    return pyrt::call(func, {obj, periods});
}

py::object n_period_operation(pyrt::Frame& f) {
    using A = NPeriodWrapper;
    return wrap(f, {pyrt::P(A::obj), pyrt::P(A::n)}, n_period_wrapper);
}

py::object cross_sectional_operation(pyrt::Frame& f) {
    // `operation` is looked up in the module globals at each decoration, so the wrapper returned
    // is whatever that name makes at that moment.
    return pyrt::call(f.global(PYRT_NAME("operation")), {f[Factory::func]});
}

py::object group_wrapper(pyrt::Frame& f) {
    using A = GroupWrapper;
    py::handle func = f.capture(0);
    py::handle obj = f[A::obj], other = f[A::other], args = f[A::args], kwargs = f[A::kwargs];
    call_through(f, func, {obj, other}, args, kwargs);
    // This check follows the call, so an error from func itself is raised first, even when the
    // group is None.
    if (other.is_none()) pyrt::raise(PyExc_Exception, "Operation needs two inputs.");
    py::object name = pyrt::name_of(func);
    // Two names are skipped, the node and its group, since both become children. With args (5,)
    // for group_quantile, only {"bins": 5} is recorded.
    py::dict recorded = record_arguments(func, 2, args, kwargs);
    return build(f, name, recorded, node_operand(obj), node_operand(other));
}

py::object group_operation(pyrt::Frame& f) {
    using A = GroupWrapper;
    return wrap(f, {pyrt::P(A::obj), pyrt::P(A::other), pyrt::VarArgs(A::args), pyrt::VarKw(A::kwargs)},
                group_wrapper);
}

}  // namespace

// The factories must be defined before class_VemtoComponent runs, because it fetches them from the
// module's globals while it builds its method table.
void binary_operation_definition(pyrt::Module& m) {
    m.def(pyrt::spec("binary_operation", {pyrt::P(Factory::func)}, binary_operation));
}

void operation_definition(pyrt::Module& m) {
    m.def(pyrt::spec("operation", {pyrt::P(Factory::func)}, operation));
}

void n_period_operation_definition(pyrt::Module& m) {
    m.def(pyrt::spec("n_period_operation", {pyrt::P(Factory::func)}, n_period_operation));
}

// The body needs `operation` only when it decorates something, so these two definitions may run in
// either order as long as both precede the node class.
void cross_sectional_operation_definition(pyrt::Module& m) {
    m.def(pyrt::spec("cross_sectional_operation", {pyrt::P(Factory::func)}, cross_sectional_operation));
}

void group_operation_definition(pyrt::Module& m) {
    m.def(pyrt::spec("group_operation", {pyrt::P(Factory::func)}, group_operation));
}

}  // namespace vemto::_vemtocomponent::vemtocomponent
