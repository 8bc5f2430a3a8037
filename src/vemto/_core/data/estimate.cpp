// Analyst estimate data leaves and the estimate data item catalogue.
#include "pyrt/errors.h"
#include "vemto/modules.h"

namespace vemto::_core::data::estimate {

namespace py = pybind11;

namespace {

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

// `_estimate_builder(*args, **kwargs, datacomponentclass=<cls>)`: the caller's keywords first, the class
// keyword last; a caller's own `datacomponentclass` is the call machinery's duplicate error.
py::object estimate_builder_with(pyrt::Frame& f, const char* cls) {
    static pyrt::Name k_builder("_estimate_builder"), k_datacomponentclass("datacomponentclass");
    py::object callee = f.global(k_builder);
    py::tuple args = py::reinterpret_borrow<py::tuple>(f[0]);
    py::dict kwargs;
    if (PyDict_Update(kwargs.ptr(), f[1].ptr()) < 0) pyrt::throw_pending();
    pyrt::merge_keyword(kwargs, k_datacomponentclass, f.global(cls), callee);
    std::vector<py::handle> argv(args.begin(), args.end());
    return pyrt::call_vd(callee, argv, kwargs);
}

// `_list_dataitem_estimate(<member or None>, search, package)`; the member is read on every call.
py::object list_with(pyrt::Frame& f, const char* member) {
    static pyrt::Name k_list("_list_dataitem_estimate"), k_enum("_EstimateDataComponentType");
    py::object lister = f.global(k_list);
    py::object component = member ? py::object(f.global(k_enum).attr(member)) : py::none();
    return pyrt::call(lister, {component, f[0], f[1]});
}

pyrt::FunctionSpec spec(const char* name, pyrt::Params params, pyrt::Body body) {
    pyrt::FunctionSpec s;
    s.name = name;
    s.params = std::move(params);
    s.body = std::move(body);
    return s;
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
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
                   [cls](pyrt::Frame& f) { return estimate_builder_with(f, cls); }));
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
                   [member](pyrt::Frame& f) { return list_with(f, member); }));
    }
}

}  // namespace vemto::_core::data::estimate
