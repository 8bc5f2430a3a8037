#include "pyrt/errors.h"

namespace pyrt {

void throw_pending() {
    if (!PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw py::error_already_set();
}

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

namespace {
// An exception class is instantiated with no argument, as `raise Cls` does.
py::object instantiate(py::handle exc) {
    if (PyExceptionClass_Check(exc.ptr()))
        return py::reinterpret_borrow<py::object>(exc)();
    if (PyExceptionInstance_Check(exc.ptr()))
        return py::reinterpret_borrow<py::object>(exc);
    raise(PyExc_TypeError, "exceptions must derive from BaseException");
}
}  // namespace

void raise_object(py::handle exc) {
    py::object value = instantiate(exc);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr())), value.ptr());
    throw py::error_already_set();
}

void raise_in_handler(py::handle exc, const py::error_already_set& handled) {
    py::object value = instantiate(exc);
    // PyErr_Restore does no implicit chaining, so the context set here is the
    // one the caller sees, whatever exception an outer frame is handling.
    PyObject* context = handled.value().ptr();
    if (context && context != value.ptr()) {
        Py_INCREF(context);
        PyException_SetContext(value.ptr(), context);
    }
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value.ptr()));
    Py_INCREF(type);
    PyErr_Restore(type, value.release().ptr(), nullptr);
    throw py::error_already_set();
}

}  // namespace pyrt
