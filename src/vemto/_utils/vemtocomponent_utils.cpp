// Forwarding of node methods to the service client: the method's own body runs, then the service
// operation of the same name is called with the node and every argument the caller passed, by name.
#include "pyrt/errors.h"
#include "vemto/modules.h"
#include "vemto/wrapping.h"

namespace vemto::_utils::vemtocomponent_utils {

namespace py = pybind11;

namespace {
PYRT_PARAMS(ReqCall, call_type);
PYRT_PARAMS(Decorator, func);
PYRT_PARAMS(Wrapper, obj, args, kwargs);

py::object wrapper(pyrt::Frame& f) {
    py::handle call_type = f.capture(0);
    py::handle func = f.capture(1);
    py::handle obj = f[Wrapper::obj];
    py::handle args = f[Wrapper::args];
    py::handle kwargs = f[Wrapper::kwargs];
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
    py::handle func = f[Decorator::func];
    pyrt::Params params = {pyrt::P(Wrapper::obj), pyrt::VarArgs(Wrapper::args), pyrt::VarKw(Wrapper::kwargs)};
    return make_wrapper(f, func, pyrt::spec("wrapper", std::move(params), wrapper), {f.capture(0), func});
}

// `call_type` is only held: a module still loading may be passed, its attributes are read per call.
py::object _req_call(pyrt::Frame& f) {
    return make_closure(f, pyrt::spec("decorator", {pyrt::P(Decorator::func)}, decorator),
                        {f[ReqCall::call_type]});
}

}  // namespace

void exec(pyrt::Module& m) {
    m.from_import("functools", {"wraps"});

    m.def(pyrt::spec("_req_call", {pyrt::P(ReqCall::call_type)}, _req_call));
}

}  // namespace vemto::_utils::vemtocomponent_utils
