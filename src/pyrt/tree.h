// The module tree: a table of the modules one extension holds, the loader
// object in sys.meta_path that finds and runs them by full name, and the
// attributes each module object gets before its statements run.
#pragma once

#include <pybind11/pybind11.h>

#include "pyrt/module.h"

namespace pyrt {
namespace py = pybind11;

// One module of the tree: its full name, whether it is a package, and its
// statements (nullptr for a module that runs none).
struct ModuleEntry {
    const char* name;
    bool package;
    void (*exec)(Module&);
};

// The extension entry's work: creates the top package (the table's first
// entry) by single-phase initialisation from `def`, stores it in
// sys.modules, installs the tree loader once (an instance of a class named
// `loader_name`, ahead of the path-based finder), gives the module its
// attributes and runs its statements. Returns a new reference, or nullptr
// with the exception set. The loader's `shortcut_counts()` gives
// pyrt::shortcut_counts().
PyObject* init_tree(PyModuleDef* def, const ModuleEntry* table, size_t count,
                    const char* loader_name = "TreeLoader");

}  // namespace pyrt
