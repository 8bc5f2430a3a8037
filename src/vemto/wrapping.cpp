// Closures and functools.wraps wrappers of the package's decorators (see wrapping.h).
#include "vemto/wrapping.h"

#include "pyrt/errors.h"

namespace vemto {

namespace {

struct Names {
    pyrt::Name wraps{"wraps"}, __globals__{"__globals__"};
};

const Names& N() {
    return pyrt::interned<Names>();
}

}  // namespace

py::object make_closure(const pyrt::Frame& f, pyrt::FunctionSpec spec) {
    spec.globals = f.self_function().attr(N().__globals__);
    return pyrt::make_function(std::move(spec));
}

py::object make_wrapper(const pyrt::Frame& f, py::handle func, pyrt::FunctionSpec spec) {
    py::object wrapper = make_closure(f, std::move(spec));
    return pyrt::call(pyrt::call(f.global(N().wraps), {func}), {wrapper});
}

}  // namespace vemto
