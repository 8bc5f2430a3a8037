// Financial statement data leaves and the financial data item catalogue.
#include "pyrt/errors.h"
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::financial {

namespace py = pybind11;

namespace {
// Interned names of the globals, attributes, keywords and texts this file uses.
struct Names {
    pyrt::Name _build_financial{"_build_financial"}, currency{"currency"}, dataitemid{"dataitemid"},
        _FinancialDataComponentType{"_FinancialDataComponentType"},
        _list_dataitem_financial{"_list_dataitem_financial"}, package{"package"}, periodtype{"periodtype"},
        preliminary{"preliminary"};
};

const Names& N() {
    return pyrt::interned<Names>();
}

py::object _build_financial(pyrt::Frame& f) {
    return pyrt::call_kw(f[0], {},
                         {{N().dataitemid, f[1]},
                          {N().periodtype, f[2]},
                          {N().package, f[5]},
                          {N().preliminary, f[4]},
                          {N().currency, f[3]}});
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
    using pyrt::spec;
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
                   [cls](pyrt::Frame& f) { return call_with_class(f, N()._build_financial, cls, false); }));
    }

    // nullptr: the whole category.
    const char* const listers[][2] = {{"dataitems", nullptr},
                                      {"balance_sheet_dataitems", "BALANCE_SHEET"},
                                      {"income_statement_dataitems", "INCOME_STATEMENT"},
                                      {"cash_flow_dataitems", "CASH_FLOW"},
                                      {"other_dataitems", "OTHER_FINANCIAL"}};
    for (auto& l : listers) {
        const char* member = l[1];
        m.def(spec(l[0], {P("search", str, none), P("package", str, none)}, [member](pyrt::Frame& f) {
            return list_items(f, N()._list_dataitem_financial, N()._FinancialDataComponentType, member);
        }));
    }
}

}  // namespace vemto::_core::data::financial
