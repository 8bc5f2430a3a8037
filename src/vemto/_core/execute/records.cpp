// Login and the database connection records that the service keeps for the user.
#include "vemto/_core/execute/execute.h"

namespace vemto::_core::execute {

namespace {

using pyrt::P;

// The record fields, in parameter and body order.
const char* const kRecordFields[] = {"dbname", "host", "port", "db", "dbusername", "dbpassword",
                                     "dialect", "vendor", "priority"};

pyrt::Params record_params(pyrt::Module& m, bool with_defaults) {
    py::object str = m.global("str");
    py::object int_ = m.global("int");
    pyrt::Params params;
    for (const char* name : kRecordFields) {
        py::object annotation = std::string(name) == "priority" ? int_ : str;
        params.push_back(with_defaults ? P(name, annotation, py::none()) : P(name, annotation));
    }
    return params;
}

// `urllib.parse.quote(text, safe='')`: every character but letters, digits and "_.-~" percent-encoded.
py::object quote_all(py::handle text) {
    static pyrt::Name k_quote("quote"), k_safe("safe");
    static py::handle nothing = py::str("").release();
    py::object parse = py::module_::import("urllib.parse");
    return pyrt::call_kw(parse.attr(k_quote), {text}, {{k_safe, nothing}});
}

// The address of one record: URL_DBINFO, "/", and the name as a single path segment, so that no name
// can reach another resource. "." and ".." would still be read as dot segments, so they are refused
// before the token is read or anything is sent.
py::object record_address(const pyrt::Frame& f, py::handle dbname) {
    static pyrt::Name k_format("format"), k_dbinfo("URL_DBINFO");
    static py::handle empty = py::str("").release();
    static py::handle slash = py::str("/").release();
    py::object text = pyrt::call(f.global(k_format), {dbname, empty});
    if (text.equal(py::str(".")) || text.equal(py::str("..")))
        pyrt::raise(PyExc_ValueError, "dbname cannot be '.' or '..'");
    return add(add(f.global(k_dbinfo), slash), quote_all(text));
}

py::object login(pyrt::Frame& f) {
    static pyrt::Name k_hashlib("hashlib"), k_sha512("sha512"), k_encode("encode"), k_hexdigest("hexdigest"),
        k_post("post"), k_login("URL_LOGIN"), k_headers("HEADERS"), k_ok("ok"), k_create_token("_create_token"),
        k_format("format"), k_content("content");
    static py::handle welcome = py::str("Login success! Welcome {}").release();
    const Keys& k = keys();
    py::handle username = f[0];
    py::object digest = pyrt::call(f.global(k_hashlib).attr(k_sha512), {call0(f[1].attr(k_encode))});
    py::object password = call0(digest.attr(k_hexdigest));

    py::dict body;
    body["username"] = username;
    body["password"] = password;
    py::object data = json_dumps(f, body);
    // No token yet: the plain JSON header.
    py::object res = pyrt::call_kw(requests_attr(f, k_post), {},
                                   {{k.url, f.global(k_login)}, {k.data, data}, {k.headers, f.global(k_headers)}});
    if (truth(res.attr(k_ok))) {
        pyrt::call(f.global(k_create_token), {res, username});
        return pyrt::call(welcome.attr(k_format), {username});
    }
    // A refusal is the caller's answer, not an error.
    return json_loads(f, res.attr(k_content))[py::str("detail")];
}

py::object get_dbinfo(pyrt::Frame& f) {
    static pyrt::Name k_get("get"), k_pd("pd"), k_DataFrame("DataFrame"), k_items("items"), k_columns("columns");
    const Keys& k = keys();
    py::object address = record_address(f, f[0]);
    py::object headers = authentication(f);
    py::object res = pyrt::call_kw(requests_attr(f, k_get), {}, {{k.url, address}, {k.headers, headers}});
    raise_for_status(f, res);

    py::object reply = call0(res.attr("json"));
    py::object record = json_loads(f, reply[py::str("data")]);
    py::object rows = py::reinterpret_steal<py::object>(PySequence_List(call0(record.attr(k_items)).ptr()));
    if (!rows) pyrt::throw_pending();
    py::list columns;
    columns.append("name");
    columns.append("value");
    return pyrt::call_kw(f.global(k_pd).attr(k_DataFrame), {rows}, {{k_columns, columns}});
}

py::object delete_dbinfo(pyrt::Frame& f) {
    static pyrt::Name k_delete("delete");
    const Keys& k = keys();
    py::object address = record_address(f, f[0]);
    py::object headers = authentication(f);
    py::dict query;
    query["dbname"] = f[0];
    // The JSON text is the whole query string; "#", "&" and "+" in a name would otherwise cut or change it
    // on the way. Percent-decoding the query string gives back exactly this text.
    py::object params = quote_all(json_dumps(f, query));
    py::object res = pyrt::call_kw(requests_attr(f, k_delete), {},
                                   {{k.url, address}, {k.params, params}, {k.headers, headers}});
    return process_return(f, res);
}

// No query string; the body holds all nine fields.
py::object create_dbinfo(pyrt::Frame& f) { return pair(py::none(), json_dumps(f, params_dict(f))); }

py::object update_dbinfo(pyrt::Frame& f) {
    static pyrt::Name k_patch("patch");
    const Keys& k = keys();
    py::object address = record_address(f, f[0]);
    py::object headers = authentication(f);
    py::object data = json_dumps(f, params_dict(f));
    py::object res = pyrt::call_kw(requests_attr(f, k_patch), {},
                                   {{k.url, address}, {k.data, data}, {k.headers, headers}});
    return process_return(f, res);
}

}  // namespace

void def_login(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object str = m.global("str");
    m.def(spec("login", {P("username", str), P("password", str)}, login), {validate});
}

void def_get_dbinfo(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    m.def(spec("get_dbinfo", {P("dbname", m.global("str"))}, get_dbinfo), {validate});
}

void def_delete_dbinfo(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    m.def(spec("delete_dbinfo", {P("dbname", m.global("str"))}, delete_dbinfo), {validate});
}

// The request decorator stands outside the validator here, so the token is read before the arguments
// are checked.
void def_create_dbinfo(pyrt::Module& m) {
    py::object request = post_(m, url(m, "URL_DBINFO"));
    py::object validate = m.global("_validate_args");
    m.def(spec("create_dbinfo", record_params(m, false), create_dbinfo), {request, validate});
}

void def_update_dbinfo(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    m.def(spec("update_dbinfo", record_params(m, true), update_dbinfo), {validate});
}

}  // namespace vemto::_core::execute
