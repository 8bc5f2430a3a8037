// The request machinery of the service client: the authentication header, the request decorator
// factories `get` and `post`, and the turning of replies into results.
#include "pyrt/objects.h"
#include "vemto/_core/execute/execute.h"
#include "vemto/_core/table_reply.h"
#include "vemto/wrapping.h"

namespace vemto::_core::execute {

// --- helpers ---------------------------------------------------------------------------------------------

namespace {

// Interned names of the globals, attributes, keywords and texts this file uses.
struct Names {
    pyrt::Name authorization{"Authorization"}, bearer{"Bearer {}"}, close{"close"}, content{"content"},
        data{"data"}, dumps{"dumps"}, exceptions{"exceptions"}, format{"format"}, get{"get"},
        headers{"headers"}, HEADERS{"HEADERS"}, HTTPError{"HTTPError"}, json{"json"}, loads{"loads"},
        open{"open"}, PACKAGE_NAME{"PACKAGE_NAME"}, params{"params"}, post{"post"},
        raise_for_status{"raise_for_status"}, read{"r"}, readline{"readline"}, requests{"requests"},
        token_file{"/token.txt"}, TokenDoesNotExistError{"TokenDoesNotExistError"}, url{"url"},
        _authentication{"_authentication"}, _find_file_path{"_find_file_path"},
        _process_return{"_process_return"}, pd{"pd"}, to_datetime{"to_datetime"}, dt{"dt"}, date{"date"},
        DataFrame{"DataFrame"}, from_dict{"from_dict"}, columns{"columns"}, metadata{"metadata"},
        datecolumns{"datecolumns"}, period{"period"};
};

const Names& N() {
    return pyrt::interned<Names>();
}

}  // namespace

py::object authentication(const pyrt::Frame& f) {
    return call0(f.global(N()._authentication));
}

py::object process_return(const pyrt::Frame& f, py::handle res) {
    return pyrt::call(f.global(N()._process_return), {res});
}

py::object json_dumps(const pyrt::Frame& f, py::handle value) {
    return pyrt::call(f.global(N().json).attr(N().dumps), {value});
}

py::object json_loads(const pyrt::Frame& f, py::handle text) {
    return pyrt::call(f.global(N().json).attr(N().loads), {text});
}

py::object requests_attr(const pyrt::Frame& f, const pyrt::Name& verb) {
    return f.global(N().requests).attr(verb);
}

py::dict params_dict(const pyrt::Frame& f) {
    const pyrt::Params* params = pyrt::declared_params(f.self_function());
    py::dict query;
    for (size_t i = 0; params && i < params->size(); ++i) {
        if (PyDict_SetItem(query.ptr(), (*params)[i].key, f[i].ptr()) < 0) pyrt::throw_pending();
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
    return *suffix ? add(base, py::str(suffix)) : base;
}

void raise_for_status(const pyrt::Frame& f, py::handle res) {
    try {
        call0(res.attr(N().raise_for_status));
    } catch (py::error_already_set& e) {
        if (!e.matches(f.global(N().requests).attr(N().exceptions).attr(N().HTTPError))) throw;
        // Everything from here on happens inside the handler, failures of the error body included.
        py::object detail;
        try {
            detail = json_loads(f, res.attr(N().content))[py::str("detail")];
        } catch (py::error_already_set& inner) {
            pyrt::raise_in_handler(inner.value(), e);
        }
        pyrt::raise_in_handler(pyrt::call(PyExc_SystemExit, {detail}), e);
    }
}

namespace {

using pyrt::contains;

// --- _authentication ---------------------------------------------------------------------------------

py::object _authentication(pyrt::Frame& f) {
    // A missing token folder is the caller's FileNotFoundError, not a missing login.
    py::object package_path = pyrt::call(f.global(N()._find_file_path), {f.global(N().PACKAGE_NAME)});
    try {
        py::object headers = pyrt::call(reinterpret_cast<PyObject*>(&PyDict_Type), {f.global(N().HEADERS)});
        py::object file = pyrt::call(f.global(N().open), {add(package_path, N().token_file), N().read});
        py::object token;
        try {
            token = call0(file.attr(N().readline));
        } catch (py::error_already_set&) {
            call0(file.attr(N().close));
            throw;
        }
        call0(file.attr(N().close));
        // The first line as read: a line end in the file stays part of the token.
        headers[py::handle(N().authorization)] = pyrt::call(py::handle(N().bearer).attr(N().format), {token});
        return headers;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_FileNotFoundError)) throw;
        pyrt::raise_in_handler(f.global(N().TokenDoesNotExistError), e);
    }
}

// --- _process_return ---------------------------------------------------------------------------------

#if VEMTO_REPLY_SHORTCUT
// The quick road stands for `res.json()`, `json.loads`, `pd.DataFrame.from_dict` and `pd.to_datetime`:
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
    static const pyrt::Name k_file{"__file__"};
    PyObject* file = module_entry(module, k_file);
    return file && PyUnicode_Check(file) && PyUnicode_Check(code->co_filename) &&
           PyUnicode_Compare(code->co_filename, file) == 0;
}

