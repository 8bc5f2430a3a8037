// Raising Python exceptions from C++ with exact texts, and the boundary that
// turns a C++ exception back into the interpreter's pending error.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

// The functions the busiest calls run through, placed together in the hot text section so those calls
// take few instruction-cache lines.
#define PYRT_HOT __attribute__((hot))

namespace pyrt {
namespace py = pybind11;

// Sets `type(message)` as the pending error and throws it as
// py::error_already_set, so C++ unwinds to the nearest boundary.
[[noreturn]] void raise(PyObject* type, const std::string& message);

// Raises the exception instance `exc` (or calls the class with no argument)
// as a Python `raise` inside an `except` block would: `handled` becomes its
// `__context__` (not `__cause__`).
[[noreturn]] void raise_in_handler(py::handle exc, const py::error_already_set& handled);

// Raises an already made exception instance or class, like Python's `raise X`.
[[noreturn]] void raise_object(py::handle exc);

// Throws the pending Python error (after a C API call returned failure).
[[noreturn]] void throw_pending();

// How the interpreter's call machinery names a callee in its own errors:
// "module.qualname()" since 3.9 (no module part for builtins), the plain
// name and "()" before (a Function counts as a function there).
std::string callee_text(py::handle callable);

// Adds `key` = `value` to the keyword dict of a call being put together, as
// `callable(..., **a, key=value)` merges keywords: a key already present
// raises the interpreter's TypeError "<callee> got multiple values for
// keyword argument '<key>'".
void merge_keyword(py::handle kwargs, py::handle key, py::handle value, py::handle callable);

// Runs `body` and returns its result as a new reference; any C++ exception
// becomes the pending Python error and nullptr is returned. Every entry point
// that the interpreter calls goes through here.
template <class F>
PyObject* boundary(F&& body) noexcept {
    try {
        py::object result = body();
        if (!result && !PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "NULL result without error");
        return result.release().ptr();
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (py::builtin_exception& e) {
        e.set_error();
    } catch (std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    }
    return nullptr;
}

}  // namespace pyrt
