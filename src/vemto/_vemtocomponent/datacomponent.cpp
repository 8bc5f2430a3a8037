// The concrete data leaf classes of a query tree: each names its kind of data; the exchange-rate leaf can
// also be evaluated over dates alone.
#include "vemto/modules.h"

namespace vemto::_vemtocomponent::datacomponent {

namespace py = pybind11;

namespace {

// Class name, the enumeration that holds its component name, and the member.
struct Leaf {
    const char* cls;
    const char* enumeration;
    const char* member;
};

const Leaf kLeaves[] = {
    {"_Open", "MarketDataComponentType", "OPEN"},
    {"_Close", "MarketDataComponentType", "CLOSE"},
    {"_High", "MarketDataComponentType", "HIGH"},
    {"_Low", "MarketDataComponentType", "LOW"},
    {"_Bid", "MarketDataComponentType", "BID"},
    {"_Ask", "MarketDataComponentType", "ASK"},
    {"_VWAP", "MarketDataComponentType", "VWAP"},
    {"_MarketCap", "MarketDataComponentType", "MARKETCAP"},
    {"_Volume", "MarketDataComponentType", "VOLUME"},
    {"_ShortInterest", "MarketDataComponentType", "SHORT_INTEREST"},
    {"_Dividend", "MarketDataComponentType", "DIVIDEND"},
    {"_ExchangeRate", "MarketDataComponentType", "EXCHANGERATE"},
    {"_BalanceSheet", "FinancialDataComponentType", "BALANCE_SHEET"},
    {"_IncomeStatement", "FinancialDataComponentType", "INCOME_STATEMENT"},
    {"_CashFlow", "FinancialDataComponentType", "CASH_FLOW"},
    {"_OtherFinancial", "FinancialDataComponentType", "OTHER_FINANCIAL"},
    {"_Consensus", "EstimateDataComponentType", "CONSENSUS"},
    {"_Guidance", "EstimateDataComponentType", "GUIDANCE"},
    {"_Actual", "EstimateDataComponentType", "ACTUAL"},
    {"_Surprise", "EstimateDataComponentType", "SURPRISE"},
    {"_SecurityMasterAttribute", "OtherDataComponentType", "SM"},
    {"_AFL", "PrecalculatedDataComponentType", "AFL"},
    {"_IndexWeights", "IndexDataComponentType", "Weights"},
    {"_IndexShares", "IndexDataComponentType", "Shares"},
};

PYRT_PARAMS(Init, self, kwargs);

// `super().__init__(**kwargs)`: the leaf adds nothing to what its base constructor does.
py::object leaf_init(pyrt::Frame& f) {
    pyrt::call_vd(f.super_().attr(PYRT_NAME("__init__")), {}, f[Init::kwargs]);
    return py::none();
}

}  // namespace

void exec(pyrt::Module& m) {
    m.import_as("pandas", "pd");
    m.from_import("_core", {"execute"}, 2);
    m.from_import("_common.const",
                  {"EstimateDataComponentType", "FinancialDataComponentType", "MarketDataComponentType",
                   "PrecalculatedDataComponentType", "IndexDataComponentType", "OtherDataComponentType"},
                  2);
    m.from_import("vemtocomponent", {"_VemtoDataComponent"}, 1);
    m.from_import("_utils", {"_validate_args", "_req_call"}, 2);

    for (const Leaf& leaf : kLeaves) {
        pyrt::ClassBuilder cls(m, leaf.cls, {m.global("_VemtoDataComponent")});
        cls.set("_component_name", m.global(leaf.enumeration).attr(leaf.member));

        cls.def(
            pyrt::spec("__init__", {pyrt::P(Init::self), pyrt::VarKw(Init::kwargs)}, leaf_init).forwarding());

        if (std::string(leaf.cls) == "_ExchangeRate") {
            // Decorator expressions first, then the annotations, as a def statement evaluates them.
            py::object validate = m.global("_validate_args");
            py::object forward = m.global("_req_call")(m.global("execute"));
            py::object str = m.global("str");
            // The body is `pass`: it only fixes which arguments are accepted; the forwarder sends them on.
            cls.def(pyrt::spec("get_data", {pyrt::P("self"), pyrt::P("startdate", str, py::none()),
                                            pyrt::P("enddate", str, py::none())})
                        .returning(m.global("pd").attr("DataFrame")),
                    {validate, forward});
        }
        cls.build();
    }
}

}  // namespace vemto::_vemtocomponent::datacomponent
