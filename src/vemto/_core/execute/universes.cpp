// Universes kept on the service: reading, listing, deleting, sharing, combining, and saving an index as one.
#include "vemto/_core/execute/execute.h"

namespace vemto::_core::execute {

namespace {
using pyrt::P;

py::object delete_universe(pyrt::Frame& f) {
    py::object headers = authentication(f);
    py::dict params;
    params["universename"] = f[0];
    py::object res =
        pyrt::call_kw(requests_attr(f, PYRT_NAME("delete")), {},
                      {{PYRT_NAME("url"), f.global(PYRT_NAME("URL_UNIVERSE"))}, {PYRT_NAME("params"), params}, {PYRT_NAME("headers"), headers}});
    return process_return(f, res);
}

}  // namespace

void def_get_universe(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = get_(m, url(m, "URL_UNIVERSE"));
    py::object str = m.global("str");
    pyrt::Params params = {P("universename", str), P("startdate", str, py::none()),
                           P("enddate", str, py::none()), P("shownid", m.global("list"), py::none())};
    m.def(spec("get_universe", std::move(params), query_of_params), {validate, request});
}

void def_list_universe(pyrt::Module& m) {
    py::object request = get_(m, url(m, "URL_UNIVERSE", "/universelist"));
    m.def(spec("list_universe", {}), {request});
}

void def_list_universe_shared(pyrt::Module& m) {
    py::object request = get_(m, url(m, "URL_UNIVERSE", "/universelist_shared"));
    m.def(spec("list_universe_shared", {}), {request});
}

void def_delete_universe(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    m.def(spec("delete_universe", {P("universename", m.global("str"))}, delete_universe), {validate});
}

// Unlike sharing a data query, `writable` has no default here.
void def_share_universe(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = post_(m, url(m, "URL_UNIVERSE", "/share"));
    py::object str = m.global("str");
    pyrt::Params params = {P("universename", str), P("username", str), P("writable", m.global("bool"))};
    m.def(spec("share_universe", std::move(params), query_without_body), {validate, request});
}

void def_combine_universe(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = post_(m, url(m, "URL_UNIVERSE", "/combine"));
    pyrt::Params params = {P("universenames", m.global("list")), P("newuniversename", m.global("str"))};
    m.def(spec("combine_universe", std::move(params), query_without_body), {validate, request});
}

void def__save_index_as_universe(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = post_(m, url(m, "URL_UNIVERSE", "/save_index_as_universe"));
    py::object str = m.global("str");
    pyrt::Params params = {P("dataitemid", m.global("int")), P("startdate", str, py::none()),
                           P("enddate", str, py::none()), P("universename", str, py::none())};
    m.def(spec("_save_index_as_universe", std::move(params), query_without_body), {validate, request});
}

}  // namespace vemto::_core::execute
