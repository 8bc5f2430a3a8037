// Precalculated factor leaves of the alpha factor library and their catalogue.
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::precalculated {

namespace py = pybind11;

namespace {
PYRT_PARAMS(AlphaFactorLibrary, dataitemid);
PYRT_PARAMS(Search, search);

py::object alpha_factor_library(pyrt::Frame& f) {
    return call_with_parameters(f.global(PYRT_NAME("_AFL")), f, {AlphaFactorLibrary::dataitemid});
}

// Two arguments only: the listing's `package` stays at its default.
py::object dataitems(pyrt::Frame& f) {
    return pyrt::call(f.global(PYRT_NAME("_list_dataitem_precalculated")), {py::none(), f[Search::search]});
}

py::object afl_dataitems(pyrt::Frame& f) {
    py::object lister = f.global(PYRT_NAME("_list_dataitem_precalculated"));
    py::object afl = f.global(PYRT_NAME("_PrecalculatedDataComponentType")).attr(PYRT_NAME("AFL"));
    return pyrt::call(lister, {afl, f[Search::search]});
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
    m.from_import("_common.const", {{"PrecalculatedDataComponentType", "_PrecalculatedDataComponentType"}},
                  3);
    m.from_import("execute", {"_list_dataitem_precalculated"}, 2);
    m.from_import("_vemtocomponent.datacomponent", {"_AFL"}, 3);
    m.from_import("_utils.validate_utils", {"_validate_args"}, 3);
    m.set_all({"alpha_factor_library", "dataitems"});

    using pyrt::spec;
    m.def(spec("alpha_factor_library", {P(AlphaFactorLibrary::dataitemid, m.global("int"))},
               alpha_factor_library),
          {m.global("_validate_args")});
    m.def(spec("dataitems", {P(Search::search, m.global("str"), py::none())}, dataitems));
    m.def(spec("afl_dataitems", {P(Search::search, m.global("str"), py::none())}, afl_dataitems));
}

}  // namespace vemto::_core::data::precalculated
