// The token file that keeps the service's access token between runs: finding its folder along the
// module search path, writing a login's token into it, and the error for a missing token.
#include "pyrt/errors.h"
#include "pyrt/objects.h"
#include "vemto/modules.h"

namespace vemto::_utils::auth_utils {

namespace py = pybind11;

namespace {
using pyrt::add;
using pyrt::truth;

PYRT_PARAMS(CreateToken, response, username);
PYRT_PARAMS(FindFilePath, file_name);
PYRT_PARAMS(Self, self);

py::object _create_token(pyrt::Frame& f) {
    py::handle response = f[CreateToken::response];
    // The folder comes first: without one, the reply is never read.
    py::object package_path =
        pyrt::call(f.global(PYRT_NAME("_find_file_path")), {f.global(PYRT_NAME("PACKAGE_NAME"))});
    py::object token =
        f.global(PYRT_NAME("json")).attr("loads")(response.attr("text"))[py::str("access_token")];
    // The file holds text only; refusing here leaves an existing token as it was.
    if (!PyUnicode_Check(token.ptr()))
        pyrt::raise(PyExc_TypeError, std::string("access_token of the login reply must be str, not ") +
                                         Py_TYPE(token.ptr())->tp_name);

    py::object os = f.global(PYRT_NAME("os"));
    py::object file_path = add(package_path, py::str("/token.txt"));
    py::int_ owner_only(0600);
    py::object flags = os.attr("O_WRONLY") | os.attr("O_CREAT") | os.attr("O_TRUNC");
    py::object fd = os.attr("open")(file_path, flags, owner_only);
    py::object file;
    try {
        // The mode given to open() only applies to a new file (and passes the umask); a token file
        // that already existed is tightened here as well.
        if (py::hasattr(os, "fchmod"))
            os.attr("fchmod")(fd, owner_only);
        else
            os.attr("chmod")(file_path, owner_only);
        file = f.global(PYRT_NAME("open"))(fd, "w");
    } catch (py::error_already_set&) {
        os.attr("close")(fd);
        throw;
    }
    try {
        file.attr("write")(token);
    } catch (py::error_already_set&) {
        file.attr("close")();
        throw;
    }
    file.attr("close")();
    return py::none();
}

py::object _find_file_path(pyrt::Frame& f) {
    py::handle file_name = f[FindFilePath::file_name];
    py::object os = f.global(PYRT_NAME("os"));
    py::object path = f.global(PYRT_NAME("sys")).attr("path");
    py::object cwd = os.attr("getcwd")();
    // The working directory is searched last. Appending it only once keeps sys.path from growing with
    // every authenticated call; an entry already there is searched at its earlier place anyway.
    int present = PySequence_Contains(path.ptr(), cwd.ptr());
    if (present < 0) pyrt::throw_pending();
    if (!present) path.attr("append")(cwd);

    py::object exists = os.attr("path").attr("exists");
    py::str slash("/");
    for (py::handle entry : path) {
        py::object candidate = add(add(entry, slash), file_name);
        if (truth(exists(candidate))) return candidate;
    }
    py::object enoent = f.global(PYRT_NAME("errno")).attr("ENOENT");
    py::object error = py::handle(PyExc_FileNotFoundError)(enoent, os.attr("strerror")(enoent), file_name);
    pyrt::raise_object(error);
}

py::object token_error_init(pyrt::Frame& f) {
    f.super_().attr("__init__")("You should first login to create a token");
    return py::none();
}

}  // namespace

void exec(pyrt::Module& m) {
    m.import_("os");
    m.import_("errno");
    m.import_("sys");
    m.import_("requests");
    m.import_("json");
    m.from_import("_common.const", {"PACKAGE_NAME"}, 2);

    m.def(pyrt::spec("_create_token",
                     {pyrt::P(CreateToken::response, m.global("requests").attr("models").attr("Response")),
                      pyrt::P(CreateToken::username, m.global("str"))},
                     _create_token));
    m.def(
        pyrt::spec("_find_file_path", {pyrt::P(FindFilePath::file_name, m.global("str"))}, _find_file_path));
    pyrt::ClassBuilder cls(m, "TokenDoesNotExistError", {m.global("Exception")});
    cls.def(pyrt::spec("__init__", {pyrt::P(Self::self)}, token_error_init));
    cls.build();
}

}  // namespace vemto::_utils::auth_utils
