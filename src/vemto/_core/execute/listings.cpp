// What the service offers: the catalogues of indexes, data items and packages, the data items of each
// data category, and the identifier kinds the package itself accepts.
#include "vemto/_core/execute/execute.h"

namespace vemto::_core::execute {

namespace {
using pyrt::P;

// Answered here, without a request: the value text of every SMValueType member, in definition order, in
// a new list each time.
py::object get_sm_types(pyrt::Frame& f) {
    py::list texts;
    for (py::handle member : f.global(PYRT_NAME("SMValueType")))
        texts.append(member.attr(PYRT_NAME("value")));
    return std::move(texts);
}

// A lister of one data category: a required `datacomponent` (annotated with `str`, or not at all), then
// `search` and `package`.
void def_category_lister(pyrt::Module& m, const char* name, const char* path, bool annotated) {
    py::object validate = m.global("_validate_args");
    py::object request = get_(m, url(m, "URL_DATAITEM", path));
    py::object str = m.global("str");
    pyrt::Params params = {annotated ? P("datacomponent", str) : P("datacomponent"),
                           P("search", str, py::none()), P("package", str, py::none())};
    m.def(spec(name, std::move(params), query_of_params), {validate, request});
}

}  // namespace

void list_index_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = get_(m, url(m, "URL_INDEX"));
    m.def(spec("list_index", {P("search", m.global("str"), py::str(""))}, query_of_params),
          {validate, request});
}

void list_dataitem_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = get_(m, url(m, "URL_DATAITEM"));
    py::object str = m.global("str");
    m.def(spec("list_dataitem", {P("search", str, py::str("")), P("package", str, py::str(""))},
               query_of_params),
          {validate, request});
}

void list_package_definition(pyrt::Module& m) {
    py::object request = get_(m, url(m, "URL_PACKAGE"));
    m.def(spec("list_package", {}), {request});
}

void get_sm_types_definition(pyrt::Module& m) {
    m.def(spec("get_sm_types", {}, get_sm_types));
}

void _list_dataitem_financial_definition(pyrt::Module& m) {
    py::object validate = m.global("_validate_args");
    py::object request = get_(m, url(m, "URL_DATAITEM", "/financial"));
    py::object str = m.global("str");
    pyrt::Params params = {P("datacomponent", str, py::none()), P("search", str, py::none()),
                           P("package", str, py::none())};
    m.def(spec("_list_dataitem_financial", std::move(params), query_of_params), {validate, request});
}

// The estimate category's `datacomponent` carries no annotation, so it is never checked.
void _list_dataitem_estimate_definition(pyrt::Module& m) {
    def_category_lister(m, "_list_dataitem_estimate", "/estimate", false);
}

void _list_dataitem_market_definition(pyrt::Module& m) {
    def_category_lister(m, "_list_dataitem_market", "/market", true);
}

void _list_dataitem_precalculated_definition(pyrt::Module& m) {
    def_category_lister(m, "_list_dataitem_precalculated", "/precalculated", true);
}

void _list_dataitem_index_definition(pyrt::Module& m) {
    def_category_lister(m, "_list_dataitem_index", "/index", true);
}

}  // namespace vemto::_core::execute
