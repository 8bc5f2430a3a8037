// The package's shared vocabulary: the accepted date range, the enumerations
// whose values travel to the service, the lookup tables, the operator table
// of query nodes and the name of the token folder.
#include "vemto/modules.h"

namespace vemto::_common::const_ {

namespace py = pybind11;

namespace {

using Members = std::initializer_list<std::pair<const char*, const char*>>;

// Adds a class derived from str and Enum, in that order, so a member compares equal to its plain
// text and can stand in for it, also as a dictionary key. Both bases are read as module globals,
// so Enum must be imported before the first call. Keep the values within one list distinct:
// Python's Enum makes a second name with the same value an alias of the first.
void enumeration(pyrt::Module& m, const char* name, Members members) {
    pyrt::ClassBuilder cls(m, name, {m.global("str"), m.global("Enum")});
    for (auto& mem : members) cls.set(mem.first, py::str(mem.second));
    cls.build();
}

}  // namespace

void exec(pyrt::Module& m) {
    m.import_as("pandas", "pd");
    m.from_import("enum", {"Enum"});
    m.set_all({"BEGINNING_DATE", "ACTIVE_DATE", "VemtoComponentType", "SMValueType", "FrequencyType",
               "PeriodType", "RankType", "MarketDataComponentType", "FinancialDataComponentType",
               "EstimateDataComponentType", "PrecalculatedDataComponentType", "IndexDataComponentType",
               "OtherDataComponentType", "FUNCTIONS", "PACKAGE_NAME"});
    m.set("BEGINNING_DATE", m.global("pd").attr("to_datetime")("1700-01-01"));
    m.set("ACTIVE_DATE", m.global("pd").attr("to_datetime")("2199-12-31"));

    enumeration(m, "VemtoComponentType", {{"FUNCTION_COMPONENT", "functioncomponent"}, {"DATA_COMPONENT", "datacomponent"}});
    enumeration(m, "SMValueType",
                {{"TRADING_ITEM_ID", "tradingitemid"}, {"SECURITY_ID", "securityid"}, {"COMPANY_ID", "companyid"},
                 {"TRADING_CURRENCY", "tradecurrency"}, {"MIC", "MIC"}, {"TICKER", "ticker"},
                 {"CIQ_PRIMARY", "CIQ primary"}, {"COUNTRY", "country"}, {"COMPANY_NAME", "companyname"},
                 {"GVKEY", "gvkey"}, {"GVKEYIID", "gvkeyiid"}, {"ISIN", "ISIN"}, {"SEDOL", "SEDOL"},
                 {"VALOR", "VALOR"}, {"WKN", "WKN"}, {"SHARE_CLASS_FIGI", "Share Class FIGI"}, {"CUSIP", "CUSIP"},
                 {"CINS", "CINS"}, {"BARRA_ID", "BarraID"}, {"FIFI", "FIGI"}, {"COMPOSITE_FIGI", "Composite FIGI"},
                 {"SIC", "SIC"}, {"NAICS", "NAICS"}, {"IBES_TICKER", "IBES ticker"},
                 {"COMPUSTAT_PRIMARY", "Compustat primary"}, {"GICS_SECTOR", "GICS sector"},
                 {"GICS_GROUP", "GICS group"}, {"GICS_INDUSTRY", "GICS industry"}, {"GICS_SUBIND", "GICS subind"},
                 {"LEI", "LEI"}, {"SNL_INSTITUTION_ID", "SNL Institution Id"},
                 {"MOODYS_ISSUER_NUMBER", "Moody's Issuer Number"}, {"RATINGXPRESS_ENTITY_ID", "RatingsXpress EntityId"},
                 {"MARKIT_RED_CODE", "MarkIt Red Code"}, {"FITCH_ISSUER_ID", "Fitch Issuer Id"},
                 {"CMA_ENTITY_ID", "CMA EntityID"}, {"FSYM_LISTING_ID", "fsym_listingid"},
                 {"FSYM_SECURITY_ID", "fsym_securityid"}, {"FSYM_COMPANY_ID", "fsym_companyid"},
                 {"FSYM_ENTITY_ID", "fsym_entityid"}});
    struct Freq { const char* member; const char* value; int step; };
    const Freq freqs[] = {
        {"NANOSECONDS", "N", 1}, {"MICROSECONDS", "U", 2}, {"MICROSECONDS_ALIAS", "us", 2},
        {"MILISECONDS", "L", 3}, {"MILISECONDS_ALIAS", "ms", 3}, {"SECONDS", "S", 4}, {"MINUTES", "T", 5},
        {"MINUTES_ALIAS", "min", 5}, {"HOURS", "H", 6}, {"BUSINESS_HOURS", "BH", 7}, {"CALENDAR_DAY", "D", 8},
        {"BUSINESS_DAY", "B", 9}, {"WEEKS", "W", 10}, {"MONTH_START", "MS", 11},
        {"BUSINESS_MONTH_START", "BMS", 11}, {"SEMI_MONTH_START", "SMS", 11}, {"SEMI_MONTH_END", "SM", 11},
        {"BUSINESS_MONTH_END", "BM", 11}, {"MONTH_END", "M", 11}, {"QUARTER_END", "Q", 12},
        {"QUARTER_START", "QS", 12}, {"BUSINESS_QUARTER_END", "BQ", 12}, {"BUSINESS_QUARTER_START", "BQS", 12},
        {"YEAR_START", "AS", 13}, {"YEAR_END", "A", 13},
    };
    {
        pyrt::ClassBuilder cls(m, "FrequencyType", {m.global("str"), m.global("Enum")});
        for (auto& f : freqs) cls.set(f.member, py::str(f.value));
        cls.build();
    }
    struct Pair { const char* member; const char* value; const char* mapped; };
    const Pair ranks[] = {{"STANDARD", "standard", "min"}, {"MODIFIED", "modified", "max"},
                          {"DENSE", "dense", "dense"}, {"ORDINAL", "ordinal", "first"},
                          {"FRACTIONAL", "fractional", "average"}};
    const Pair periods[] = {{"ANNUAL", "Annual", "A"}, {"A", "A", "A"},        {"SEMI_ANNUAL", "Semi-Annual", "6M"},
                            {"SA", "SA", "6M"},        {"QUARTERLY", "Quarterly", "Q"}, {"Q", "Q", "Q"},
                            {"YTD", "YTD", "Q"},       {"LTM", "LTM", "Q"}};
    {
        pyrt::ClassBuilder cls(m, "RankType", {m.global("str"), m.global("Enum")});
        for (auto& r : ranks) cls.set(r.member, py::str(r.value));
        cls.build();
    }
    {
        pyrt::ClassBuilder cls(m, "PeriodType", {m.global("str"), m.global("Enum")});
        for (auto& p : periods) cls.set(p.member, py::str(p.value));
        cls.build();
    }
    enumeration(m, "FinancialDataComponentType",
                {{"BALANCE_SHEET", "Balance Sheet"}, {"CASH_FLOW", "Cash Flow"},
                 {"INCOME_STATEMENT", "Income Statement"}, {"OTHER_FINANCIAL", "Other Financial"}});
    enumeration(m, "EstimateDataComponentType",
                {{"CONSENSUS", "Consensus"}, {"GUIDANCE", "Guidance"}, {"ACTUAL", "Actual"}, {"SURPRISE", "Surprise"}});
    enumeration(m, "MarketDataComponentType",
                {{"CLOSE", "Close"}, {"OPEN", "Open"}, {"HIGH", "High"}, {"LOW", "Low"}, {"BID", "Bid"},
                 {"ASK", "Ask"}, {"VWAP", "VWAP"}, {"MARKETCAP", "Market Capitalization"}, {"VOLUME", "Volume"},
                 {"DIVIDEND", "Dividend"}, {"EXCHANGERATE", "Exchange Rate"}, {"SHORT_INTEREST", "Short Interest"}});
    enumeration(m, "PrecalculatedDataComponentType", {{"AFL", "Alpha Factor Library"}});
    enumeration(m, "IndexDataComponentType", {{"Weights", "SM"}, {"Shares", "VemtoValue"}});
    enumeration(m, "OtherDataComponentType", {{"SM", "SM"}, {"VEMTOVALUE", "VemtoValue"}});

    py::dict frequency_type;
    for (auto& f : freqs) frequency_type[py::str(f.value)] = py::int_(f.step);
    m.set("FREQUENCY_TYPE", frequency_type);
    py::dict rank_map;
    for (auto& r : ranks) rank_map[py::str(r.value)] = py::str(r.mapped);
    m.set("RANK_MAP", rank_map);
    py::dict period2frequency;
    for (auto& p : periods) period2frequency[py::str(p.value)] = py::str(p.mapped);
    m.set("PERIOD2FREQUENCY", period2frequency);

    const char* const operators[][3] = {
        {"__add__", "+", "binary"},  {"__sub__", "-", "binary"},    {"__mul__", "*", "binary"},
        {"__truediv__", "/", "binary"}, {"__mod__", "%", "binary"}, {"__pow__", "**", "binary"},
        {"__eq__", "==", "logical"}, {"__ne__", "!=", "logical"},   {"__gt__", ">", "logical"},
        {"__ge__", ">=", "logical"}, {"__lt__", "<", "logical"},    {"__le__", "<=", "logical"},
        {"__and__", "&", "logical"}, {"__or__", "|", "logical"},    {"__xor__", "^", "logical"},
    };
    py::dict functions;
    for (auto& o : operators) {
        py::dict entry;
        entry["op"] = o[1];
        entry["type"] = o[2];
        functions[o[0]] = entry;
    }
    m.set("FUNCTIONS", functions);
    m.set("PACKAGE_NAME", py::str("k7t2"));
}

}  // namespace vemto::_common::const_
