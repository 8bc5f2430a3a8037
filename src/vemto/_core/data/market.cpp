// Market data leaves (prices, capitalisation, volume, dividends, exchange rates, short interest) and their
// catalogue.
#include "pyrt/errors.h"
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::market {

namespace py = pybind11;

namespace {
// Interned names of the globals, attributes, keywords and texts this file uses.
struct Names {
    pyrt::Name adjustment{"adjustment"}, _build_price{"_build_price"}, currency{"currency"},
        dataitemid{"dataitemid"}, _Dividend{"_Dividend"}, _ExchangeRate{"_ExchangeRate"},
        _list_dataitem_market{"_list_dataitem_market"}, _MarketCap{"_MarketCap"},
        _MarketDataComponentType{"_MarketDataComponentType"}, package{"package"},
        SHORT_INTEREST{"SHORT_INTEREST"}, _ShortInterest{"_ShortInterest"}, to_convert{"to_convert"},
        _Volume{"_Volume"};
};

const Names& N() {
    return pyrt::interned<Names>();
}

py::object _build_price(pyrt::Frame& f) {
    return pyrt::call_kw(f[0], {}, {{N().package, f[3]}, {N().adjustment, f[1]}, {N().currency, f[2]}});
}

py::object market_cap(pyrt::Frame& f) {
    return pyrt::call_kw(f.global(N()._MarketCap), {}, {{N().currency, f[0]}, {N().package, f[1]}});
}

py::object volume(pyrt::Frame& f) {
    return pyrt::call_kw(f.global(N()._Volume), {}, {{N().adjustment, f[0]}, {N().package, f[1]}});
}

py::object dividend(pyrt::Frame& f) {
    return pyrt::call_kw(f.global(N()._Dividend), {},
                         {{N().adjustment, f[0]}, {N().currency, f[1]}, {N().package, f[2]}});
}

py::object exchange_rate(pyrt::Frame& f) {
    return pyrt::call_kw(f.global(N()._ExchangeRate), {}, {{N().currency, f[0]}, {N().to_convert, f[1]}});
}

py::object short_interest(pyrt::Frame& f) {
    return pyrt::call_kw(f.global(N()._ShortInterest), {}, {{N().dataitemid, f[0]}, {N().package, f[1]}});
}

py::object dataitems(pyrt::Frame& f) {
    return pyrt::call(f.global(N()._list_dataitem_market), {py::none(), f[0], f[1]});
}

py::object short_interest_dataitems(pyrt::Frame& f) {
    py::object lister = f.global(N()._list_dataitem_market);
    return pyrt::call(lister, {f.global(N()._MarketDataComponentType).attr(N().SHORT_INTEREST), f[0], f[1]});
}

}  // namespace

void exec(pyrt::Module& m) {
    using pyrt::P;
    using pyrt::spec;
    m.from_import("_common.const", {{"MarketDataComponentType", "_MarketDataComponentType"}}, 3);
    m.from_import("execute", {"_list_dataitem_market"}, 2);
    m.from_import("_vemtocomponent.datacomponent",
                  {"_Open", "_Close", "_High", "_Low", "_Bid", "_Ask", "_VWAP", "_MarketCap", "_Volume",
                   "_Dividend", "_ExchangeRate", "_ShortInterest"},
                  3);
    m.from_import("_utils.validate_utils", {"_validate_args"}, 3);
    py::list all;
    for (const char* n : {"open", "close", "high", "low", "bid", "ask", "vwap", "market_cap", "volume",
                          "dividend", "exchange_rate", "short_interest", "dataitems"})
        all.append(n);
    m.set("__all__", all);

    py::object str = m.global("str"), bool_ = m.global("bool"), int_ = m.global("int"),
               list = m.global("list");
    py::object none = py::none();
    m.def(spec("_build_price",
               {P("datacomponentclass"), P("adjustment", bool_, py::bool_(true)), P("currency", str, none),
                P("package", str, none)},
               _build_price),
          {m.global("_validate_args")});

    const char* const prices[][2] = {{"open", "_Open"}, {"close", "_Close"}, {"high", "_High"},
                                     {"low", "_Low"},   {"ask", "_Ask"},     {"bid", "_Bid"},
                                     {"vwap", "_VWAP"}};
    for (auto& price : prices) {
        const char* cls = price[1];
        m.def(spec(price[0], {pyrt::VarArgs("args"), pyrt::VarKw("kwargs")},
                   [cls](pyrt::Frame& f) { return call_with_class(f, N()._build_price, cls, true); }));
    }

    m.def(spec("market_cap", {P("currency", str, none), P("package", str, none)}, market_cap),
          {m.global("_validate_args")});
    m.def(spec("volume", {P("adjustment", bool_, py::bool_(true)), P("package", str, none)}, volume),
          {m.global("_validate_args")});
    // `currency` of a dividend leaf is a flag, not a currency code.
    m.def(spec("dividend",
               {P("adjustment", bool_, py::bool_(true)), P("currency", bool_, none), P("package", str, none)},
               dividend),
          {m.global("_validate_args")});
    m.def(
        spec("exchange_rate", {P("currency", list), P("to_convert", bool_, py::bool_(false))}, exchange_rate),
        {m.global("_validate_args")});
    m.def(spec("short_interest", {P("dataitemid", int_), P("package", str, none)}, short_interest),
          {m.global("_validate_args")});
    m.def(spec("dataitems", {P("search", str, none), P("package", str, none)}, dataitems),
          {m.global("_validate_args")});
    m.def(spec("short_interest_dataitems", {P("search", str, none), P("package", str, none)},
               short_interest_dataitems),
          {m.global("_validate_args")});
}

}  // namespace vemto::_core::data::market
