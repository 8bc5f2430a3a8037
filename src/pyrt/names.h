// Interned names: one kind for every name the runtime and the modules look up, made once and kept for
// the process, as the interpreter interns identifiers.
#pragma once

#include <pybind11/pybind11.h>

#include "pyrt/memo.h"

namespace pyrt {
namespace py = pybind11;

// The keys of a Name's caches (see the table in memo.h): a dict and its version, the module's globals
// for one, a plain module's __dict__ for the other.
struct GlobalKey : MemoKey {
    PYRT_MEMO_INLINE bool read(PyObject* globals) { return dict(globals); }
};
struct ModuleAttrKey : MemoKey {
    PYRT_MEMO_INLINE bool read(PyObject* module) { return dict(PyModule_GetDict(module)); }
};

// An interned name, made once and kept for the process; used for late-bound lookups of module globals
// and attributes.
struct Name {
    PyObject* s;
    explicit Name(const char* text);
    operator py::handle() const { return s; }
    // The last global found under this name (see the table in memo.h).
    mutable Memo<GlobalKey, PyObject*, 1> global_memo;
    // The last attribute of a plain module found under this name (see the table in memo.h).
    mutable Memo<ModuleAttrKey, PyObject*, 1> module_attr_memo;
};

}  // namespace pyrt

// PYRT_NAME("text"): the Name of `text` for the place it is written, made the first time that place runs
// and kept for the process. The one way to have an interned name: a global, attribute or keyword that
// code looks up, or a text it passes as a str.
#define PYRT_NAME(text)                                                       \
    ([]() -> const ::pyrt::Name& {                                            \
        static const ::pyrt::Name* const pyrt_name_ = new ::pyrt::Name(text); \
        return *pyrt_name_;                                                   \
    }())
