"""The catalogue modules: creating functions and their leaves, keyword-only creators, listings, index functions."""
import inspect
import json

import pytest

from vemto._common.const import PeriodType
from vemto._core.data import estimate, financial, index, market, precalculated, securitymaster
from vemto._vemtocomponent import datacomponent as dc

MODULES = {m.__name__.rpartition(".")[2]: m for m in (market, financial, estimate, precalculated, securitymaster, index)}


# Python twins of the builders: the interpreter's own binding texts for the same parameter lists.
def _build_price(datacomponentclass, adjustment=True, currency=None, package=None): pass
def _build_financial(datacomponentclass, dataitemid, periodtype, currency=None, preliminary=True, package=None): pass
def _estimate_builder(datacomponentclass, dataitemid, periodtype, periodout=0, currency=None, package=None): pass
def exchange_rate(currency, to_convert=False): pass
def alpha_factor_library(dataitemid): pass
def weights(): pass
def dataitems(search=None): pass


def interpreter_text(twin, *args, **kwargs):
    with pytest.raises(TypeError) as e:
        twin(*args, **kwargs)
    return str(e.value)


def duplicate_keyword_text(callee):
    """What the call machinery says when `callee(**kw, datacomponentclass=...)` meets a second one."""
    def probe(*args, **kwargs): pass
    probe.__name__, probe.__qualname__, probe.__module__ = callee.__name__, callee.__qualname__, callee.__module__
    with pytest.raises(TypeError) as e:
        probe(**{"datacomponentclass": None}, datacomponentclass=None)
    return str(e.value)


def call(module, name, args, kwargs):
    return getattr(MODULES[module], name)(*args, **kwargs)


# --- statements and signatures ---------------------------------------------------------------------------

NAMESPACES = {
    "market": ["_MarketDataComponentType", "_list_dataitem_market", "_Open", "_Close", "_High", "_Low", "_Bid",
               "_Ask", "_VWAP", "_MarketCap", "_Volume", "_Dividend", "_ExchangeRate", "_ShortInterest",
               "_validate_args", "__all__", "_build_price", "open", "close", "high", "low", "ask", "bid", "vwap",
               "market_cap", "volume", "dividend", "exchange_rate", "short_interest", "dataitems",
               "short_interest_dataitems"],
    "financial": ["_FinancialDataComponentType", "_list_dataitem_financial", "_BalanceSheet", "_IncomeStatement",
                  "_CashFlow", "_OtherFinancial", "_validate_args", "__all__", "_build_financial", "balance_sheet",
                  "income_statement", "cash_flow", "other", "dataitems", "balance_sheet_dataitems",
                  "income_statement_dataitems", "cash_flow_dataitems", "other_dataitems"],
    "estimate": ["_EstimateDataComponentType", "_list_dataitem_estimate", "_Actual", "_Consensus", "_Guidance",
                 "_Surprise", "_validate_args", "__all__", "_estimate_builder", "actual", "consensus", "guidance",
                 "surprise", "dataitems", "actual_dataitems", "consensus_dataitems", "guidance_dataitems",
                 "surprise_dataitems", "other_dataitems"],
    "precalculated": ["_PrecalculatedDataComponentType", "_list_dataitem_precalculated", "_AFL", "_validate_args",
                      "__all__", "alpha_factor_library", "dataitems", "afl_dataitems"],
    "securitymaster": ["_SecurityMasterAttribute", "_validate_args", "__all__", "attribute"],
    "index": ["_list_dataitem_index", "_save_index_as_universe", "__all__", "weights", "shares", "dataitems",
              "save_as_universe"],
}

ALL = {
    "market": ["open", "close", "high", "low", "bid", "ask", "vwap", "market_cap", "volume", "dividend",
               "exchange_rate", "short_interest", "dataitems"],
    "financial": ["balance_sheet", "income_statement", "cash_flow", "other", "dataitems", "balance_sheet_dataitems",
                  "income_statement_dataitems", "cash_flow_dataitems", "other_dataitems"],
    "estimate": ["actual", "consensus", "guidance", "surprise", "dataitems", "actual_dataitems",
                 "consensus_dataitems", "guidance_dataitems", "surprise_dataitems", "other_dataitems"],
    "precalculated": ["alpha_factor_library", "dataitems"],
    "securitymaster": ["attribute"],
    "index": ["weights", "shares", "dataitems", "save_as_universe"],
}


