// The validation request of a new data leaf (see validation.h).
#include "vemto/_core/execute/validation.h"

#include "pyrt/call.h"
#include "pyrt/names.h"

namespace vemto::_core::execute {

namespace {

// Interned names of the leaf module's globals, the attributes and the keywords of the request.
struct Names {
    pyrt::Name requests{"requests"}, post{"post"}, json{"json"}, dumps{"dumps"}, URL_VALIDATE{"URL_VALIDATE"},
        execute{"execute"}, _authentication{"_authentication"}, _process_return{"_process_return"},
        url{"url"}, data{"data"}, headers{"headers"};
    py::tuple post_keywords;

    Names() {
        auto h = [](const pyrt::Name& name) { return py::handle(name); };
        post_keywords = py::make_tuple(h(url), h(data), h(headers));
    }
};

const Names& N() {
    return pyrt::interned<Names>();
}

}  // namespace

void validate_leaf(const pyrt::Frame& f, py::handle query) {
    const Names& n = N();
    py::object post = f.global(n.requests).attr(n.post);
    py::object url = f.global(n.URL_VALIDATE);
    py::object body = pyrt::call(f.global(n.json).attr(n.dumps), {query});
    py::object headers = pyrt::call(f.global(n.execute).attr(n._authentication), {});
    PyObject* argv[] = {url.ptr(), body.ptr(), headers.ptr()};
    pyrt::CallArgs c;
    c.argv = argv;
    c.kwnames = n.post_keywords.ptr();
    py::object reply = pyrt::call(post, c);
    pyrt::call(f.global(n.execute).attr(n._process_return), {reply});
}

}  // namespace vemto::_core::execute
