// Analyst estimate data leaves and the estimate data item catalogue.
#include "pyrt/errors.h"
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::estimate {

namespace py = pybind11;

namespace {
// Interned names of the globals, attributes, keywords and texts this file uses.
struct Names {
    pyrt::Name currency{"currency"}, dataitemid{"dataitemid"}, _estimate_builder{"_estimate_builder"},
        _EstimateDataComponentType{"_EstimateDataComponentType"},
        _list_dataitem_estimate{"_list_dataitem_estimate"}, package{"package"}, periodout{"periodout"},
        periodtype{"periodtype"};
};

const Names& N() {
    return pyrt::interned<Names>();
}

py::object _estimate_builder(pyrt::Frame& f) {
    return pyrt::call_kw(f[0], {},
                         {{N().dataitemid, f[1]},
                          {N().periodtype, f[2]},
                          {N().periodout, f[3]},
                          {N().package, f[5]},
                          {N().currency, f[4]}});
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
    using pyrt::spec;
    m.from_import("_common.const", {{"EstimateDataComponentType", "_EstimateDataComponentType"}}, 3);
    m.from_import("execute", {"_list_dataitem_estimate"}, 2);
    m.from_import("_vemtocomponent.datacomponent", {"_Actual", "_Consensus", "_Guidance", "_Surprise"}, 3);
    m.from_import("_utils.validate_utils", {"_validate_args"}, 3);
    py::list all;
    for (const char* n :
         {"actual", "consensus", "guidance", "surprise", "dataitems", "actual_dataitems",
          "consensus_dataitems", "guidance_dataitems", "surprise_dataitems", "other_dataitems"})
        all.append(n);
    m.set("__all__", all);

    py::object str = m.global("str"), int_ = m.global("int");
    py::object none = py::none();
    m.def(spec("_estimate_builder",
               {P("datacomponentclass"), P("dataitemid", int_), P("periodtype", str),
                P("periodout", int_, py::int_(0)), P("currency", str, none),
                P("package", str, py::str("CIQ Estimate Consensus"))},
               _estimate_builder),
          {m.global("_validate_args")});

    const char* const creators[][2] = {{"actual", "_Actual"},
                                       {"consensus", "_Consensus"},
                                       {"guidance", "_Guidance"},
                                       {"surprise", "_Surprise"}};
    for (auto& c : creators) {
        const char* cls = c[1];
        m.def(spec(c[0], {pyrt::VarArgs("args"), pyrt::VarKw("kwargs")},
                   [cls](pyrt::Frame& f) { return call_with_class(f, N()._estimate_builder, cls, false); }));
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
        m.def(spec(l[0], {P("search", str, none), P("package", str, none)}, [member](pyrt::Frame& f) {
            return list_items(f, N()._list_dataitem_estimate, N()._EstimateDataComponentType, member);
        }));
    }
}

}  // namespace vemto::_core::data::estimate
