// Universes kept on the service: reading, listing, deleting, sharing, combining, and saving an index as one.
#include "vemto/_core/execute/execute.h"

namespace vemto::_core::execute {

namespace {
using pyrt::P;

PYRT_PARAMS(DeleteUniverse, universename);

py::object delete_universe(pyrt::Frame& f) {
    py::object headers = authentication(f);
    py::dict params;
    params["universename"] = f[DeleteUniverse::universename];
    return send(f, PYRT_NAME("delete"), f.global(PYRT_NAME("URL_UNIVERSE")), params, py::handle(), headers);
}

}  // namespace

void get_universe_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = get_(m, url(m, "URL_UNIVERSE"));
    py::object str = m.global("str");
    pyrt::Params params = {P("universename", str), P("startdate", str, py::none()),
                           P("enddate", str, py::none()), P("shownid", m.global("list"), py::none())};
    m.def(spec("get_universe", std::move(params), query_of_params), {validate, request});
}

void list_universe_definition(pyrt::Module& m) {
    py::object request = get_(m, url(m, "URL_UNIVERSE", "/universelist"));
    m.def(spec("list_universe", {}), {request});
}

void list_universe_shared_definition(pyrt::Module& m) {
    py::object request = get_(m, url(m, "URL_UNIVERSE", "/universelist_shared"));
    m.def(spec("list_universe_shared", {}), {request});
}

void delete_universe_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    m.def(spec("delete_universe", {P(DeleteUniverse::universename, m.global("str"))}, delete_universe),
          {validate});
}

// Unlike sharing a data query, `writable` has no default here.
void share_universe_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = post_(m, url(m, "URL_UNIVERSE", "/share"));
    py::object str = m.global("str");
    pyrt::Params params = {P("universename", str), P("username", str), P("writable", m.global("bool"))};
    m.def(spec("share_universe", std::move(params), query_without_body), {validate, request});
}

void combine_universe_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = post_(m, url(m, "URL_UNIVERSE", "/combine"));
    pyrt::Params params = {P("universenames", m.global("list")), P("newuniversename", m.global("str"))};
    m.def(spec("combine_universe", std::move(params), query_without_body), {validate, request});
}

void _save_index_as_universe_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = post_(m, url(m, "URL_UNIVERSE", "/save_index_as_universe"));
    py::object str = m.global("str");
    pyrt::Params params = {P("dataitemid", m.global("int")), P("startdate", str, py::none()),
                           P("enddate", str, py::none()), P("universename", str, py::none())};
    m.def(spec("_save_index_as_universe", std::move(params), query_without_body), {validate, request});
}

}  // namespace vemto::_core::execute
