/*
 * Failures become Python exceptions here in two steps: the interpreter's error indicator is set,
 * then py::error_already_set is thrown, which takes that pending error with it as C++ unwinds.
 * Raising an object first passes through instantiate, so classes and instances share one path.
 * Merging a keyword uses the callee's name only once a duplicate is found.
 */
#include "pyrt/errors.h"

#include "pyrt/function.h"

namespace pyrt {

void throw_pending() {
    // error_already_set needs a pending error to take, so a failure that set none is given a
    // SystemError first.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw py::error_already_set();
}

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

namespace {
// An exception class is instantiated with no argument, as `raise Cls` does.
py::object instantiate(py::handle exc) {
    if (PyExceptionClass_Check(exc.ptr())) return py::reinterpret_borrow<py::object>(exc)();
    if (PyExceptionInstance_Check(exc.ptr())) return py::reinterpret_borrow<py::object>(exc);
    raise(PyExc_TypeError, "exceptions must derive from BaseException");
}
}  // namespace

void raise_object(py::handle exc) {
    py::object value = instantiate(exc);
    // PyErr_SetObject chains implicitly: an exception the interpreter is currently handling
    // becomes the context of this one.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr())), value.ptr());
    throw py::error_already_set();
}

void raise_in_handler(py::handle exc, const py::error_already_set& handled) {
    py::object value = instantiate(exc);
    // PyErr_Restore does no implicit chaining, so the context set here is the
    // one the caller sees, whatever exception an outer frame is handling.
    PyObject* context = handled.value().ptr();
    // Raising the handled exception itself again must not make it its own context, which would be
    // a cycle.
    if (context && context != value.ptr()) {
        // PyException_SetContext steals a reference, while `handled` keeps its own.
        Py_INCREF(context);
        PyException_SetContext(value.ptr(), context);
    }
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value.ptr()));
    Py_INCREF(type);
    // Steals both type and value, hence the incref above and the release here.
    PyErr_Restore(type, value.release().ptr(), nullptr);
    throw py::error_already_set();
}

std::string callee_text(py::handle callable) {
#if PY_VERSION_HEX >= 0x03090000
    // _PyObject_FunctionStr: a missing attribute falls back, any other error propagates.
    auto lookup = [&](const char* attr) -> py::object {
        PyObject* v = PyObject_GetAttrString(callable.ptr(), attr);
        if (v) return py::reinterpret_steal<py::object>(v);
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_pending();
        PyErr_Clear();
        return py::object();
    };
    py::object qualname = lookup("__qualname__");
    if (!qualname) return py::str(callable).cast<std::string>();
    py::object module = lookup("__module__");
    std::string text = py::str(qualname).cast<std::string>() + "()";
    if (module && !module.is_none()) {
        // The module is prefixed unless it is None or equals "builtins": qualname "f" in module
        // "m" gives "m.f()", while len gives "len()".
        int other = PyObject_RichCompareBool(module.ptr(), py::str("builtins").ptr(), Py_NE);
        if (other < 0) throw_pending();
        if (other) return py::str(module).cast<std::string>() + "." + text;
    }
    return text;
#else
    // PyEval_GetFuncName/GetFuncDesc, with a Function named like a function.
    PyObject* fn = callable.ptr();
    // A bound method is looked through, so that a Function beneath it is recognised.
    if (PyMethod_Check(fn)) fn = PyMethod_GET_FUNCTION(fn);
    if (is_function(fn)) return py::str(py::handle(fn).attr("__name__")).cast<std::string>() + "()";
    return std::string(PyEval_GetFuncName(callable.ptr())) + PyEval_GetFuncDesc(callable.ptr());
#endif
}

void merge_keyword(py::handle kwargs, py::handle key, py::handle value, py::handle callable) {
    int present = PyDict_Contains(kwargs.ptr(), key.ptr());
    if (present < 0) throw_pending();
    // Tested before the store, since PyDict_SetItem would silently replace the earlier value; on a
    // duplicate the dict stays unchanged.
    if (present)
        raise(PyExc_TypeError, callee_text(callable) + " got multiple values for keyword argument '" +
                                   py::str(key).cast<std::string>() + "'");
    if (PyDict_SetItem(kwargs.ptr(), key.ptr(), value.ptr()) < 0) throw_pending();
}

}  // namespace pyrt
