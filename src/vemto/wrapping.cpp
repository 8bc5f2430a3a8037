// functools.wraps wrappers of the package's decorators (see wrapping.h).
#include "vemto/wrapping.h"

#include "pyrt/errors.h"

namespace vemto {

py::object make_wrapper(const pyrt::Frame& f, py::handle func, pyrt::FunctionSpec spec,
                        std::initializer_list<py::handle> captures) {
    py::object wrapper = make_closure(f, std::move(spec), captures);
    return pyrt::call(pyrt::call(f.global(PYRT_NAME("wraps")), {func}), {wrapper});
}

}  // namespace vemto
