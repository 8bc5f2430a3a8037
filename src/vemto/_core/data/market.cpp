// Market data leaves (prices, capitalisation, volume, dividends, exchange rates, short interest) and their
// catalogue.
#include "pyrt/errors.h"
#include "vemto/_core/data/creators.h"
#include "vemto/modules.h"

namespace vemto::_core::data::market {

namespace py = pybind11;

namespace {

// Slot 0 is the leaf class to call, followed by adjustment, currency and package in slots 1 to 3.
// Keywords tie each value to the constructor's parameter by name, so the order in which they are
// written here carries no meaning.
py::object _build_price(pyrt::Frame& f) {
    static pyrt::Name k_package("package"), k_adjustment("adjustment"), k_currency("currency");
    return pyrt::call_kw(f[0], {}, {{k_package, f[3]}, {k_adjustment, f[1]}, {k_currency, f[2]}});
}

// This leaf has a fixed class, so it is called directly without a shared builder. The class is
// looked up as a module global on each call, which means a replaced global takes effect at the
// next call.
py::object market_cap(pyrt::Frame& f) {
    static pyrt::Name k_cls("_MarketCap"), k_currency("currency"), k_package("package");
    return pyrt::call_kw(f.global(k_cls), {}, {{k_currency, f[0]}, {k_package, f[1]}});
}

py::object volume(pyrt::Frame& f) {
    static pyrt::Name k_cls("_Volume"), k_adjustment("adjustment"), k_package("package");
    return pyrt::call_kw(f.global(k_cls), {}, {{k_adjustment, f[0]}, {k_package, f[1]}});
}

// Slot 1 goes through as the currency keyword just as it was given; None, its default, is passed
// explicitly and not left out.
py::object dividend(pyrt::Frame& f) {
    static pyrt::Name k_cls("_Dividend"), k_adjustment("adjustment"), k_currency("currency"),
        k_package("package");
    return pyrt::call_kw(f.global(k_cls), {}, {{k_adjustment, f[0]}, {k_currency, f[1]}, {k_package, f[2]}});
}

py::object exchange_rate(pyrt::Frame& f) {
    static pyrt::Name k_cls("_ExchangeRate"), k_currency("currency"), k_to_convert("to_convert");
    return pyrt::call_kw(f.global(k_cls), {}, {{k_currency, f[0]}, {k_to_convert, f[1]}});
}

// The item id has no default in the spec, so unlike the other market leaves built here without a
// price class, this one needs to be told which data item it stands for.
py::object short_interest(pyrt::Frame& f) {
    static pyrt::Name k_cls("_ShortInterest"), k_dataitemid("dataitemid"), k_package("package");
    return pyrt::call_kw(f.global(k_cls), {}, {{k_dataitemid, f[0]}, {k_package, f[1]}});
}

// None as the first argument asks for no particular component, so the listing covers the whole
// market category; search and package come from slots 0 and 1.
py::object dataitems(pyrt::Frame& f) {
    static pyrt::Name k_list("_list_dataitem_market");
    return pyrt::call(f.global(k_list), {py::none(), f[0], f[1]});
}

py::object short_interest_dataitems(pyrt::Frame& f) {
    static pyrt::Name k_list("_list_dataitem_market"), k_enum("_MarketDataComponentType"),
        k_member("SHORT_INTEREST");
    // The lister is held in a local so that its lookup happens before that of the enumeration,
    // whichever order the compiler picks for call arguments.
    py::object lister = f.global(k_list);
    return pyrt::call(lister, {f.global(k_enum).attr(k_member), f[0], f[1]});
}

}  // namespace

// The imports must precede the definitions, since the validator is read when each decorated
// function is created. The leaf classes are looked up later, when a creator runs, but are imported
// here so that a missing one shows up at load.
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
    // A star import follows this list; short_interest_dataitems is not in it and is reached
    // through the module.
    m.set("__all__", all);

    py::object str = m.global("str"), bool_ = m.global("bool"), int_ = m.global("int"),
               list = m.global("list");
    py::object none = py::none();
    // The seven price leaves share this one signature and its validation. Adjustment defaults to
    // True, while currency and package default to None.
    m.def(spec("_build_price",
               {P("datacomponentclass"), P("adjustment", bool_, py::bool_(true)), P("currency", str, none),
                P("package", str, none)},
               _build_price),
          {m.global("_validate_args")});

    const char* const prices[][2] = {{"open", "_Open"}, {"close", "_Close"}, {"high", "_High"},
                                     {"low", "_Low"},   {"ask", "_Ask"},     {"bid", "_Bid"},
                                     {"vwap", "_VWAP"}};
    // The public name open hides Python's built-in open among this module's globals, so code
    // running in this module that wants the built-in must fetch it from builtins.
    for (auto& price : prices) {
        const char* cls = price[1];
        m.def(spec(price[0], {pyrt::VarArgs("args"), pyrt::VarKw("kwargs")},
                   [cls](pyrt::Frame& f) {
                       static pyrt::Name k_builder("_build_price");
                       // Here the class keyword is stored first and the caller's keywords are
                       // merged after it. close(currency="USD") therefore reaches the builder with
                       // datacomponentclass=_Close, then currency, and adjustment stays True by
                       // default.
                       return call_with_class(f, k_builder, cls, true);
                   }));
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
    // The currency argument is required and annotated as a list, in contrast to the single text
    // value that market_cap takes under the same name.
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