bool fast_table_allowed(py::handle json, py::handle pd, py::handle res) {
    static const pyrt::Name k_json_module{"json"}, k_pandas{"pandas"}, k_frame{"pandas.core.frame"},
        k_datetimes{"pandas.core.tools.datetimes"}, k_models{"requests.models"}, k_complexjson{"complexjson"},
        k_func{"__func__"}, k_text{"text"}, k_fget{"fget"};
    const Names& n = N();
    if (plain_replies_asked()) return false;
    if (json.ptr() != loaded_module(k_json_module) || pd.ptr() != loaded_module(k_pandas)) return false;
    // `res.json` as the reply finds it: requests' own method from its class, bound to the reply (so no
    // `json` of the reply's own), decoding requests' own `text` with the json module checked here.
    PyObject* models = loaded_module(k_models);
    PyTypeObject* rt = Py_TYPE(res.ptr());
    if (rt->tp_getattro != PyObject_GenericGetAttr) return false;
    PyObject* method = _PyType_Lookup(rt, n.json.s);
    if (!library_function(method, models, n.json) || module_entry(models, k_complexjson) != json.ptr())
        return false;
    PyObject* text = _PyType_Lookup(rt, k_text.s);
    if (!text || Py_TYPE(text) != &PyProperty_Type) return false;
    py::object text_get = py::reinterpret_steal<py::object>(PyObject_GetAttr(text, k_fget.s));
    if (!text_get) pyrt::throw_pending();
    if (!library_function(text_get.ptr(), models, k_text)) return false;
    py::object bound = py::reinterpret_steal<py::object>(PyObject_GetAttr(res.ptr(), n.json.s));
    if (!bound) {
        PyErr_Clear();
        return false;
    }
    if (!PyMethod_Check(bound.ptr()) || PyMethod_GET_FUNCTION(bound.ptr()) != method ||
        PyMethod_GET_SELF(bound.ptr()) != res.ptr())
        return false;
    // `json.loads` and `pd.to_datetime`: the functions of their own modules.
    if (!library_function(module_entry(json.ptr(), n.loads), json.ptr(), n.loads) ||
        !library_function(module_entry(pd.ptr(), n.to_datetime), loaded_module(k_datetimes), n.to_datetime))
        return false;
    // `pd.DataFrame` is pandas' own class (a subclass makes frames of its own) with its own `from_dict`.
    PyObject* data_frame = module_entry(pd.ptr(), n.DataFrame);
    if (!data_frame || Py_TYPE(data_frame) != &PyType_Type) return false;
    PyObject* from_dict = entry(reinterpret_cast<PyTypeObject*>(data_frame)->tp_dict, n.from_dict);
    if (!from_dict || Py_TYPE(from_dict) != &PyClassMethod_Type) return false;
    py::object function = py::reinterpret_steal<py::object>(PyObject_GetAttr(from_dict, k_func.s));
    if (!function) pyrt::throw_pending();
    return library_function(function.ptr(), loaded_module(k_frame), n.from_dict);
}
#endif

// `frame[column] = pd.to_datetime(frame[column]).dt.date`
void to_dates(const pyrt::Frame& f, py::handle frame, py::handle column) {
    const Names& n = N();
    py::object to_datetime = f.global(n.pd).attr(n.to_datetime);
    py::object cells = py::reinterpret_steal<py::object>(PyObject_GetItem(frame.ptr(), column.ptr()));
    if (!cells) pyrt::throw_pending();
    py::object dates = pyrt::call(to_datetime, {cells}).attr(n.dt).attr(n.date);
    if (PyObject_SetItem(frame.ptr(), column.ptr(), dates.ptr()) < 0) pyrt::throw_pending();
}

// The plain way from a table reply to its frame: the decoded column table through pandas, then the
// listed date columns and "period" as calendar dates. Kept in one place so that a faster path can stand
// in front of it.
py::object table_frame(const pyrt::Frame& f, py::handle reply) {
    const Names& n = N();
    py::object from_dict = f.global(n.pd).attr(n.DataFrame).attr(n.from_dict);
    py::object table = json_loads(f, pyrt::call(reply.attr(n.get), {n.data}));
    py::object frame = pyrt::call(from_dict, {table});
    py::object meta = reply[py::handle(n.metadata)];
    py::object datecolumns = pyrt::call(meta.attr(n.get), {n.datecolumns});
    if (!datecolumns.is_none()) {
        for (py::handle column : datecolumns) to_dates(f, frame, column);
        if (is_in(n.period, frame.attr(n.columns))) to_dates(f, frame, n.period);
    }
    return frame;
}

