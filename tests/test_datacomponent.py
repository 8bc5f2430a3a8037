"""The data leaf classes: their shape, construction, and the exchange-rate leaf's dates-only get_data."""
import inspect

import pandas as pd
import pytest

from vemto._common.const import (EstimateDataComponentType as E, FinancialDataComponentType as F,
                                 IndexDataComponentType as I, MarketDataComponentType as M,
                                 OtherDataComponentType as O, PrecalculatedDataComponentType as P)
from vemto._core import execute
from vemto._vemtocomponent import datacomponent as dc
from vemto._vemtocomponent.vemtocomponent import _VemtoDataComponent

LEAVES = [
    ("_Open", M.OPEN, "Open"), ("_Close", M.CLOSE, "Close"), ("_High", M.HIGH, "High"), ("_Low", M.LOW, "Low"),
    ("_Bid", M.BID, "Bid"), ("_Ask", M.ASK, "Ask"), ("_VWAP", M.VWAP, "VWAP"),
    ("_MarketCap", M.MARKETCAP, "Market Capitalization"), ("_Volume", M.VOLUME, "Volume"),
    ("_ShortInterest", M.SHORT_INTEREST, "Short Interest"), ("_Dividend", M.DIVIDEND, "Dividend"),
    ("_ExchangeRate", M.EXCHANGERATE, "Exchange Rate"), ("_BalanceSheet", F.BALANCE_SHEET, "Balance Sheet"),
    ("_IncomeStatement", F.INCOME_STATEMENT, "Income Statement"), ("_CashFlow", F.CASH_FLOW, "Cash Flow"),
    ("_OtherFinancial", F.OTHER_FINANCIAL, "Other Financial"), ("_Consensus", E.CONSENSUS, "Consensus"),
    ("_Guidance", E.GUIDANCE, "Guidance"), ("_Actual", E.ACTUAL, "Actual"), ("_Surprise", E.SURPRISE, "Surprise"),
    ("_SecurityMasterAttribute", O.SM, "SM"), ("_AFL", P.AFL, "Alpha Factor Library"),
    # Same wire names as the security-master leaf and the constant-value leaf.
    ("_IndexWeights", I.Weights, "SM"), ("_IndexShares", I.Shares, "VemtoValue"),
]
# What the metaclass adds to every class namespace besides the class body.
ADDED = {"__doc__", "__abstractmethods__", "_abc_impl"}


def test_module_binds_its_imports_then_the_24_classes_in_order():
    names = [k for k in vars(dc) if not k.startswith("__")]
    assert names == ["pd", "execute", "EstimateDataComponentType", "FinancialDataComponentType",
                     "MarketDataComponentType", "PrecalculatedDataComponentType", "IndexDataComponentType",
                     "OtherDataComponentType", "_VemtoDataComponent", "_validate_args", "_req_call"] + \
        [name for name, _, _ in LEAVES]
    assert dc.execute is execute and dc.pd is pd
    assert not hasattr(dc, "__all__")


@pytest.mark.parametrize("name,member,text", LEAVES)
def test_each_class_names_its_kind_and_nothing_else(name, member, text):
    cls = getattr(dc, name)
    assert cls.__bases__ == (_VemtoDataComponent,) and type(cls) is type(_VemtoDataComponent)
    assert (cls.__module__, cls.__qualname__, cls.__doc__) == ("vemto._vemtocomponent.datacomponent", name, None)
    assert cls._component_name is member and member == text
    assert not cls.__abstractmethods__
    body = [k for k in vars(cls) if k not in ADDED]
    assert body == ["__module__", "_component_name", "__init__"] + (["get_data"] if name == "_ExchangeRate" else [])
    init = vars(cls)["__init__"]
    assert (init.__name__, init.__qualname__, init.__doc__) == ("__init__", name + ".__init__", None)
    assert str(inspect.signature(init)) == "(self, **kwargs)"


def test_the_24_constructors_are_distinct_functions():
    assert len({id(vars(getattr(dc, name))["__init__"]) for name, _, _ in LEAVES}) == 24


@pytest.mark.parametrize("name,member,text", LEAVES)
def test_construction_posts_the_leaf_for_validation(wire, token_home, name, member, text):
    leaf = getattr(dc, name)(zeta=1, alpha=[2, 3])
    sent, = wire.calls
    assert (sent.method, sent.path, sent.raw_query) == ("POST", "/validate", "")
    assert list(sent.json().items()) == [("component_type", "datacomponent"), ("component_name", text),
                                         ("component_args", {"zeta": 1, "alpha": [2, 3]}), ("children", [])]
    assert list(sent.json()["component_args"]) == ["zeta", "alpha"]
    assert leaf._query["component_name"] is member
    assert list(leaf._query["component_args"]) == ["zeta", "alpha"]