@pytest.mark.parametrize("module", NAMESPACES)
def test_module_statements_bind_their_names_in_order(module):
    mod = MODULES[module]
    assert [k for k in vars(mod) if not k.startswith("__") or k == "__all__"] == NAMESPACES[module]
    assert mod.__all__ == ALL[module]
    ns = {}
    exec(f"from {mod.__name__} import *", ns)
    assert [k for k in ns if k != "__builtins__"] == ALL[module]


def test_imported_names_are_the_objects_of_their_home_modules():
    from vemto._common import const
    from vemto._core import execute
    from vemto._utils import validate_utils
    assert market._MarketDataComponentType is const.MarketDataComponentType
    assert estimate._EstimateDataComponentType is const.EstimateDataComponentType
    assert index._save_index_as_universe is execute._save_index_as_universe
    assert precalculated._list_dataitem_precalculated is execute._list_dataitem_precalculated
    assert financial._CashFlow is dc._CashFlow and securitymaster._validate_args is validate_utils._validate_args


STAR = "(*args, **kwargs)"
LISTING = "(search: str = None, package: str = None)"
SIGNATURES = {
    "market": {
        "_build_price": "(datacomponentclass, adjustment: bool = True, currency: str = None, package: str = None)",
        **{n: STAR for n in ("open", "close", "high", "low", "ask", "bid", "vwap")},
        "market_cap": "(currency: str = None, package: str = None)",
        "volume": "(adjustment: bool = True, package: str = None)",
        "dividend": "(adjustment: bool = True, currency: bool = None, package: str = None)",
        "exchange_rate": "(currency: list, to_convert: bool = False)",
        "short_interest": "(dataitemid: int, package: str = None)",
        "dataitems": LISTING, "short_interest_dataitems": LISTING,
    },
    "financial": {
        "_build_financial": "(datacomponentclass, dataitemid: int, periodtype: str, currency: str = None, "
                            "preliminary: bool = True, package: str = 'CIQ Premium Financials')",
        **{n: STAR for n in ("balance_sheet", "income_statement", "cash_flow", "other")},
        **{n: LISTING for n in ("dataitems", "balance_sheet_dataitems", "income_statement_dataitems",
                                "cash_flow_dataitems", "other_dataitems")},
    },
    "estimate": {
        "_estimate_builder": "(datacomponentclass, dataitemid: int, periodtype: str, periodout: int = 0, "
                             "currency: str = None, package: str = 'CIQ Estimate Consensus')",
        **{n: STAR for n in ("actual", "consensus", "guidance", "surprise")},
        **{n: LISTING for n in ("dataitems", "actual_dataitems", "consensus_dataitems", "guidance_dataitems",
                                "surprise_dataitems", "other_dataitems")},
    },
    "precalculated": {"alpha_factor_library": "(dataitemid: int)", "dataitems": "(search: str = None)",
                      "afl_dataitems": "(search: str = None)"},
    "securitymaster": {"attribute": "(attribute: str, offset: int = 0)"},
    "index": {"weights": "()", "shares": "()", "dataitems": LISTING,
              "save_as_universe": "(dataitemid: int, startdate: str = None, enddate: str = None, "
                                  "universename: str = None)"},
}
# Only these carry the validator; every other function is undecorated.
VALIDATED = {("market", n) for n in ("_build_price", "market_cap", "volume", "dividend", "exchange_rate",
                                      "short_interest", "dataitems", "short_interest_dataitems")} | {
    ("financial", "_build_financial"), ("estimate", "_estimate_builder"),
    ("precalculated", "alpha_factor_library"), ("securitymaster", "attribute")}


@pytest.mark.parametrize("module,name", [(m, n) for m, sigs in SIGNATURES.items() for n in sigs])
def test_function_signatures_and_decoration(module, name):
    fn = getattr(MODULES[module], name)
    assert str(inspect.signature(fn)) == SIGNATURES[module][name]
    assert (fn.__name__, fn.__qualname__, fn.__module__, fn.__doc__) == (name, name, MODULES[module].__name__, None)
    assert ("__wrapped__" in vars(fn)) == ((module, name) in VALIDATED)