py::object _process_return(pyrt::Frame& f) {
    static pyrt::Name k_json("json"), k_get("get"), k_print("print");
    static py::handle dtype = py::str("dtype").release();
    static py::handle data = py::str("data").release();
    static py::handle series = py::str("Series").release();
    static py::handle data_frame = py::str("DataFrame").release();
    static py::handle str = py::str("str").release();
    py::handle res = f[0];

    raise_for_status(f, res);
    // Table replies of the usual shapes skip the decoding into Python objects, while what the plain road
    // would call is the libraries' own.
#if VEMTO_REPLY_SHORTCUT
    static pyrt::Name k_pd("pd");
    if (fast_table_allowed(f.global(k_json), f.global(k_pd), res)) {
        py::object frame = fast_table_reply(res);
        if (frame) return frame;
    }
#endif
    py::object reply = call0(res.attr(k_json));
    if (is_in(series, reply[dtype]) || is_in(data_frame, reply[dtype])) return table_frame(f, reply);
    if (py::object(reply[dtype]).equal(str)) {
        pyrt::call(f.global(k_print), {pyrt::call(reply.attr(k_get), {data})});
        return py::none();
    }
    return pyrt::call(reply.attr(k_get), {data});
}

// --- get and post ------------------------------------------------------------------------------------

py::object get_wrapper(pyrt::Frame& f) {
    py::handle url = f.capture(0);
    py::handle func = f.capture(1);
    py::object headers = authentication(f);
    py::object params = pyrt::call(func, f.call());
    py::object res = pyrt::call_kw(requests_attr(f, N().get), {},
                                   {{N().url, url}, {N().params, params}, {N().headers, headers}});
    return process_return(f, res);
}

py::object post_wrapper(pyrt::Frame& f) {
    py::handle url = f.capture(0);
    py::handle func = f.capture(1);
    py::object headers = authentication(f);
    std::vector<py::object> pair = pyrt::unpack(pyrt::call(func, f.call()), 2);
    py::object res =
        pyrt::call_kw(requests_attr(f, N().post), {},
                      {{N().url, url}, {N().params, pair[0]}, {N().data, pair[1]}, {N().headers, headers}});
    return process_return(f, res);
}

// The request decorator that `get(url)` or `post(url)` returns, and the request function it makes.
struct Verb {
    const char* factory;    // "get"
    const char* decorator;  // "get_fn"
    pyrt::Body wrapper;
};

const Verb kGet{"get", "get_fn", get_wrapper};
const Verb kPost{"post", "post_fn", post_wrapper};

py::object request_fn(pyrt::Frame& f, const Verb& verb) {
    py::handle url = f.capture(0);
    py::handle func = f[0];
    pyrt::FunctionSpec s;
    s.name = "wrapper";
    s.qualname = std::string(verb.factory) + ".<locals>." + verb.decorator + ".<locals>.wrapper";
    s.params = {pyrt::VarArgs("args"), pyrt::VarKw("kwargs")};
    s.captures = {py::reinterpret_borrow<py::object>(url), py::reinterpret_borrow<py::object>(func)};
    s.body = verb.wrapper;
    return make_wrapper(f, func, std::move(s));
}

// The decorator keeps the address computed when the definition ran.
py::object request_decorator(pyrt::Frame& f, const Verb& verb) {
    pyrt::FunctionSpec s;
    s.name = verb.decorator;
    s.qualname = std::string(verb.factory) + ".<locals>." + verb.decorator;
    s.params = {pyrt::P("func")};
    s.captures = {py::reinterpret_borrow<py::object>(f[0])};
    s.body = [&verb](pyrt::Frame& inner) { return request_fn(inner, verb); };
    return make_closure(f, std::move(s));
}

}  // namespace

void def__authentication(pyrt::Module& m) {
    m.def(spec("_authentication", {}, _authentication));
}

void def__process_return(pyrt::Module& m) {
    m.def(spec("_process_return", {pyrt::P("res")}, _process_return));
}

void def_post(pyrt::Module& m) {
    m.def(spec("post", {pyrt::P("url")}, [](pyrt::Frame& f) { return request_decorator(f, kPost); }));
}

void def_get(pyrt::Module& m) {
    m.def(spec("get", {pyrt::P("url")}, [](pyrt::Frame& f) { return request_decorator(f, kGet); }));
}

}  // namespace vemto::_core::execute
