// Data queries kept on the service (save, load, list, share, delete) and the user's jobs.
#include "vemto/_core/execute/execute.h"

namespace vemto::_core::execute {

namespace {
using pyrt::P;

// `callable(**mapping)`: a dict goes as it is, another mapping is copied first, anything else is refused
// with the interpreter's own text.
py::object call_with_keywords(py::handle callable, py::handle mapping) {
    if (PyDict_CheckExact(mapping.ptr())) return pyrt::call_vd(callable, {}, mapping);
    if (!PyDict_Check(mapping.ptr()) && !py::hasattr(mapping, "keys"))
        pyrt::raise(PyExc_TypeError, pyrt::callee_text(callable) +
                                         " argument after ** must be a mapping, not " +
                                         Py_TYPE(mapping.ptr())->tp_name);
    py::dict keywords;
    if (PyDict_Update(keywords.ptr(), mapping.ptr()) < 0) pyrt::throw_pending();
    return pyrt::call_vd(callable, {}, keywords);
}

py::object dataquery_address(const pyrt::Frame& f) {
    return add(f.global(PYRT_NAME("URL_SERVICE")), py::str("/dataquery"));
}

py::dict named(py::handle dataqueryname) {
    py::dict params;
    params["dataqueryname"] = dataqueryname;
    return params;
}

PYRT_PARAMS(ByName, dataqueryname);
PYRT_PARAMS(SaveDataquery, component, dataqueryname);

py::object load_dataquery(pyrt::Frame& f) {
    py::object headers = authentication(f);
    py::object request = requests_attr(f, PYRT_NAME("get"));
    py::object res = pyrt::call_kw(request, {},
                                   {{PYRT_NAME("url"), dataquery_address(f)},
                                    {PYRT_NAME("params"), named(f[ByName::dataqueryname])},
                                    {PYRT_NAME("headers"), headers}});
    if (truth(res.attr(PYRT_NAME("ok")))) {
        // The stored tree comes back as a plain node, whatever its root was; it is not validated again.
        py::object node_class = f.global(PYRT_NAME("vemtocomponent")).attr(PYRT_NAME("_VemtoComponent"));
        py::object stored = json_loads(f, call0(res.attr(PYRT_NAME("json")))[py::str("data")]);
        return call_with_keywords(node_class, stored);
    }
    // An unknown name is answered with the service's message, not raised.
    return json_loads(f, res.attr(PYRT_NAME("content")))[py::str("detail")];
}

py::object delete_dataquery(pyrt::Frame& f) {
    py::object headers = authentication(f);
    return send(f, PYRT_NAME("delete"), dataquery_address(f), named(f[ByName::dataqueryname]), py::handle(),
                headers);
}

py::object save_dataquery(pyrt::Frame& f) {
    py::dict params = named(f[SaveDataquery::dataqueryname]);
    // The query dictionary itself, not wrapped in a list.
    return pair(params, json_dumps(f, f[SaveDataquery::component].attr(PYRT_NAME("_query"))));
}

}  // namespace

void load_dataquery_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    m.def(spec("load_dataquery", {P(ByName::dataqueryname, m.global("str"))}, load_dataquery), {validate});
}

void list_dataquery_definition(pyrt::Module& m) {
    py::object request = get_(m, url(m, "URL_SERVICE", "/dataquery/list"));
    m.def(spec("list_dataquery", {}), {request});
}

void list_dataquery_shared_definition(pyrt::Module& m) {
    py::object request = get_(m, url(m, "URL_SERVICE", "/dataquery/shared"));
    m.def(spec("list_dataquery_shared", {}), {request});
}

void share_dataquery_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = post_(m, url(m, "URL_SERVICE", "/dataquery/share"));
    py::object str = m.global("str");
    pyrt::Params params = {P("dataqueryname", str), P("username", str),
                           P("writable", m.global("bool"), py::bool_(false))};
    m.def(spec("share_dataquery", std::move(params), query_without_body), {validate, request});
}

void delete_dataquery_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    m.def(spec("delete_dataquery", {P(ByName::dataqueryname, m.global("str"))}, delete_dataquery),
          {validate});
}

// Not validated: every filter goes into the query string as given.
void list_jobs_definition(pyrt::Module& m) {
    py::object request = get_(m, url(m, "URL_SERVICE", "/jobs/list"));
    py::object str = m.global("str");
    pyrt::Params params = {P("jobstatus", str, py::none()), P("taskquerytype", m.global("list"), py::none()),
                           P("startrange", str, py::none()), P("endrange", str, py::none())};
    m.def(spec("list_jobs", std::move(params), query_of_params), {request});
}

void save_dataquery_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = post_(m, url(m, "URL_SERVICE", "/dataquery"));
    pyrt::Params params = {P(SaveDataquery::component), P(SaveDataquery::dataqueryname, m.global("str"))};
    m.def(spec("save_dataquery", std::move(params), save_dataquery).returning(py::none()),
          {validate, request});
}

}  // namespace vemto::_core::execute