# --- creating functions and their leaves ------------------------------------------------------------------

FIN, EST = "CIQ Premium Financials", "CIQ Estimate Consensus"
LEAVES = [
    # module, function, args, kwargs, class, component name, component_args in order
    ("market", "close", (), {}, "_Close", "Close", [("package", None), ("adjustment", True), ("currency", None)]),
    ("market", "close", (), {"currency": "USD"}, "_Close", "Close",
     [("package", None), ("adjustment", True), ("currency", "USD")]),
    ("market", "open", (), {"package": "p", "adjustment": False}, "_Open", "Open",
     [("package", "p"), ("adjustment", False), ("currency", None)]),
    ("market", "high", (), {}, "_High", "High", [("package", None), ("adjustment", True), ("currency", None)]),
    ("market", "low", (), {}, "_Low", "Low", [("package", None), ("adjustment", True), ("currency", None)]),
    ("market", "bid", (), {}, "_Bid", "Bid", [("package", None), ("adjustment", True), ("currency", None)]),
    ("market", "ask", (), {}, "_Ask", "Ask", [("package", None), ("adjustment", True), ("currency", None)]),
    ("market", "vwap", (), {}, "_VWAP", "VWAP", [("package", None), ("adjustment", True), ("currency", None)]),
    ("market", "market_cap", (None, None), {}, "_MarketCap", "Market Capitalization",
     [("currency", None), ("package", None)]),
    ("market", "market_cap", (), {"package": "p", "currency": "EUR"}, "_MarketCap", "Market Capitalization",
     [("currency", "EUR"), ("package", "p")]),
    ("market", "volume", (), {}, "_Volume", "Volume", [("adjustment", True), ("package", None)]),
    ("market", "dividend", (), {}, "_Dividend", "Dividend",
     [("adjustment", True), ("currency", None), ("package", None)]),
    ("market", "dividend", (), {"currency": True}, "_Dividend", "Dividend",
     [("adjustment", True), ("currency", True), ("package", None)]),
    ("market", "exchange_rate", (["USD", "EUR"],), {}, "_ExchangeRate", "Exchange Rate",
     [("currency", ["USD", "EUR"]), ("to_convert", False)]),
    ("market", "short_interest", (5,), {}, "_ShortInterest", "Short Interest", [("dataitemid", 5), ("package", None)]),
    ("financial", "balance_sheet", (), {"periodtype": "Annual", "dataitemid": 7}, "_BalanceSheet", "Balance Sheet",
     [("dataitemid", 7), ("periodtype", PeriodType.ANNUAL), ("package", FIN), ("preliminary", True),
      ("currency", None)]),
    ("financial", "income_statement", (), {"dataitemid": 1, "periodtype": "Q", "currency": "USD", "package": "x"},
     "_IncomeStatement", "Income Statement",
     [("dataitemid", 1), ("periodtype", PeriodType.Q), ("package", "x"), ("preliminary", True),
      ("currency", "USD")]),
    ("financial", "cash_flow", (), {"dataitemid": 1, "periodtype": "LTM", "preliminary": False}, "_CashFlow",
     "Cash Flow", [("dataitemid", 1), ("periodtype", PeriodType.LTM), ("package", FIN), ("preliminary", False),
                   ("currency", None)]),
    ("financial", "other", (), {"dataitemid": 2, "periodtype": "YTD"}, "_OtherFinancial", "Other Financial",
     [("dataitemid", 2), ("periodtype", PeriodType.YTD), ("package", FIN), ("preliminary", True),
      ("currency", None)]),
    ("estimate", "actual", (), {"dataitemid": 1, "periodtype": "Q"}, "_Actual", "Actual",
     [("dataitemid", 1), ("periodtype", PeriodType.Q), ("periodout", 0), ("package", EST), ("currency", None)]),
    ("estimate", "consensus", (), {"currency": "JPY", "periodout": 2, "periodtype": "A", "dataitemid": 3},
     "_Consensus", "Consensus",
     [("dataitemid", 3), ("periodtype", PeriodType.A), ("periodout", 2), ("package", EST), ("currency", "JPY")]),
    ("estimate", "guidance", (), {"dataitemid": 1, "periodtype": "SA"}, "_Guidance", "Guidance",
     [("dataitemid", 1), ("periodtype", PeriodType.SA), ("periodout", 0), ("package", EST), ("currency", None)]),
    ("estimate", "surprise", (), {"dataitemid": 1, "periodtype": "Semi-Annual"}, "_Surprise", "Surprise",
     [("dataitemid", 1), ("periodtype", PeriodType.SEMI_ANNUAL), ("periodout", 0), ("package", EST),
      ("currency", None)]),
    ("precalculated", "alpha_factor_library", (2,), {}, "_AFL", "Alpha Factor Library", [("dataitemid", 2)]),
    ("securitymaster", "attribute", ("ticker",), {}, "_SecurityMasterAttribute", "SM",
     [("attribute", "ticker"), ("offset", 0)]),
    ("securitymaster", "attribute", (), {"offset": -1, "attribute": "country"}, "_SecurityMasterAttribute", "SM",
     [("attribute", "country"), ("offset", -1)]),
]


