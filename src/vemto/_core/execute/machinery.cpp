// The request machinery of the service client: the authentication header, the request decorator
// factories `get` and `post`, and the turning of replies into results.
#include "pyrt/objects.h"
#include "vemto/_core/execute/execute.h"
#include "vemto/_core/table_reply.h"
#include "vemto/wrapping.h"

namespace vemto::_core::execute {

// --- helpers ---------------------------------------------------------------------------------------------

py::object authentication(const pyrt::Frame& f) {
    return call0(f.global(PYRT_NAME("_authentication")));
}

py::object process_return(const pyrt::Frame& f, py::handle res) {
    return pyrt::call(f.global(PYRT_NAME("_process_return")), {res});
}

py::object json_dumps(const pyrt::Frame& f, py::handle value) {
    return pyrt::call(f.global(PYRT_NAME("json")).attr(PYRT_NAME("dumps")), {value});
}

py::object json_loads(const pyrt::Frame& f, py::handle text) {
    return pyrt::call(f.global(PYRT_NAME("json")).attr(PYRT_NAME("loads")), {text});
}

py::object requests_attr(const pyrt::Frame& f, const pyrt::Name& verb) {
    return f.global(PYRT_NAME("requests")).attr(verb);
}

py::object send(const pyrt::Frame& f, const pyrt::Name& verb, py::handle url, py::handle params,
                py::handle data, py::handle headers) {
    py::object request = requests_attr(f, verb);
    py::dict keywords;
    keywords[PYRT_NAME("url")] = url;
    if (params) keywords[PYRT_NAME("params")] = params;
    if (data) keywords[PYRT_NAME("data")] = data;
    keywords[PYRT_NAME("headers")] = headers;
    py::object res = pyrt::call_vd(request, {}, keywords);
    return process_return(f, res);
}

py::dict params_dict(const pyrt::Frame& f) {
    const pyrt::Params* params = pyrt::declared_params(f.self_function());
    py::dict query;
    for (size_t i = 0; params && i < params->size(); ++i) {
        if (PyDict_SetItem(query.ptr(), (*params)[i].key, f.at(i).ptr()) < 0) pyrt::throw_pending();
    }
    return query;
}

py::object query_of_params(pyrt::Frame& f) {
    return params_dict(f);
}

py::object query_without_body(pyrt::Frame& f) {
    return no_body(params_dict(f));
}

py::tuple pair(py::handle query, py::handle body) {
    // The new tuple starts with empty slots; both must be filled before it reaches Python code.
    py::tuple two(2);
    two[0] = query;
    two[1] = body;
    return two;
}

py::tuple no_body(py::handle query) {
    return pair(query, py::none());
}

py::object get_(pyrt::Module& m, py::handle url) {
    return pyrt::call(m.global("get"), {url});
}
py::object post_(pyrt::Module& m, py::handle url) {
    return pyrt::call(m.global("post"), {url});
}

py::object url(pyrt::Module& m, const char* name, const char* suffix) {
    py::object base = m.global(name);
    // With no suffix the module's own address object is returned, without an addition.
    return *suffix ? add(base, py::str(suffix)) : base;
}

void raise_for_status(const pyrt::Frame& f, py::handle res) {
    try {
        call0(res.attr(PYRT_NAME("raise_for_status")));
    } catch (py::error_already_set& e) {
        if (!e.matches(
                f.global(PYRT_NAME("requests")).attr(PYRT_NAME("exceptions")).attr(PYRT_NAME("HTTPError"))))
            throw;
        // Everything from here on happens inside the handler, failures of the error body included.
        py::object detail;
        try {
            detail = json_loads(f, res.attr(PYRT_NAME("content")))[py::str("detail")];
        } catch (py::error_already_set& inner) {
            pyrt::raise_in_handler(inner.value(), e);
        }
        pyrt::raise_in_handler(pyrt::call(PyExc_SystemExit, {detail}), e);
    }
}

namespace {

// --- _authentication ---------------------------------------------------------------------------------

py::object _authentication(pyrt::Frame& f) {
    // A missing token folder is the caller's FileNotFoundError, not a missing login.
    py::object package_path =
        pyrt::call(f.global(PYRT_NAME("_find_file_path")), {f.global(PYRT_NAME("PACKAGE_NAME"))});
    try {
        py::object headers =
            pyrt::call(reinterpret_cast<PyObject*>(&PyDict_Type), {f.global(PYRT_NAME("HEADERS"))});
        py::object file = pyrt::call(f.global(PYRT_NAME("open")),
                                     {add(package_path, PYRT_NAME("/token.txt")), PYRT_NAME("r")});
        py::object token;
        try {
            token = call0(file.attr(PYRT_NAME("readline")));
        } catch (py::error_already_set&) {
            call0(file.attr(PYRT_NAME("close")));
            throw;
        }
        call0(file.attr(PYRT_NAME("close")));
        // The first line as read: a line end in the file stays part of the token.
        headers[py::handle(PYRT_NAME("Authorization"))] =
            pyrt::call(py::handle(PYRT_NAME("Bearer {}")).attr(PYRT_NAME("format")), {token});
        return headers;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_FileNotFoundError)) throw;
        pyrt::raise_in_handler(f.global(PYRT_NAME("TokenDoesNotExistError")), e);
    }
}

