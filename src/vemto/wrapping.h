// Functions a running package function defines: closures in its module's globals, and the
// `@wraps(func) def wrapper(...)` that every decorator of the package returns.
#pragma once

#include "pyrt/function.h"

namespace vemto {

namespace py = pybind11;

// `def ...` nested in the function running in `f`: `spec` made a Function of the same module globals.
py::object make_closure(const pyrt::Frame& f, pyrt::FunctionSpec spec);

// `@wraps(func) def ...` nested in the function running in `f`: the closure made from `spec`, handed to
// `wraps(func)` with `wraps` looked up in the module's globals when this runs.
py::object make_wrapper(const pyrt::Frame& f, py::handle func, pyrt::FunctionSpec spec);

}  // namespace vemto