@pytest.mark.parametrize("module,name,args,kwargs,cls,component,expected", LEAVES)
def test_creating_functions_build_and_validate_their_leaf(wire, token_home, module, name, args, kwargs, cls,
                                                          component, expected):
    leaf = call(module, name, args, kwargs)
    assert type(leaf) is getattr(dc, cls)
    assert list(leaf._query["component_args"].items()) == expected
    sent, = wire.calls
    assert (sent.method, sent.path, sent.raw_query) == ("POST", "/validate", "")
    body = sent.json()
    assert body["component_name"] == component
    # Enumeration members travel as their value texts, in the builder's key order.
    assert list(body["component_args"].items()) == [(k, json.loads(json.dumps(v))) for k, v in expected]


def test_the_builders_themselves_take_positional_arguments(wire, token_home):
    leaf = financial._build_financial(dc._CashFlow, 4, "Quarterly", None, False)
    assert list(leaf._query["component_args"].items()) == [
        ("dataitemid", 4), ("periodtype", PeriodType.QUARTERLY), ("package", FIN), ("preliminary", False),
        ("currency", None)]
    leaf = market._build_price(dc._Bid, False, "USD")
    assert list(leaf._query["component_args"].items()) == [("package", None), ("adjustment", False),
                                                          ("currency", "USD")]


# --- refused calls: no leaf, no request --------------------------------------------------------------------

def validator_type(name, got, want):
    return f"Type of {name} is {got} and not {want}"


