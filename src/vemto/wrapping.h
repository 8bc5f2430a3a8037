// The `@wraps(func) def wrapper(...)` that every decorator of the package returns.
#pragma once

#include "pyrt/function.h"

namespace vemto {

namespace py = pybind11;

using pyrt::make_closure;

// `@wraps(func) def ...` nested in the function running in `f`: the closure made from `spec` (see
// pyrt::make_closure), handed to `wraps(func)` with `wraps` looked up in the module's globals when this
// runs.
py::object make_wrapper(const pyrt::Frame& f, py::handle func, pyrt::FunctionSpec spec,
                        std::initializer_list<py::handle> captures = {});

}  // namespace vemto
