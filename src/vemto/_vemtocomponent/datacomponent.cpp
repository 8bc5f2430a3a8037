// The concrete data leaf classes of a query tree: each names its kind of data; the exchange-rate leaf can
// also be evaluated over dates alone.
#include "vemto/modules.h"

namespace vemto::_vemtocomponent::datacomponent {

namespace py = pybind11;

namespace {
// Interned names of the globals, attributes, keywords and texts this file uses.
struct Names {
    pyrt::Name __init__{"__init__"};
};

inline __attribute__((always_inline)) const Names& N() {
    return pyrt::interned<Names>();
}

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

// `super().__init__(**kwargs)`: the leaf adds nothing to what its base constructor does.
py::object leaf_init(pyrt::Frame& f) {
    pyrt::call_vd(f.super_().attr(N().__init__), {}, f[1]);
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

        pyrt::FunctionSpec init;
        init.name = "__init__";
        init.params = {pyrt::P("self"), pyrt::VarKw("kwargs")};
        init.body = leaf_init;
        init.forwarding_init = true;
        cls.def(std::move(init));

        if (std::string(leaf.cls) == "_ExchangeRate") {
            // Decorator expressions first, then the annotations, as a def statement evaluates them.
            py::object validate = m.global("_validate_args");
            py::object forward = m.global("_req_call")(m.global("execute"));
            py::object str = m.global("str");
            // The body is `pass`: it only fixes which arguments are accepted; the forwarder sends them on.
            pyrt::FunctionSpec spec =
                pyrt::spec("get_data", {pyrt::P("self"), pyrt::P("startdate", str, py::none()),
                                        pyrt::P("enddate", str, py::none())});
            spec.return_annotation = m.global("pd").attr("DataFrame");
            cls.def(std::move(spec), {validate, forward});
        }
        cls.build();
    }
}

}  // namespace vemto::_vemtocomponent::datacomponent