REFUSALS = [
    # module, function, args, kwargs, exception, message (a callable computing it from the module)
    ("market", "open", (True,), {}, TypeError,
     lambda m: interpreter_text(_build_price, True, datacomponentclass=0)),
    ("market", "open", ("yes",), {}, TypeError, lambda m: validator_type("adjustment", str, bool)),
    ("market", "high", (True, "USD"), {}, TypeError,
     lambda m: interpreter_text(_build_price, True, "USD", datacomponentclass=0)),
    ("market", "low", (True, None, None, None, None), {}, TypeError,
     lambda m: interpreter_text(_build_price, True, None, None, None, None, datacomponentclass=0)),
    ("market", "high", (), {"datacomponentclass": dc._Low}, TypeError,
     lambda m: duplicate_keyword_text(m._build_price)),
    ("market", "ask", (), {"colour": "red"}, TypeError,
     lambda m: interpreter_text(_build_price, colour="red", datacomponentclass=0)),
    ("market", "vwap", (), {"currency": 3}, TypeError, lambda m: validator_type("currency", int, str)),
    ("market", "dividend", (), {"currency": "USD"}, TypeError, lambda m: validator_type("currency", str, bool)),
    ("market", "exchange_rate", ("USD",), {}, TypeError, lambda m: validator_type("currency", str, list)),
    ("market", "exchange_rate", (), {}, TypeError, lambda m: interpreter_text(exchange_rate)),
    ("market", "short_interest", ("5",), {}, TypeError, lambda m: validator_type("dataitemid", str, int)),
    ("financial", "cash_flow", ("x",), {}, TypeError, lambda m: validator_type("dataitemid", str, int)),
    ("estimate", "guidance", (1,), {"periodtype": "Q"}, TypeError,
     lambda m: interpreter_text(_estimate_builder, 1, periodtype="Q", datacomponentclass=0)),
    # The validator writes the converted periodtype back at its place in the builder's full signature,
    # the third, which two positional values do not reach.
    ("estimate", "consensus", (1, "Q"), {}, IndexError, lambda m: "list assignment index out of range"),
    ("estimate", "consensus", (1, "Q", 0), {}, TypeError,
     lambda m: interpreter_text(_estimate_builder, 1, "Q", 0, datacomponentclass=0)),
    ("financial", "income_statement", (1, "Q", None, None, None, None, None), {}, TypeError,
     lambda m: interpreter_text(_build_financial, 1, "Q", None, None, None, None, None, datacomponentclass=0)),
    ("financial", "balance_sheet", (), {"dataitemid": 1, "periodtype": "A", "datacomponentclass": None}, TypeError,
     lambda m: duplicate_keyword_text(m._build_financial)),
    ("estimate", "actual", (), {"dataitemid": 1, "periodtype": "Q", "datacomponentclass": dc._Actual}, TypeError,
     lambda m: duplicate_keyword_text(m._estimate_builder)),
    ("estimate", "actual", (), {"periodtype": "Q"}, TypeError,
     lambda m: interpreter_text(_estimate_builder, periodtype="Q", datacomponentclass=0)),
    ("financial", "other", (), {"dataitemid": 1}, TypeError,
     lambda m: interpreter_text(_build_financial, dataitemid=1, datacomponentclass=0)),
    ("financial", "other", (), {"dataitemid": 1, "periodtype": "Q", "colour": 1}, TypeError,
     lambda m: interpreter_text(_build_financial, dataitemid=1, periodtype="Q", colour=1, datacomponentclass=0)),
    ("estimate", "surprise", (), {"dataitemid": 1, "periodtype": "Weekly"}, ValueError,
     lambda m: "'Weekly' is not a valid PeriodType"),
    ("estimate", "actual", (), {"dataitemid": 1, "periodtype": 4}, TypeError,
     lambda m: validator_type("periodtype", int, str)),
    ("estimate", "guidance", (), {"dataitemid": 1, "periodtype": "Q", "periodout": "1"}, TypeError,
     lambda m: validator_type("periodout", str, int)),
    ("financial", "balance_sheet", (), {"dataitemid": 1, "periodtype": "Q", "preliminary": "no"}, TypeError,
     lambda m: validator_type("preliminary", str, bool)),
    ("precalculated", "alpha_factor_library", (), {}, TypeError, lambda m: interpreter_text(alpha_factor_library)),
    ("precalculated", "alpha_factor_library", ("2",), {}, TypeError, lambda m: validator_type("dataitemid", str, int)),
    ("securitymaster", "attribute", (3,), {}, TypeError, lambda m: validator_type("attribute", int, str)),
    ("securitymaster", "attribute", ("ticker", "1"), {}, TypeError, lambda m: validator_type("offset", str, int)),
    ("index", "weights", (1,), {}, TypeError, lambda m: interpreter_text(weights, 1)),
    ("precalculated", "dataitems", (), {"package": "p"}, TypeError, lambda m: interpreter_text(dataitems, package="p")),
]


@pytest.mark.parametrize("module,name,args,kwargs,exc,message", REFUSALS)
def test_refused_calls_raise_and_send_nothing(wire, token_home, module, name, args, kwargs, exc, message):
    with pytest.raises(exc) as e:
        call(module, name, args, kwargs)
    assert type(e.value) is exc
    assert str(e.value) == message(MODULES[module])
    assert wire.calls == []


# --- what reaches the builder, looked up when the function runs --------------------------------------------

def recording(calls):
    def builder(*args, **kwargs):
        calls.append((args, list(kwargs.items())))
        return "built"
    return builder


def test_price_wrappers_put_the_class_keyword_ahead_of_the_callers(monkeypatch):
    calls = []
    monkeypatch.setattr(market, "_build_price", recording(calls))
    monkeypatch.setattr(market, "_High", "high class")
    assert market.high(1, currency="USD", package="p") == "built"
    assert calls == [((1,), [("datacomponentclass", "high class"), ("currency", "USD"), ("package", "p")])]


@pytest.mark.parametrize("module,builder,creator,cls",
                         [("financial", "_build_financial", "other", "_OtherFinancial"),
                          ("estimate", "_estimate_builder", "surprise", "_Surprise")])