def test_a_leaf_without_arguments_is_still_validated(wire, token_home):
    leaf = dc._Open()
    assert wire.last.json()["component_args"] == {} and leaf._query["component_args"] == {}


def twin(name, qualname, fn):
    """A Python def standing in for a method, for the interpreter's own binding texts."""
    fn.__code__ = fn.__code__.replace(co_name=name)  # the code name, which CPython up to 3.9 shows
    fn.__name__, fn.__qualname__ = name, qualname
    return fn


def test_a_positional_argument_is_refused_before_any_request(wire, token_home):
    init = twin("__init__", "_Open.__init__", lambda self, **kwargs: None)
    with pytest.raises(TypeError) as python:
        init(None, 1)
    with pytest.raises(TypeError) as e:
        dc._Open(1)
    assert str(e.value) == str(python.value)
    assert wire.calls == []


def test_a_refused_leaf_ends_the_construction(wire, token_home):
    wire.reply("POST", "/validate", {"detail": "unknown currency"}, status=422)
    with pytest.raises(SystemExit) as e:
        dc._Close(currency="XXX")
    assert "unknown currency" in str(e.value)


# --- the exchange-rate leaf's own get_data -----------------------------------------------------------------

@pytest.fixture
def rate(wire, token_home):
    leaf = dc._ExchangeRate(currency=["USD", "EUR"], to_convert=False)
    wire.calls.clear()
    return leaf


def test_exchange_rate_get_data_shape():
    fn = dc._ExchangeRate.get_data
    assert (fn.__name__, fn.__qualname__, fn.__doc__) == ("get_data", "_ExchangeRate.get_data", None)
    assert list(fn.__annotations__.items()) == [("startdate", str), ("enddate", str), ("return", pd.DataFrame)]
    assert str(inspect.signature(fn)) == "(self, startdate: str = None, enddate: str = None) -> " + \
        inspect.formatannotation(pd.DataFrame)
    assert fn is not _VemtoDataComponent.get_data


@pytest.mark.parametrize("args,kwargs,query", [
    ((), {}, [("view", "True")]),
    (("2020-01-01",), {}, [("startdate", "2020-01-01"), ("view", "True")]),
    (("2020-01-01", "2020-06-30"), {}, [("startdate", "2020-01-01"), ("enddate", "2020-06-30"), ("view", "True")]),
    ((), {"enddate": "2020-06-30", "startdate": None}, [("enddate", "2020-06-30"), ("view", "True")]),
])
def test_exchange_rate_data_is_asked_for_dates_only(rate, wire, args, kwargs, query):
    frame = {"period": ["2020-01-02"], "value": [1.1]}
    wire.table("POST", "/service/query", frame)
    result = rate.get_data(*args, **kwargs)
    sent, = wire.calls
    assert (sent.method, sent.path, sent.query) == ("POST", "/service/query", query)
    assert sent.json() == [rate._query]
    assert result["value"].tolist() == [1.1]


def test_exchange_rate_get_data_forwards_only_what_the_caller_passed(rate, monkeypatch):
    calls = []
    monkeypatch.setattr(execute, "get_data", lambda obj, **kwargs: calls.append((obj, kwargs)) or "frame")
    assert rate.get_data("2020-01-01") == "frame"
    assert rate.get_data(enddate=None) == "frame"
    assert calls == [(rate, {"startdate": "2020-01-01"}), (rate, {"enddate": None})]


@pytest.mark.parametrize("args,kwargs,exc,message", [
    ((), {"universename": "u"}, TypeError, lambda: interpreter(universename="u")),
    ((), {"shownid": ["ticker"]}, TypeError, lambda: interpreter(shownid=["ticker"])),
    (("2020-01-01", "2020-02-01", "u"), {}, TypeError, lambda: interpreter("2020-01-01", "2020-02-01", "u")),
    ((20200101,), {}, TypeError, lambda: "Type of startdate is <class 'int'> and not <class 'str'>"),
    ((), {"enddate": "2200-01-01"}, AssertionError, lambda: "Not a valid date."),
])
def test_exchange_rate_get_data_refusals_send_nothing(rate, wire, args, kwargs, exc, message):
    with pytest.raises(exc) as e:
        rate.get_data(*args, **kwargs)
    assert str(e.value) == message()
    assert wire.calls == []


def interpreter(*args, **kwargs):
    get_data = twin("get_data", "_ExchangeRate.get_data", lambda self, startdate=None, enddate=None: None)
    with pytest.raises(TypeError) as e:
        get_data(None, *args, **kwargs)
    return str(e.value)


def test_a_node_derived_from_the_rate_needs_a_universe(rate, wire):
    node = rate * 2
    assert type(node).get_data is not dc._ExchangeRate.get_data
    with pytest.raises(TypeError, match="universename"):
        node.get_data(startdate="2020-01-01")
    assert wire.calls == []
