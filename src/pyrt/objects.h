// Small wrappers of the object protocol that turn the C API's error returns
// into the pending Python error, so module code reads like the Python it
// stands for.
#pragma once

#include <pybind11/pybind11.h>

#include "pyrt/errors.h"

namespace pyrt {
namespace py = pybind11;

// A new reference from the C API, or the pending error.
inline py::object steal(PyObject* o) {
    if (!o) throw_pending();
    return py::reinterpret_steal<py::object>(o);
}
inline py::object borrow(py::handle o) {
    return py::reinterpret_borrow<py::object>(o);
}

// `bool(o)`
inline bool truth(py::handle o) {
    int r = PyObject_IsTrue(o.ptr());
    if (r < 0) throw_pending();
    return r != 0;
}
// `a <op> b` taken as a truth value (op is Py_EQ, Py_LT, ...).
inline bool compare(py::handle a, py::handle b, int op) {
    return truth(steal(PyObject_RichCompare(a.ptr(), b.ptr(), op)));
}
// `item in container`, by the container's own membership test.
inline bool is_in(py::handle item, py::handle container) {
    int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0) throw_pending();
    return r != 0;
}
// `a + b`
inline py::object add(py::handle a, py::handle b) {
    return steal(PyNumber_Add(a.ptr(), b.ptr()));
}
// `callable()`
inline py::object call0(py::handle callable) {
    return steal(PyObject_CallObject(callable.ptr(), nullptr));
}
// `mapping[key]` and `dict[key] = value`
inline py::object item(py::handle mapping, py::handle key) {
    return steal(PyObject_GetItem(mapping.ptr(), key.ptr()));
}
inline void set_item(py::handle dict, py::handle key, py::handle value) {
    if (PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()) < 0) throw_pending();
}

}  // namespace pyrt