def test_creators_put_the_class_keyword_after_the_callers(monkeypatch, module, builder, creator, cls):
    calls = []
    mod = MODULES[module]
    monkeypatch.setattr(mod, builder, recording(calls))
    monkeypatch.setattr(mod, cls, "replaced class")
    assert getattr(mod, creator)(1, periodtype="Q", dataitemid=2) == "built"
    assert calls == [((1,), [("periodtype", "Q"), ("dataitemid", 2), ("datacomponentclass", "replaced class")])]


@pytest.mark.parametrize("module,builder,creator",
                         [("market", "_build_price", "close"), ("financial", "_build_financial", "cash_flow")])
def test_the_duplicate_keyword_error_names_whatever_callee_is_bound(monkeypatch, module, builder, creator):
    calls = []
    replacement = recording(calls)
    monkeypatch.setattr(MODULES[module], builder, replacement)
    with pytest.raises(TypeError) as e:
        getattr(MODULES[module], creator)(datacomponentclass=1)
    assert str(e.value) == duplicate_keyword_text(replacement)
    assert calls == []


def test_creating_functions_call_the_class_bound_now(monkeypatch):
    made = []

    class Fake:
        def __init__(self, **kwargs):
            made.append(list(kwargs))

    monkeypatch.setattr(market, "_MarketCap", Fake)
    monkeypatch.setattr(precalculated, "_AFL", Fake)
    monkeypatch.setattr(securitymaster, "_SecurityMasterAttribute", Fake)
    assert isinstance(market.market_cap(), Fake)
    assert isinstance(precalculated.alpha_factor_library(1), Fake)
    assert isinstance(securitymaster.attribute("ticker"), Fake)
    assert made == [["currency", "package"], ["dataitemid"], ["attribute", "offset"]]


# --- listings ---------------------------------------------------------------------------------------------

LISTINGS = [
    # module, function, args, kwargs, path, query pairs on the wire
    ("market", "dataitems", (), {}, "/dataitemlist/market", []),
    ("market", "dataitems", ("oil", "pkg"), {}, "/dataitemlist/market", [("search", "oil"), ("package", "pkg")]),
    ("market", "short_interest_dataitems", (), {}, "/dataitemlist/market", [("datacomponent", "Short Interest")]),
    ("market", "short_interest_dataitems", (), {"package": "p"}, "/dataitemlist/market",
     [("datacomponent", "Short Interest"), ("package", "p")]),
    ("financial", "dataitems", (), {}, "/dataitemlist/financial", []),
    ("financial", "balance_sheet_dataitems", ("cash",), {}, "/dataitemlist/financial",
     [("datacomponent", "Balance Sheet"), ("search", "cash")]),
    ("financial", "income_statement_dataitems", (), {}, "/dataitemlist/financial",
     [("datacomponent", "Income Statement")]),
    ("financial", "cash_flow_dataitems", (None, "p"), {}, "/dataitemlist/financial",
     [("datacomponent", "Cash Flow"), ("package", "p")]),
    ("financial", "other_dataitems", (), {}, "/dataitemlist/financial", [("datacomponent", "Other Financial")]),
    ("estimate", "dataitems", (), {"search": "eps"}, "/dataitemlist/estimate", [("search", "eps")]),
    ("estimate", "actual_dataitems", (), {}, "/dataitemlist/estimate", [("datacomponent", "Actual")]),
    ("estimate", "consensus_dataitems", (), {}, "/dataitemlist/estimate", [("datacomponent", "Consensus")]),
    ("estimate", "guidance_dataitems", (), {}, "/dataitemlist/estimate", [("datacomponent", "Guidance")]),
    ("estimate", "surprise_dataitems", ("x", "y"), {}, "/dataitemlist/estimate",
     [("datacomponent", "Surprise"), ("search", "x"), ("package", "y")]),
    # No estimate kind stands for "other": the whole estimate category is listed.
    ("estimate", "other_dataitems", ("rev",), {}, "/dataitemlist/estimate", [("search", "rev")]),
    ("precalculated", "dataitems", (), {}, "/dataitemlist/precalculated", []),
    ("precalculated", "afl_dataitems", ("mom",), {}, "/dataitemlist/precalculated",
     [("datacomponent", "Alpha Factor Library"), ("search", "mom")]),
]