// --- _process_return ---------------------------------------------------------------------------------

#if VEMTO_REPLY_SHORTCUT
// The shortcut stands for `res.json()`, `json.loads`, `pd.DataFrame.from_dict` and `pd.to_datetime`:
// it applies only while each is the libraries' own, recognised by the function the library's module made
// from its own source under its own name, whatever the names held when the package first looked (a test,
// a tracer or a shim that replaces one, before or after the first reply, gets the plain road, which calls
// the replacement).

// The plain module of this name as the interpreter has it loaded (borrowed), or null.
PyObject* loaded_module(const pyrt::Name& name) {
    PyObject* module = PyDict_GetItemWithError(PyImport_GetModuleDict(), name.s);
    if (!module) PyErr_Clear();
    return module && PyModule_CheckExact(module) ? module : nullptr;
}

// An entry of a dict (borrowed), or null; reading it runs no Python code for the str keys used here.
PyObject* entry(PyObject* dict, const pyrt::Name& name) {
    PyObject* value = dict ? PyDict_GetItemWithError(dict, name.s) : nullptr;
    if (!value) PyErr_Clear();
    return value;
}

// What a plain module's attribute gives: the entry of its dict (borrowed), or null.
PyObject* module_entry(PyObject* module, const pyrt::Name& name) {
    return module ? entry(PyModule_GetDict(module), name) : nullptr;
}

// Whether `fn` is a function that `module` defined itself: its globals are the module's, and its code
// was compiled from the module's own file under the name `name`.
bool library_function(PyObject* fn, PyObject* module, const pyrt::Name& name) {
    if (!fn || !module || !PyFunction_Check(fn) || PyFunction_GET_GLOBALS(fn) != PyModule_GetDict(module))
        return false;
    PyCodeObject* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(fn));
    if (!PyUnicode_Check(code->co_name) || PyUnicode_Compare(code->co_name, name.s) != 0) return false;
    PyObject* file = module_entry(module, PYRT_NAME("__file__"));
    return file && PyUnicode_Check(file) && PyUnicode_Check(code->co_filename) &&
           PyUnicode_Compare(code->co_filename, file) == 0;
}

