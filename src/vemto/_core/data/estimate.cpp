// Analyst estimate data leaves and the estimate data item catalogue.
#include "pyrt/errors.h"
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::estimate {

namespace py = pybind11;

namespace {
PYRT_PARAMS(EstimateBuilder, datacomponentclass, dataitemid, periodtype, periodout, currency, package);

py::object _estimate_builder(pyrt::Frame& f) {
    using A = EstimateBuilder;
    return call_with_parameters(f[A::datacomponentclass], f,
                                {A::dataitemid, A::periodtype, A::periodout, A::package, A::currency});
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
    using pyrt::spec;
    m.from_import("_common.const", {{"EstimateDataComponentType", "_EstimateDataComponentType"}}, 3);
    m.from_import("execute", {"_list_dataitem_estimate"}, 2);
    m.from_import("_vemtocomponent.datacomponent", {"_Actual", "_Consensus", "_Guidance", "_Surprise"}, 3);
    m.from_import("_utils.validate_utils", {"_validate_args"}, 3);
    m.set_all({"actual", "consensus", "guidance", "surprise", "dataitems", "actual_dataitems",
               "consensus_dataitems", "guidance_dataitems", "surprise_dataitems", "other_dataitems"});

    py::object str = m.global("str"), int_ = m.global("int");
    py::object none = py::none();
    using A = EstimateBuilder;
    m.def(spec("_estimate_builder",
               {P(A::datacomponentclass), P(A::dataitemid, int_), P(A::periodtype, str),
                P(A::periodout, int_, py::int_(0)), P(A::currency, str, none),
                P(A::package, str, py::str("CIQ Estimate Consensus"))},
               _estimate_builder),
          {m.global("_validate_args")});

    const char* const creators[][2] = {{"actual", "_Actual"},
                                       {"consensus", "_Consensus"},
                                       {"guidance", "_Guidance"},
                                       {"surprise", "_Surprise"}};
    for (auto& c : creators) {
        const char* cls = c[1];
        m.def(spec(c[0], forwarded_params(), [cls](pyrt::Frame& f) {
            return call_with_class(f, PYRT_NAME("_estimate_builder"), cls, false);
        }));
    }

    // nullptr: the whole category. The enumeration has no kind for other estimate items, so
    // `other_dataitems` lists the whole category too.
    const char* const listers[][2] = {{"dataitems", nullptr},
                                      {"actual_dataitems", "ACTUAL"},
                                      {"consensus_dataitems", "CONSENSUS"},
                                      {"guidance_dataitems", "GUIDANCE"},
                                      {"surprise_dataitems", "SURPRISE"},
                                      {"other_dataitems", nullptr}};
    for (auto& l : listers) {
        const char* member = l[1];
        m.def(spec(l[0], listing_params(m), [member](pyrt::Frame& f) {
            return list_items(f, PYRT_NAME("_list_dataitem_estimate"),
                              PYRT_NAME("_EstimateDataComponentType"), member);
        }));
    }
}

}  // namespace vemto::_core::data::estimate
