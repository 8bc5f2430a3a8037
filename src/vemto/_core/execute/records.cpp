// Login and the database connection records that the service keeps for the user.
#include "vemto/_core/execute/execute.h"

namespace vemto::_core::execute {

namespace {
using pyrt::P;

// The record fields, in parameter and body order.
PYRT_PARAMS(Record, dbname, host, port, db, dbusername, dbpassword, dialect, vendor, priority);
PYRT_PARAMS(Login, username, password);
PYRT_PARAMS(ByName, dbname);

pyrt::Params record_params(pyrt::Module& m, bool with_defaults) {
    py::object str = m.global("str");
    py::object int_ = m.global("int");
    pyrt::Params params;
    for (size_t i = 0; i < Record::kCount; ++i) {
        const Record::Slot slot = static_cast<Record::Slot>(i);
        py::object annotation = slot == Record::priority ? int_ : str;
        params.push_back(with_defaults ? P(slot, annotation, py::none()) : P(slot, annotation));
    }
    return params;
}

// `urllib.parse.quote(text, safe='')`: every character but letters, digits and "_.-~" percent-encoded.
py::object quote_all(py::handle text) {
    py::object parse = py::module_::import("urllib.parse");
    return pyrt::call_kw(parse.attr(PYRT_NAME("quote")), {text}, {{PYRT_NAME("safe"), PYRT_NAME("")}});
}

// The address of one record: URL_DBINFO, "/", and the name as a single path segment, so that no name
// can reach another resource. "." and ".." would still be read as dot segments, so they are refused
// before the token is read or anything is sent.
py::object record_address(const pyrt::Frame& f, py::handle dbname) {
    py::object text = pyrt::call(f.global(PYRT_NAME("format")), {dbname, PYRT_NAME("")});
    if (text.equal(py::str(".")) || text.equal(py::str("..")))
        pyrt::raise(PyExc_ValueError, "dbname cannot be '.' or '..'");
    return add(add(f.global(PYRT_NAME("URL_DBINFO")), PYRT_NAME("/")), quote_all(text));
}

py::object login(pyrt::Frame& f) {
    py::handle username = f[Login::username];
    py::object encoded = call0(f[Login::password].attr(PYRT_NAME("encode")));
    py::object digest = pyrt::call(f.global(PYRT_NAME("hashlib")).attr(PYRT_NAME("sha512")), {encoded});
    py::object password = call0(digest.attr(PYRT_NAME("hexdigest")));

    py::dict body;
    body["username"] = username;
    body["password"] = password;
    py::object data = json_dumps(f, body);
    // No token yet: the plain JSON header.
    py::object res = pyrt::call_kw(requests_attr(f, PYRT_NAME("post")), {},
                                   {{PYRT_NAME("url"), f.global(PYRT_NAME("URL_LOGIN"))},
                                    {PYRT_NAME("data"), data},
                                    {PYRT_NAME("headers"), f.global(PYRT_NAME("HEADERS"))}});
    if (truth(res.attr(PYRT_NAME("ok")))) {
        pyrt::call(f.global(PYRT_NAME("_create_token")), {res, username});
        return pyrt::call(py::handle(PYRT_NAME("Login success! Welcome {}")).attr(PYRT_NAME("format")),
                          {username});
    }
    // A refusal is the caller's answer, not an error.
    return json_loads(f, res.attr(PYRT_NAME("content")))[py::str("detail")];
}

py::object get_dbinfo(pyrt::Frame& f) {
    py::object address = record_address(f, f[ByName::dbname]);
    py::object headers = authentication(f);
    py::object res = pyrt::call_kw(requests_attr(f, PYRT_NAME("get")), {},
                                   {{PYRT_NAME("url"), address}, {PYRT_NAME("headers"), headers}});
    raise_for_status(f, res);

    py::object reply = call0(res.attr("json"));
    py::object record = json_loads(f, reply[py::str("data")]);
    py::object rows =
        py::reinterpret_steal<py::object>(PySequence_List(call0(record.attr(PYRT_NAME("items"))).ptr()));
    if (!rows) pyrt::throw_pending();
    py::list columns;
    columns.append("name");
    columns.append("value");
    return pyrt::call_kw(f.global(PYRT_NAME("pd")).attr(PYRT_NAME("DataFrame")), {rows},
                         {{PYRT_NAME("columns"), columns}});
}

py::object delete_dbinfo(pyrt::Frame& f) {
    py::object address = record_address(f, f[ByName::dbname]);
    py::object headers = authentication(f);
    py::dict query;
    query["dbname"] = f[ByName::dbname];
    // The JSON text is the whole query string; "#", "&" and "+" in a name would otherwise cut or change it
    // on the way. Percent-decoding the query string gives back exactly this text.
    py::object params = quote_all(json_dumps(f, query));
    return send(f, PYRT_NAME("delete"), address, params, py::handle(), headers);
}

// No query string; the body holds all nine fields.
py::object create_dbinfo(pyrt::Frame& f) {
    return pair(py::none(), json_dumps(f, params_dict(f)));
}

py::object update_dbinfo(pyrt::Frame& f) {
    py::object address = record_address(f, f[Record::dbname]);
    py::object headers = authentication(f);
    py::object data = json_dumps(f, params_dict(f));
    return send(f, PYRT_NAME("patch"), address, py::handle(), data, headers);
}

}  // namespace

void login_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object str = m.global("str");
    m.def(spec("login", {P(Login::username, str), P(Login::password, str)}, login), {validate});
}

void get_dbinfo_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    m.def(spec("get_dbinfo", {P(ByName::dbname, m.global("str"))}, get_dbinfo), {validate});
}

void delete_dbinfo_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    m.def(spec("delete_dbinfo", {P(ByName::dbname, m.global("str"))}, delete_dbinfo), {validate});
}

// The request decorator stands outside the validator here, so the token is read before the arguments
// are checked.
void create_dbinfo_definition(pyrt::Module& m) {
    py::object request = post_(m, url(m, "URL_DBINFO"));
    py::object validate = m.global("_validate_args");
    m.def(spec("create_dbinfo", record_params(m, false), create_dbinfo), {request, validate});
}

void update_dbinfo_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    m.def(spec("update_dbinfo", record_params(m, true), update_dbinfo), {validate});
}

}  // namespace vemto::_core::execute