bool table_shortcut_allowed(py::handle json, py::handle pd, py::handle res) {
    if (plain_replies_asked()) return false;
    if (json.ptr() != loaded_module(PYRT_NAME("json")) || pd.ptr() != loaded_module(PYRT_NAME("pandas")))
        return false;
    // `res.json` as the reply finds it: requests' own method from its class, bound to the reply (so no
    // `json` of the reply's own), decoding requests' own `text` with the json module checked here.
    PyObject* models = loaded_module(PYRT_NAME("requests.models"));
    PyTypeObject* rt = Py_TYPE(res.ptr());
    if (rt->tp_getattro != PyObject_GenericGetAttr) return false;
    PyObject* method = _PyType_Lookup(rt, PYRT_NAME("json").s);
    if (!library_function(method, models, PYRT_NAME("json")) ||
        module_entry(models, PYRT_NAME("complexjson")) != json.ptr())
        return false;
    PyObject* text = _PyType_Lookup(rt, PYRT_NAME("text").s);
    if (!text || Py_TYPE(text) != &PyProperty_Type) return false;
    py::object text_get = py::reinterpret_steal<py::object>(PyObject_GetAttr(text, PYRT_NAME("fget").s));
    if (!text_get) pyrt::throw_pending();
    if (!library_function(text_get.ptr(), models, PYRT_NAME("text"))) return false;
    py::object bound = py::reinterpret_steal<py::object>(PyObject_GetAttr(res.ptr(), PYRT_NAME("json").s));
    if (!bound) {
        PyErr_Clear();
        return false;
    }
    if (!PyMethod_Check(bound.ptr()) || PyMethod_GET_FUNCTION(bound.ptr()) != method ||
        PyMethod_GET_SELF(bound.ptr()) != res.ptr())
        return false;
    // `json.loads` and `pd.to_datetime`: the functions of their own modules.
    if (!library_function(module_entry(json.ptr(), PYRT_NAME("loads")), json.ptr(), PYRT_NAME("loads")) ||
        !library_function(module_entry(pd.ptr(), PYRT_NAME("to_datetime")),
                          loaded_module(PYRT_NAME("pandas.core.tools.datetimes")), PYRT_NAME("to_datetime")))
        return false;
    // `pd.DataFrame` is pandas' own class (a subclass makes frames of its own) with its own `from_dict`.
    PyObject* data_frame = module_entry(pd.ptr(), PYRT_NAME("DataFrame"));
    if (!data_frame || Py_TYPE(data_frame) != &PyType_Type) return false;
    PyObject* from_dict = entry(reinterpret_cast<PyTypeObject*>(data_frame)->tp_dict, PYRT_NAME("from_dict"));
    if (!from_dict || Py_TYPE(from_dict) != &PyClassMethod_Type) return false;
    py::object function =
        py::reinterpret_steal<py::object>(PyObject_GetAttr(from_dict, PYRT_NAME("__func__").s));
    if (!function) pyrt::throw_pending();
    return library_function(function.ptr(), loaded_module(PYRT_NAME("pandas.core.frame")),
                            PYRT_NAME("from_dict"));
}
#endif

}  // namespace

void to_dates(py::handle pd, py::handle frame, py::handle column) {
    py::object to_datetime = pd.attr(PYRT_NAME("to_datetime"));
    py::object cells = py::reinterpret_steal<py::object>(PyObject_GetItem(frame.ptr(), column.ptr()));
    if (!cells) pyrt::throw_pending();
    py::object dates = pyrt::call(to_datetime, {cells}).attr(PYRT_NAME("dt")).attr(PYRT_NAME("date"));
    if (PyObject_SetItem(frame.ptr(), column.ptr(), dates.ptr()) < 0) pyrt::throw_pending();
}

