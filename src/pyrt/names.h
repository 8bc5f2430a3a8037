// Interned names: one kind for every name the runtime and the modules look up, made once and kept for
// the process, as the interpreter interns identifiers.
#pragma once

#include <pybind11/pybind11.h>

#include "pyrt/memo.h"

namespace pyrt {
namespace py = pybind11;

// An interned name, made once and kept for the process; used for late-bound lookups of module globals
// and attributes.
struct Name {
    PyObject* s;
    explicit Name(const char* text);
    operator py::handle() const { return s; }
    // The last global found under this name (see the table in memo.h).
    mutable Memo<PyObject*, 1> global_memo;
    // The last attribute of a plain module found under this name (see the table in memo.h).
    mutable Memo<PyObject*, 1> module_attr_memo;
};

// The one instance of a file's struct of Names, left for the files not yet written with PYRT_NAME.
template <class Names>
inline __attribute__((always_inline)) const Names& interned() {
    static const Names* names = new Names();
    return *names;
}

}  // namespace pyrt

// PYRT_NAME("text"): the Name of `text` for the place it is written, made the first time that place runs
// and kept for the process. The one way to have an interned name: a global, attribute or keyword that
// code looks up, or a text it passes as a str.
#define PYRT_NAME(text)                                                       \
    ([]() -> const ::pyrt::Name& {                                            \
        static const ::pyrt::Name* const pyrt_name_ = new ::pyrt::Name(text); \
        return *pyrt_name_;                                                   \
    }())
