"""Universes: requests on the wire, the validator's rules on their arguments, and processed replies."""
import json

import pandas as pd
import pytest

import vemto._core.execute as execute
from vemto._common.const import SMValueType
from helpers import assert_reply_processed


@pytest.mark.parametrize(
    "op, args, kwargs, method, path, query",
    [
        ("get_universe", ("U1",), {}, "GET", "/universe", [("universename", "U1")]),
        ("get_universe", ("U1", "2020-01-01", "2020-12-31", ["ticker", "FIGI"]), {}, "GET", "/universe",
         [("universename", "U1"), ("startdate", "2020-01-01"), ("enddate", "2020-12-31"), ("shownid", "ticker"),
          ("shownid", "FIGI")]),
        ("get_universe", ("U1",), {"shownid": [SMValueType.CIQ_PRIMARY]}, "GET", "/universe",
         [("universename", "U1"), ("shownid", "CIQ primary")]),
        ("list_universe", (), {}, "GET", "/universe/universelist", []),
        ("list_universe_shared", (), {}, "GET", "/universe/universelist_shared", []),
        ("delete_universe", ("U1",), {}, "DELETE", "/universe", [("universename", "U1")]),
        ("share_universe", ("U1", "bob", False), {}, "POST", "/universe/share",
         [("universename", "U1"), ("username", "bob"), ("writable", "False")]),
        ("share_universe", (), {"writable": True, "username": "bob", "universename": "U1"}, "POST",
         "/universe/share", [("universename", "U1"), ("username", "bob"), ("writable", "True")]),
        ("combine_universe", (["A", "B"], "C"), {}, "POST", "/universe/combine",
         [("universenames", "A"), ("universenames", "B"), ("newuniversename", "C")]),
        ("_save_index_as_universe", (7,), {}, "POST", "/universe/save_index_as_universe", [("dataitemid", "7")]),
        ("_save_index_as_universe", (7, "2020-01-01", "2020-06-30", "SPX"), {}, "POST",
         "/universe/save_index_as_universe",
         [("dataitemid", "7"), ("startdate", "2020-01-01"), ("enddate", "2020-06-30"), ("universename", "SPX")]),
        ("_save_index_as_universe", (True,), {}, "POST", "/universe/save_index_as_universe",
         [("dataitemid", "True")]),
    ],
)
def test_requests_on_the_wire(op, args, kwargs, method, path, query, token_home, wire):
    getattr(execute, op)(*args, **kwargs)
    (call,) = wire.calls
    assert (call.method, call.path, call.query, call.body) == (method, path, query, None)
    if not query:
        assert call.raw_query == ""


@pytest.mark.parametrize(
    "op, args, error, text",
    [
        ("get_universe", ("U_1",), TypeError, "universename not to include special characters"),
        ("get_universe", ("U1", "1600-01-01"), AssertionError, "Not a valid date."),
        ("get_universe", ("U1", None, None, ["no such kind"]), ValueError, "'no such kind' is not a valid SMValueType"),
        ("get_universe", ("U1", None, None, "ticker"), TypeError,
         "Type of shownid is <class 'str'> and not <class 'list'>"),
        ("delete_universe", ("U!",), TypeError, "universename not to include special characters"),
        ("share_universe", ("U1", 5, True), TypeError, "Type of username is <class 'int'> and not <class 'str'>"),
        ("combine_universe", (["A", "B"], "C&D"), TypeError, "universename not to include special characters"),
        ("combine_universe", ("A", "C"), TypeError, "Type of universenames is <class 'str'> and not <class 'list'>"),
        ("_save_index_as_universe", ("7",), TypeError,
         "Type of dataitemid is <class 'str'> and not <class 'int'>"),
        ("_save_index_as_universe", (7, None, "2300-01-01"), AssertionError, "Not a valid date."),
    ],
)
def test_the_validator_refuses_before_the_token_is_read(op, args, error, text, no_token_home, wire):
    with pytest.raises(error) as info:
        getattr(execute, op)(*args)
    assert str(info.value) == text
    assert wire.calls == []


def test_a_missing_required_argument_is_the_interpreters_error_after_the_token(token_home, wire):
    ns = {}
    exec("def share_universe(universename: str, username: str, writable: bool): pass", ns)
    with pytest.raises(TypeError) as python:
        ns["share_universe"]("U1", "bob")
    with pytest.raises(TypeError) as info:
        execute.share_universe("U1", "bob")
    assert str(info.value) == str(python.value)
    assert wire.calls == []


@pytest.mark.parametrize(
    "op, args",
    [("get_universe", ("U1",)), ("list_universe", ()), ("list_universe_shared", ()), ("delete_universe", ("U1",)),
     ("share_universe", ("U1", "bob", True)), ("combine_universe", (["A"], "B")), ("_save_index_as_universe", (7,))],
)
@pytest.mark.parametrize(
    "envelope, expected, printed",
    [
        ({"dtype": "DataFrame", "data": json.dumps({"date": ["2021-01-04"], "ticker": ["AAA"]}),
          "metadata": {"datecolumns": ["date"]}},
         pd.DataFrame({"date": [pd.Timestamp("2021-01-04").date()], "ticker": ["AAA"]}), ""),
        ({"dtype": "str", "data": "Universe 'B' saved.", "metadata": {}}, None, "Universe 'B' saved.\n"),
        ({"dtype": "int", "data": 12, "metadata": {}}, 12, ""),
    ],
)
def test_replies_are_processed(op, args, envelope, expected, printed, token_home, wire, capsys):
    assert_reply_processed(getattr(execute, op), args, envelope, expected, printed, wire, capsys)
