// Financial statement data leaves and the financial data item catalogue.
#include "pyrt/errors.h"
#include "vemto/modules.h"

namespace vemto::_core::data::financial {

namespace py = pybind11;

namespace {

py::object _build_financial(pyrt::Frame& f) {
    static pyrt::Name k_dataitemid("dataitemid"), k_periodtype("periodtype"), k_package("package"),
        k_preliminary("preliminary"), k_currency("currency");
    return pyrt::call_kw(f[0], {},
                         {{k_dataitemid, f[1]},
                          {k_periodtype, f[2]},
                          {k_package, f[5]},
                          {k_preliminary, f[4]},
                          {k_currency, f[3]}});
}

// `_build_financial(*args, **kwargs, datacomponentclass=<cls>)`: the caller's keywords first, the class
// keyword last; a caller's own `datacomponentclass` is the call machinery's duplicate error.
py::object build_financial_with(pyrt::Frame& f, const char* cls) {
    static pyrt::Name k_builder("_build_financial"), k_datacomponentclass("datacomponentclass");
    py::object callee = f.global(k_builder);
    py::tuple args = py::reinterpret_borrow<py::tuple>(f[0]);
    py::dict kwargs;
    if (PyDict_Update(kwargs.ptr(), f[1].ptr()) < 0) pyrt::throw_pending();
    pyrt::merge_keyword(kwargs, k_datacomponentclass, f.global(cls), callee);
    std::vector<py::handle> argv(args.begin(), args.end());
    return pyrt::call_vd(callee, argv, kwargs);
}

// `_list_dataitem_financial(<member or None>, search, package)`; the member is read on every call.
py::object list_with(pyrt::Frame& f, const char* member) {
    static pyrt::Name k_list("_list_dataitem_financial"), k_enum("_FinancialDataComponentType");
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
    m.from_import("_common.const", {{"FinancialDataComponentType", "_FinancialDataComponentType"}}, 3);
    m.from_import("execute", {"_list_dataitem_financial"}, 2);
    m.from_import("_vemtocomponent.datacomponent",
                  {"_BalanceSheet", "_IncomeStatement", "_CashFlow", "_OtherFinancial"}, 3);
    m.from_import("_utils.validate_utils", {"_validate_args"}, 3);
    py::list all;
    for (const char* n :
         {"balance_sheet", "income_statement", "cash_flow", "other", "dataitems", "balance_sheet_dataitems",
          "income_statement_dataitems", "cash_flow_dataitems", "other_dataitems"})
        all.append(n);
    m.set("__all__", all);

    py::object str = m.global("str"), bool_ = m.global("bool"), int_ = m.global("int");
    py::object none = py::none();
    m.def(
        spec("_build_financial",
             {P("datacomponentclass"), P("dataitemid", int_), P("periodtype", str), P("currency", str, none),
              P("preliminary", bool_, py::bool_(true)), P("package", str, py::str("CIQ Premium Financials"))},
             _build_financial),
        {m.global("_validate_args")});

    const char* const creators[][2] = {{"balance_sheet", "_BalanceSheet"},
                                       {"income_statement", "_IncomeStatement"},
                                       {"cash_flow", "_CashFlow"},
                                       {"other", "_OtherFinancial"}};
    for (auto& c : creators) {
        const char* cls = c[1];
        m.def(spec(c[0], {pyrt::VarArgs("args"), pyrt::VarKw("kwargs")},
                   [cls](pyrt::Frame& f) { return build_financial_with(f, cls); }));
    }

    // nullptr: the whole category.
    const char* const listers[][2] = {{"dataitems", nullptr},
                                      {"balance_sheet_dataitems", "BALANCE_SHEET"},
                                      {"income_statement_dataitems", "INCOME_STATEMENT"},
                                      {"cash_flow_dataitems", "CASH_FLOW"},
                                      {"other_dataitems", "OTHER_FINANCIAL"}};
    for (auto& l : listers) {
        const char* member = l[1];
        m.def(spec(l[0], {P("search", str, none), P("package", str, none)},
                   [member](pyrt::Frame& f) { return list_with(f, member); }));
    }
}

}  // namespace vemto::_core::data::financial
