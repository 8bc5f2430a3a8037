"""Catalogue listings: requests on the wire, the annotation checks, processed replies, and the identifier
kinds answered without a request."""
import json

import pandas as pd
import pytest

import vemto._core.execute as execute
from vemto._common.const import MarketDataComponentType, SMValueType
from helpers import assert_reply_processed


@pytest.mark.parametrize(
    "op, args, path, query",
    [
        ("list_index", (), "/indexlist", [("search", "")]),
        ("list_index", (None,), "/indexlist", []),
        ("list_index", ("S&P 500",), "/indexlist", [("search", "S&P 500")]),
        ("list_dataitem", (), "/dataitemlist", [("search", ""), ("package", "")]),
        ("list_dataitem", ("close", None), "/dataitemlist", [("search", "close")]),
        ("list_package", (), "/packagelist", []),
        ("_list_dataitem_financial", (), "/dataitemlist/financial", []),
        ("_list_dataitem_financial", ("Balance Sheet", "assets", "core"), "/dataitemlist/financial",
         [("datacomponent", "Balance Sheet"), ("search", "assets"), ("package", "core")]),
        ("_list_dataitem_estimate", (5,), "/dataitemlist/estimate", [("datacomponent", "5")]),
        ("_list_dataitem_market", (None,), "/dataitemlist/market", []),
        ("_list_dataitem_market", (MarketDataComponentType.CLOSE, ""), "/dataitemlist/market",
         [("datacomponent", MarketDataComponentType.CLOSE.value), ("search", "")]),
        ("_list_dataitem_precalculated", ("Alpha Factor Library", None, "p"), "/dataitemlist/precalculated",
         [("datacomponent", "Alpha Factor Library"), ("package", "p")]),
        ("_list_dataitem_index", ("Weights",), "/dataitemlist/index", [("datacomponent", "Weights")]),
    ],
)
def test_requests_on_the_wire(op, args, path, query, token_home, wire):
    getattr(execute, op)(*args)
    (call,) = wire.calls
    assert (call.method, call.path, call.query, call.body) == ("GET", path, query, None)
    if not query:
        assert call.raw_query == ""


def test_an_empty_search_is_sent_as_an_empty_value(token_home, wire):
    execute.list_dataitem()
    assert wire.last.raw_query == "search=&package="


@pytest.mark.parametrize(
    "op, args, name",
    [("list_index", (1,), "search"), ("list_dataitem", ("", 2), "package"),
     ("_list_dataitem_financial", (None, 3), "search"), ("_list_dataitem_market", (5,), "datacomponent"),
     ("_list_dataitem_precalculated", (b"x",), "datacomponent"), ("_list_dataitem_index", ("Weights", 1), "search")],
)
def test_annotations_are_checked_before_the_token_is_read(op, args, name, no_token_home, wire):
    with pytest.raises(TypeError, match=f"^Type of {name} is "):
        getattr(execute, op)(*args)
    assert wire.calls == []


@pytest.mark.parametrize("op", ["_list_dataitem_estimate", "_list_dataitem_market", "_list_dataitem_precalculated",
                                "_list_dataitem_index"])
def test_a_missing_datacomponent_fails_after_the_token_before_any_request(op, empty_token_home, wire):
    with pytest.raises(execute.TokenDoesNotExistError):
        getattr(execute, op)()
    (empty_token_home / "k7t2" / "token.txt").write_text("t")
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'datacomponent'"):
        getattr(execute, op)()
    assert wire.calls == []


@pytest.mark.parametrize(
    "op, args",
    [("list_index", ()), ("list_dataitem", ()), ("list_package", ()), ("_list_dataitem_financial", ()),
     ("_list_dataitem_estimate", (None,)), ("_list_dataitem_index", (None,))],
)
@pytest.mark.parametrize(
    "envelope, expected, printed",
    [
        ({"dtype": "DataFrame", "data": json.dumps({"dataitemid": {"0": 1}, "startdate": {"0": "1990-01-01"}}),
          "metadata": {"datecolumns": ["startdate"]}},
         pd.DataFrame({"dataitemid": {"0": 1}, "startdate": {"0": pd.Timestamp("1990-01-01").date()}}), ""),
        ({"dtype": "str", "data": "Nothing found.", "metadata": {}}, None, "Nothing found.\n"),
        ({"dtype": "list", "data": [], "metadata": {}}, [], ""),
    ],
)
def test_replies_are_processed(op, args, envelope, expected, printed, token_home, wire, capsys):
    assert_reply_processed(getattr(execute, op), args, envelope, expected, printed, wire, capsys)


def test_sm_types_are_the_identifier_values_without_token_or_request(no_token_home, wire):
    first, second = execute.get_sm_types(), execute.get_sm_types()
    assert first == [m.value for m in SMValueType] and len(first) == 40
    assert first[0] == "tradingitemid" and first[-1] == "fsym_entityid" and "FIGI" in first
    assert all(type(t) is str for t in first)
    first.append("changed")
    assert second == execute.get_sm_types() and first is not second
    assert wire.calls == []


@pytest.mark.parametrize("owner, name, params", [
    ("execute", "list_dataquery", ""),
    ("execute", "list_dataquery_shared", ""),
    ("execute", "list_universe", ""),
    ("execute", "list_universe_shared", ""),
    ("execute", "list_package", ""),
    ("node", "get_data", "self, universename, startdate=None, enddate=None, shownid=None"),
    ("node", "save_dataquery", "self, dataqueryname"),
    ("exchange_rate", "get_data", "self, startdate=None, enddate=None"),
])
def test_bodies_that_only_fix_the_parameters_bind_and_return_none(owner, name, params):
    import inspect

    from helpers import python_error
    from vemto._core.data import market
    from vemto._vemtocomponent.vemtocomponent import _VemtoComponent

    holder = {"execute": execute, "node": _VemtoComponent, "exchange_rate": market._ExchangeRate}[owner]
    body = inspect.unwrap(getattr(holder, name))
    fill = [None] * len([p for p in params.split(",") if p.strip() and "=" not in p])
    assert body(*fill) is None
    surplus = fill + [None] * 5
    with pytest.raises(TypeError) as raised:
        body(*surplus)
    assert str(raised.value) == python_error(params, body.__code__.co_name, body.__qualname__, *surplus)
