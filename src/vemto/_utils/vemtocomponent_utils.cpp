// Forwarding of node methods to the service client: the method's own body runs, then the service
// operation of the same name is called with the node and every argument the caller passed, by name.
#include "pyrt/errors.h"
#include "vemto/modules.h"
#include "vemto/wrapping.h"

namespace vemto::_utils::vemtocomponent_utils {

namespace py = pybind11;

namespace {
py::object wrapper(pyrt::Frame& f) {
    py::handle call_type = f.capture(0);
    py::handle func = f.capture(1);
    py::handle obj = f[0];
    py::handle args = f[1];
    py::handle kwargs = f[2];
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args.ptr());

    // The body runs first and binds the arguments, so argument errors and refusals surface here; its
    // result is not the caller's.
    std::vector<py::handle> argv{obj};
    for (Py_ssize_t i = 0; i < nargs; ++i) argv.push_back(PyTuple_GET_ITEM(args.ptr(), i));
    pyrt::call_vd(func, argv, kwargs);

    // Positional values go by the names of the parameters after the instance, then the keywords in the
    // caller's order; defaults are never sent, so the operation's own defaults apply.
    std::vector<std::string> vars = pyrt::code_varnames(func);
    py::dict params;
    for (Py_ssize_t i = 0; i < nargs && static_cast<size_t>(i) + 1 < vars.size(); ++i)
        params[py::str(vars[static_cast<size_t>(i) + 1])] = PyTuple_GET_ITEM(args.ptr(), i);
    if (PyDict_Update(params.ptr(), kwargs.ptr()) < 0) pyrt::throw_pending();

    py::object fn = py::getattr(call_type, func.attr(PYRT_NAME("__name__")));
    return pyrt::call_vd(fn, {obj}, params);
}

py::object decorator(pyrt::Frame& f) {
    py::handle func = f[0];
    pyrt::FunctionSpec spec;
    spec.name = "wrapper";
    spec.qualname = "_req_call.<locals>.decorator.<locals>.wrapper";
    spec.params = {pyrt::P("obj"), pyrt::VarArgs("args"), pyrt::VarKw("kwargs")};
    spec.captures = {py::reinterpret_borrow<py::object>(f.capture(0)),
                     py::reinterpret_borrow<py::object>(func)};
    spec.body = wrapper;
    return make_wrapper(f, func, std::move(spec));
}

// `call_type` is only held: a module still loading may be passed, its attributes are read per call.
py::object _req_call(pyrt::Frame& f) {
    pyrt::FunctionSpec spec;
    spec.name = "decorator";
    spec.qualname = "_req_call.<locals>.decorator";
    spec.params = {pyrt::P("func")};
    spec.captures = {py::reinterpret_borrow<py::object>(f[0])};
    spec.body = decorator;
    return make_closure(f, std::move(spec));
}

}  // namespace

void exec(pyrt::Module& m) {
    m.from_import("functools", {"wraps"});

    pyrt::FunctionSpec spec;
    spec.name = "_req_call";
    spec.params = {pyrt::P("call_type")};
    spec.body = _req_call;
    m.def(std::move(spec));
}

}  // namespace vemto::_utils::vemtocomponent_utils
