// Financial statement data leaves and the financial data item catalogue.
#include "pyrt/errors.h"
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::financial {

namespace py = pybind11;

namespace {
PYRT_PARAMS(BuildFinancial, datacomponentclass, dataitemid, periodtype, currency, preliminary, package);

py::object _build_financial(pyrt::Frame& f) {
    using A = BuildFinancial;
    return call_with_parameters(f[A::datacomponentclass], f,
                                {A::dataitemid, A::periodtype, A::package, A::preliminary, A::currency});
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
    m.set_all({"balance_sheet", "income_statement", "cash_flow", "other", "dataitems",
               "balance_sheet_dataitems", "income_statement_dataitems", "cash_flow_dataitems",
               "other_dataitems"});

    py::object str = m.global("str"), bool_ = m.global("bool"), int_ = m.global("int");
    py::object none = py::none();
    using A = BuildFinancial;
    m.def(spec("_build_financial",
               {P(A::datacomponentclass), P(A::dataitemid, int_), P(A::periodtype, str),
                P(A::currency, str, none), P(A::preliminary, bool_, py::bool_(true)),
                P(A::package, str, py::str("CIQ Premium Financials"))},
               _build_financial),
          {m.global("_validate_args")});

    const char* const creators[][2] = {{"balance_sheet", "_BalanceSheet"},
                                       {"income_statement", "_IncomeStatement"},
                                       {"cash_flow", "_CashFlow"},
                                       {"other", "_OtherFinancial"}};
    for (auto& c : creators) {
        const char* cls = c[1];
        m.def(spec(c[0], forwarded_params(), [cls](pyrt::Frame& f) {
            return call_with_class(f, PYRT_NAME("_build_financial"), cls, false);
        }));
    }

    // nullptr: the whole category.
    const char* const listers[][2] = {{"dataitems", nullptr},
                                      {"balance_sheet_dataitems", "BALANCE_SHEET"},
                                      {"income_statement_dataitems", "INCOME_STATEMENT"},
                                      {"cash_flow_dataitems", "CASH_FLOW"},
                                      {"other_dataitems", "OTHER_FINANCIAL"}};
    for (auto& l : listers) {
        const char* member = l[1];
        m.def(spec(l[0], listing_params(m), [member](pyrt::Frame& f) {
            return list_items(f, PYRT_NAME("_list_dataitem_financial"),
                              PYRT_NAME("_FinancialDataComponentType"), member);
        }));
    }
}

}  // namespace vemto::_core::data::financial