namespace {

// The plain way from a table reply to its frame: the decoded column table through pandas, then the
// listed date columns and "period" as calendar dates. Kept in one place so that the shortcut can stand
// in front of it.
py::object table_frame(const pyrt::Frame& f, py::handle reply) {
    py::object from_dict =
        f.global(PYRT_NAME("pd")).attr(PYRT_NAME("DataFrame")).attr(PYRT_NAME("from_dict"));
    py::object table = json_loads(f, pyrt::call(reply.attr(PYRT_NAME("get")), {PYRT_NAME("data")}));
    py::object frame = pyrt::call(from_dict, {table});
    py::object meta = reply[py::handle(PYRT_NAME("metadata"))];
    py::object datecolumns = pyrt::call(meta.attr(PYRT_NAME("get")), {PYRT_NAME("datecolumns")});
    if (!datecolumns.is_none()) {
        for (py::handle column : datecolumns) to_dates(f.global(PYRT_NAME("pd")), frame, column);
        if (is_in(PYRT_NAME("period"), frame.attr(PYRT_NAME("columns"))))
            to_dates(f.global(PYRT_NAME("pd")), frame, PYRT_NAME("period"));
    }
    return frame;
}

PYRT_PARAMS(ProcessReturn, res);

py::object _process_return(pyrt::Frame& f) {
    py::handle res = f[ProcessReturn::res];
    py::handle dtype = PYRT_NAME("dtype"), data = PYRT_NAME("data");

    raise_for_status(f, res);
    // Table replies of the usual shapes skip the decoding into Python objects, while what the plain road
    // would call is the libraries' own.
#if VEMTO_REPLY_SHORTCUT
    if (table_shortcut_allowed(f.global(PYRT_NAME("json")), f.global(PYRT_NAME("pd")), res)) {
        py::object frame = table_reply_shortcut(res);
        if (frame) return frame;
    }
#endif
    py::object reply = call0(res.attr(PYRT_NAME("json")));
    if (is_in(PYRT_NAME("Series"), reply[dtype]) || is_in(PYRT_NAME("DataFrame"), reply[dtype]))
        return table_frame(f, reply);
    if (py::object(reply[dtype]).equal(PYRT_NAME("str"))) {
        pyrt::call(f.global(PYRT_NAME("print")), {pyrt::call(reply.attr(PYRT_NAME("get")), {data})});
        return py::none();
    }
    return pyrt::call(reply.attr(PYRT_NAME("get")), {data});
}

// --- get and post ------------------------------------------------------------------------------------

py::object get_wrapper(pyrt::Frame& f) {
    py::handle url = f.capture(0);
    py::handle func = f.capture(1);
    py::object headers = authentication(f);
    py::object params = pyrt::call(func, f.call());
    return send(f, PYRT_NAME("get"), url, params, py::handle(), headers);
}

py::object post_wrapper(pyrt::Frame& f) {
    py::handle url = f.capture(0);
    py::handle func = f.capture(1);
    py::object headers = authentication(f);
    std::vector<py::object> pair = pyrt::unpack(pyrt::call(func, f.call()), 2);
    return send(f, PYRT_NAME("post"), url, pair[0], pair[1], headers);
}

// The request decorator that `get(url)` or `post(url)` returns, and the request function it makes.
struct Verb {
    const char* decorator;  // "get_fn"
    pyrt::Body wrapper;
};

const Verb kGet{"get_fn", get_wrapper};
const Verb kPost{"post_fn", post_wrapper};

PYRT_PARAMS(Decorator, func);
PYRT_PARAMS(Factory, url);

py::object request_fn(pyrt::Frame& f, const Verb& verb) {
    py::handle url = f.capture(0);
    py::handle func = f[Decorator::func];
    return make_wrapper(
        f, func, spec("wrapper", {pyrt::VarArgs("args"), pyrt::VarKw("kwargs")}, verb.wrapper), {url, func});
}

// The decorator keeps the address computed when the definition ran.
py::object request_decorator(pyrt::Frame& f, const Verb& verb) {
    return make_closure(f,
                        spec(verb.decorator, {pyrt::P(Decorator::func)},
                             [&verb](pyrt::Frame& inner) { return request_fn(inner, verb); }),
                        {f[Factory::url]});
}

}  // namespace

void _authentication_definition(pyrt::Module& m) {
    m.def(spec("_authentication", {}, _authentication));
}

void _process_return_definition(pyrt::Module& m) {
    m.def(spec("_process_return", {pyrt::P(ProcessReturn::res)}, _process_return));
}

void post_definition(pyrt::Module& m) {
    m.def(spec("post", {pyrt::P(Factory::url)}, [](pyrt::Frame& f) { return request_decorator(f, kPost); }));
}

void get_definition(pyrt::Module& m) {
    m.def(spec("get", {pyrt::P(Factory::url)}, [](pyrt::Frame& f) { return request_decorator(f, kGet); }));
}

}  // namespace vemto::_core::execute
