// Calling and unpacking: calls made through vectorcall where the interpreter has it, calls for effect
// only, `a, b = value` and walks over a mapping's items.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "pyrt/errors.h"
#include "pyrt/names.h"
#include "pyrt/params.h"

namespace pyrt {
namespace py = pybind11;

// The values of a call assembled on the stack: room inline for the usual few, on the heap beyond.
class ArgBuffer {
public:
    explicit ArgBuffer(size_t n) {
        if (n > kInline) {
            heap_.reset(new PyObject*[n]);
            data_ = heap_.get();
        }
    }
    ArgBuffer(const ArgBuffer&) = delete;
    ArgBuffer& operator=(const ArgBuffer&) = delete;
    PyObject** data() { return data_; }
    PyObject*& operator[](size_t i) { return data_[i]; }

private:
    static constexpr size_t kInline = 12;
    PyObject* inline_[kInline];
    std::unique_ptr<PyObject*[]> heap_;
    PyObject** data_ = inline_;
};

// Call helpers (vectorcall where the interpreter has it).
py::object call(py::handle callable, const CallArgs& call);
py::object call(py::handle callable, std::initializer_list<py::handle> args);
// Calls with positional values and keyword (name, value) pairs, in order.
py::object call_kw(py::handle callable, std::initializer_list<py::handle> args,
                   std::initializer_list<std::pair<py::handle, py::handle>> kwargs);
// Calls with positional values given as a vector and keywords as a dict.
py::object call_vd(py::handle callable, const std::vector<py::handle>& args, py::handle kwargs);

// Calls `callable` for its effects only (the result is dropped). A Function
// with an empty body whose parameters take this call's positional values
// one for one cannot fail or do anything, and is not entered at all.
void call_for_effect(py::handle callable, const CallArgs& call);
void call_for_effect(py::handle callable, std::initializer_list<py::handle> args);

// `a, b, ... = value` as the interpreter unpacks it: exactly `count` items taken from any iterable, with the
// interpreter's TypeError for a value that is not iterable and its ValueError texts for too few or too
// many items; errors of the iterator itself pass unchanged.
std::vector<py::object> unpack(py::handle value, size_t count);

// `for key, value in mapping.items(): each(key, value)`. A plain dict is walked in place, with the
// RuntimeErrors its items iterator raises when the dict changes under the loop.
template <typename Each>
void for_items(py::handle mapping, Each&& each) {
    PyObject* d = mapping.ptr();
    if (PyDict_CheckExact(d)) {
        const Py_ssize_t used = PyDict_GET_SIZE(d);
        Py_ssize_t left = used, pos = 0;
        PyObject *k, *v;
        for (;;) {
            if (PyDict_GET_SIZE(d) != used)
                raise(PyExc_RuntimeError, "dictionary changed size during iteration");
            if (!PyDict_Next(d, &pos, &k, &v)) return;
            if (left == 0) raise(PyExc_RuntimeError, "dictionary keys changed during iteration");
            --left;
            py::object key = py::reinterpret_borrow<py::object>(k),
                       value = py::reinterpret_borrow<py::object>(v);
            each(py::handle(key), py::handle(value));
        }
    }
    py::object items =
        py::reinterpret_steal<py::object>(PyObject_CallMethodObjArgs(d, PYRT_NAME("items").s, nullptr));
    if (!items) throw_pending();
    for (py::handle kv : items) {
        std::vector<py::object> pair = unpack(kv, 2);
        each(py::handle(pair[0]), py::handle(pair[1]));
    }
}

}  // namespace pyrt
