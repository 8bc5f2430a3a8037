// Market data leaves (prices, capitalisation, volume, dividends, exchange rates, short interest) and their
// catalogue.
#include "pyrt/errors.h"
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::market {

namespace py = pybind11;

namespace {
PYRT_PARAMS(BuildPrice, datacomponentclass, adjustment, currency, package);
PYRT_PARAMS(MarketCap, currency, package);
PYRT_PARAMS(Volume, adjustment, package);
PYRT_PARAMS(Dividend, adjustment, currency, package);
PYRT_PARAMS(ExchangeRate, currency, to_convert);
PYRT_PARAMS(ShortInterest, dataitemid, package);

py::object _build_price(pyrt::Frame& f) {
    using A = BuildPrice;
    return call_with_parameters(f[A::datacomponentclass], f, {A::package, A::adjustment, A::currency});
}

py::object market_cap(pyrt::Frame& f) {
    return call_with_parameters(f.global(PYRT_NAME("_MarketCap")), f,
                                {MarketCap::currency, MarketCap::package});
}

py::object volume(pyrt::Frame& f) {
    return call_with_parameters(f.global(PYRT_NAME("_Volume")), f, {Volume::adjustment, Volume::package});
}

py::object dividend(pyrt::Frame& f) {
    using A = Dividend;
    return call_with_parameters(f.global(PYRT_NAME("_Dividend")), f,
                                {A::adjustment, A::currency, A::package});
}

py::object exchange_rate(pyrt::Frame& f) {
    using A = ExchangeRate;
    return call_with_parameters(f.global(PYRT_NAME("_ExchangeRate")), f, {A::currency, A::to_convert});
}

py::object short_interest(pyrt::Frame& f) {
    using A = ShortInterest;
    return call_with_parameters(f.global(PYRT_NAME("_ShortInterest")), f, {A::dataitemid, A::package});
}

py::object dataitems(pyrt::Frame& f) {
    return pyrt::call(f.global(PYRT_NAME("_list_dataitem_market")),
                      {py::none(), f[Listing::search], f[Listing::package]});
}

py::object short_interest_dataitems(pyrt::Frame& f) {
    py::object lister = f.global(PYRT_NAME("_list_dataitem_market"));
    py::object kind = f.global(PYRT_NAME("_MarketDataComponentType")).attr(PYRT_NAME("SHORT_INTEREST"));
    return pyrt::call(lister, {kind, f[Listing::search], f[Listing::package]});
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
    m.set_all({"open", "close", "high", "low", "bid", "ask", "vwap", "market_cap", "volume", "dividend",
               "exchange_rate", "short_interest", "dataitems"});

    py::object str = m.global("str"), bool_ = m.global("bool"), int_ = m.global("int"),
               list = m.global("list");
    py::object none = py::none();
    py::object validate = m.global("_validate_args");
    m.def(spec("_build_price",
               {P(BuildPrice::datacomponentclass), P(BuildPrice::adjustment, bool_, py::bool_(true)),
                P(BuildPrice::currency, str, none), P(BuildPrice::package, str, none)},
               _build_price),
          {validate});

    const char* const prices[][2] = {{"open", "_Open"}, {"close", "_Close"}, {"high", "_High"},
                                     {"low", "_Low"},   {"ask", "_Ask"},     {"bid", "_Bid"},
                                     {"vwap", "_VWAP"}};
    for (auto& price : prices) {
        const char* cls = price[1];
        m.def(spec(price[0], forwarded_params(), [cls](pyrt::Frame& f) {
            return call_with_class(f, PYRT_NAME("_build_price"), cls, true);
        }));
    }

    m.def(
        spec("market_cap", {P(MarketCap::currency, str, none), P(MarketCap::package, str, none)}, market_cap),
        {validate});
    m.def(spec("volume", {P(Volume::adjustment, bool_, py::bool_(true)), P(Volume::package, str, none)},
               volume),
          {validate});
    // `currency` of a dividend leaf is a flag, not a currency code.
    m.def(spec("dividend",
               {P(Dividend::adjustment, bool_, py::bool_(true)), P(Dividend::currency, bool_, none),
                P(Dividend::package, str, none)},
               dividend),
          {validate});
    m.def(spec("exchange_rate",
               {P(ExchangeRate::currency, list), P(ExchangeRate::to_convert, bool_, py::bool_(false))},
               exchange_rate),
          {validate});
    m.def(spec("short_interest", {P(ShortInterest::dataitemid, int_), P(ShortInterest::package, str, none)},
               short_interest),
          {validate});
    m.def(spec("dataitems", listing_params(m), dataitems), {validate});
    m.def(spec("short_interest_dataitems", listing_params(m), short_interest_dataitems), {validate});
}

}  // namespace vemto::_core::data::market