@pytest.mark.parametrize("module,name,args,kwargs,path,query", LISTINGS)
def test_listing_functions_ask_their_category(wire, token_home, module, name, args, kwargs, path, query):
    frame = {"dataitemid": [1, 2], "dataitemname": ["a", "b"]}
    wire.table("GET", path, frame)
    result = call(module, name, args, kwargs)
    sent, = wire.calls
    assert (sent.method, sent.path, sent.query) == ("GET", path, query)
    assert result.to_dict("list") == frame


@pytest.mark.parametrize("module,name", [("market", "dataitems"), ("financial", "cash_flow_dataitems"),
                                         ("estimate", "other_dataitems"), ("index", "dataitems")])
def test_listing_arguments_are_type_checked_before_any_request(wire, token_home, module, name):
    with pytest.raises(TypeError) as e:
        call(module, name, (3,), {})
    assert str(e.value) == validator_type("search", int, str)
    assert wire.calls == []


INDEX_ITEMS = {"dataitemid": [10, 11], "datacomponent": ["Index", "Index"], "dataitemname": ["S&P", "FTSE"],
               "dataitemdescription": ["large", "uk"], "package": ["p", "q"]}


def test_index_dataitems_drops_the_two_descriptive_columns(wire, token_home, monkeypatch):
    wire.table("GET", "/dataitemlist/index", INDEX_ITEMS)
    listed = []
    real = index._list_dataitem_index
    monkeypatch.setattr(index, "_list_dataitem_index", lambda *args: listed.append(real(*args)) or listed[-1])
    result = index.dataitems(package="p")
    assert (wire.last.path, wire.last.query) == ("/dataitemlist/index", [("package", "p")])
    assert list(result.columns) == ["dataitemid", "dataitemname", "package"]
    assert result["dataitemname"].tolist() == ["S&P", "FTSE"]
    # A new frame: the listing's own result keeps its columns.
    assert list(listed[0].columns) == list(INDEX_ITEMS)


def test_index_dataitems_without_a_table(wire, token_home, capsys):
    wire.table("GET", "/dataitemlist/index", {"dataitemid": [1], "dataitemname": ["x"]})
    with pytest.raises(KeyError):
        index.dataitems()
    wire.reply("GET", "/dataitemlist/index", {"dtype": "str", "data": "nothing listed", "metadata": {}})
    with pytest.raises(AttributeError, match="drop"):
        index.dataitems()
    assert "nothing listed" in capsys.readouterr().out


# --- index: weights, shares, save_as_universe --------------------------------------------------------------

@pytest.mark.parametrize("name", ["weights", "shares"])
def test_index_weights_and_shares_do_nothing(wire, token_home, name):
    assert getattr(index, name)() is None
    assert wire.calls == []


def test_save_as_universe_forwards_its_four_values_by_position(monkeypatch):
    calls = []
    monkeypatch.setattr(index, "_save_index_as_universe", lambda *a, **k: calls.append((a, k)) or "saved")
    assert index.save_as_universe(5) == "saved"
    assert index.save_as_universe(6, enddate="2021-01-01", universename="u", startdate="2020-01-01") == "saved"
    assert calls == [((5, None, None, None), {}), ((6, "2020-01-01", "2021-01-01", "u"), {})]


def test_save_as_universe_on_the_wire(wire, token_home):
    index.save_as_universe(5, "2020-01-01", universename="Top 10")
    sent, = wire.calls
    assert (sent.method, sent.path, sent.query, sent.body) == (
        "POST", "/universe/save_index_as_universe",
        [("dataitemid", "5"), ("startdate", "2020-01-01"), ("universename", "Top 10")], None)


@pytest.mark.parametrize("args,exc,message", [
    ((5, "1600-01-01"), AssertionError, "Not a valid date."),
    (("5",), TypeError, "Type of dataitemid is <class 'str'> and not <class 'int'>"),
    ((5, None, None, "top_10"), TypeError, "universename not to include special characters"),
])
def test_save_as_universe_is_checked_by_the_service_client(wire, token_home, args, exc, message):
    with pytest.raises(exc) as e:
        index.save_as_universe(*args)
    assert str(e.value) == message
    assert wire.calls == []
