// Precalculated factor leaves of the alpha factor library and their catalogue.
#include "vemto/modules.h"

namespace vemto::_core::data::precalculated {

namespace py = pybind11;

namespace {
// Interned names of the globals, attributes, keywords and texts this file uses.
struct Names {
    pyrt::Name _AFL{"_AFL"}, AFL{"AFL"}, dataitemid{"dataitemid"},
        _list_dataitem_precalculated{"_list_dataitem_precalculated"},
        _PrecalculatedDataComponentType{"_PrecalculatedDataComponentType"};
};

const Names& N() {
    return pyrt::interned<Names>();
}

py::object alpha_factor_library(pyrt::Frame& f) {
    return pyrt::call_kw(f.global(N()._AFL), {}, {{N().dataitemid, f[0]}});
}

// Two arguments only: the listing's `package` stays at its default.
py::object dataitems(pyrt::Frame& f) {
    return pyrt::call(f.global(N()._list_dataitem_precalculated), {py::none(), f[0]});
}

py::object afl_dataitems(pyrt::Frame& f) {
    py::object lister = f.global(N()._list_dataitem_precalculated);
    return pyrt::call(lister, {f.global(N()._PrecalculatedDataComponentType).attr(N().AFL), f[0]});
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
    m.from_import("_common.const", {{"PrecalculatedDataComponentType", "_PrecalculatedDataComponentType"}},
                  3);
    m.from_import("execute", {"_list_dataitem_precalculated"}, 2);
    m.from_import("_vemtocomponent.datacomponent", {"_AFL"}, 3);
    m.from_import("_utils.validate_utils", {"_validate_args"}, 3);
    py::list all;
    all.append("alpha_factor_library");
    all.append("dataitems");
    m.set("__all__", all);

    pyrt::FunctionSpec afl;
    afl.name = "alpha_factor_library";
    afl.params = {P("dataitemid", m.global("int"))};
    afl.body = alpha_factor_library;
    m.def(std::move(afl), {m.global("_validate_args")});

    pyrt::FunctionSpec all_items;
    all_items.name = "dataitems";
    all_items.params = {P("search", m.global("str"), py::none())};
    all_items.body = dataitems;
    m.def(std::move(all_items));

    pyrt::FunctionSpec afl_items;
    afl_items.name = "afl_dataitems";
    afl_items.params = {P("search", m.global("str"), py::none())};
    afl_items.body = afl_dataitems;
    m.def(std::move(afl_items));
}

}  // namespace vemto::_core::data::precalculated
