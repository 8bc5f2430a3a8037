// The validation request of a new data leaf (see validation.h).
#include "vemto/_core/execute/validation.h"

#include "vemto/_core/execute/execute.h"

namespace vemto::_core::execute {

void validate_leaf(const pyrt::Frame& leaf, py::handle query) {
    static const py::handle keywords =  // kept for the process
        py::make_tuple(py::handle(PYRT_NAME("url")), py::handle(PYRT_NAME("data")),
                       py::handle(PYRT_NAME("headers")))
            .release();
    py::object post = requests_attr(leaf, PYRT_NAME("post"));
    py::object url = leaf.global(PYRT_NAME("URL_VALIDATE"));
    py::object body = json_dumps(leaf, query);
    py::object headers = call0(leaf.global(PYRT_NAME("execute")).attr(PYRT_NAME("_authentication")));
    PyObject* argv[] = {url.ptr(), body.ptr(), headers.ptr()};
    pyrt::CallArgs c;
    c.argv = argv;
    c.kwnames = keywords.ptr();
    py::object reply = pyrt::call(post, c);
    pyrt::call(leaf.global(PYRT_NAME("execute")).attr(PYRT_NAME("_process_return")), {reply});
}

}  // namespace vemto::_core::execute
