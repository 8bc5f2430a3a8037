// Analyst estimate data leaves and the estimate data item catalogue.
#include "pyrt/errors.h"
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::estimate {

namespace py = pybind11;

namespace {

// Frame slots follow the parameter order of the spec in exec: class, dataitemid, periodtype,
// periodout, currency, package. The keywords below are in another order, with package from slot 5
// ahead of currency from slot 4, so moving a parameter in the spec means renumbering the slots
// here.
py::object _estimate_builder(pyrt::Frame& f) {
    static pyrt::Name k_dataitemid("dataitemid"), k_periodtype("periodtype"), k_periodout("periodout"),
        k_package("package"), k_currency("currency");
    return pyrt::call_kw(f[0], {},
                         {{k_dataitemid, f[1]},
                          {k_periodtype, f[2]},
                          {k_periodout, f[3]},
                          {k_package, f[5]},
                          {k_currency, f[4]}});
}

}  // namespace

// The last argument of each import is the relative level: from this module, 2 reaches the _core
// package and 3 the vemto package above it. The validator has to be imported before the builder is
// defined, because it is read as a global at that point.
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
    // Validation is attached to this builder and not to the public creators, which take any
    // arguments and pass them on. The leaf class has no annotation, unlike the other parameters.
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
        // The lambda captures the pointer by value. It points to a string literal, so it stays
        // valid after the table and the loop are gone.
        const char* cls = c[1];
        m.def(spec(c[0], {pyrt::VarArgs("args"), pyrt::VarKw("kwargs")},
                   [cls](pyrt::Frame& f) {
                       static pyrt::Name k_builder("_estimate_builder");
                       // For actual(dataitemid=100, periodtype="Annual") the builder gets these
                       // two keywords plus datacomponentclass=_Actual; the defaults then supply
                       // periodout 0, currency None and package "CIQ Estimate Consensus".
                       return call_with_class(f, k_builder, cls, false);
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
        m.def(spec(l[0], {P("search", str, none), P("package", str, none)},
                   [member](pyrt::Frame& f) {
                       static pyrt::Name k_list("_list_dataitem_estimate"), k_enum("_EstimateDataComponentType");
                       // With member "ACTUAL" and search "eps", the lister is called with the
                       // ACTUAL member, "eps" and None for the package.
                       return list_items(f, k_list, k_enum, member);
                   }));
    }
}

}  // namespace vemto::_core::data::estimate
