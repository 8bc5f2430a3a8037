"""Data retrieval and screening: the query string and body of each, frames from table replies, and when an
object without a query tree is noticed."""
import datetime
import json
import types

import pandas as pd
import pytest

import vemto._core.execute as execute
from vemto._common.const import FrequencyType, SMValueType

TREE = {"component_type": "functioncomponent", "component_name": "__gt__", "component_args": {"n": 1.5, "s": "é"},
        "children": [{"component_type": "datacomponent", "component_name": "Close", "component_args": {},
                      "children": []}]}
NODE = types.SimpleNamespace(_query=TREE)


@pytest.mark.parametrize(
    "args, kwargs, query",
    [
        ((), {}, [("view", "True")]),
        (("2020-01-01", "2020-12-31", "U1", ["ticker", "ISIN"]), {}, [
            ("universename", "U1"), ("startdate", "2020-01-01"), ("enddate", "2020-12-31"), ("shownid", "ticker"),
            ("shownid", "ISIN"), ("view", "True")]),
        ((), {"shownid": [SMValueType.FIFI], "universename": "U1"},
         [("universename", "U1"), ("shownid", "FIGI"), ("view", "True")]),
        ((), {"enddate": "2021-06-30"}, [("enddate", "2021-06-30"), ("view", "True")]),
    ],
)
def test_get_data_posts_the_tree_as_a_one_element_list(args, kwargs, query, token_home, wire):
    wire.default(json={"dtype": "DataFrame", "data": "{}", "metadata": {}})
    execute.get_data(NODE, *args, **kwargs)
    (call,) = wire.calls
    assert (call.method, call.path, call.query) == ("POST", "/service/query", query)
    assert call.body == json.dumps([TREE])


def test_get_data_gives_a_frame_with_calendar_dates(token_home, wire):
    table = {"date": {"0": "2021-01-04", "1": "2021-01-05"}, "securityid": {"0": 1, "1": 1},
             "value": {"0": 10.5, "1": None}}
    wire.table("POST", "/service/query", table, datecolumns=["date"])
    frame = execute.get_data(NODE, "2021-01-01", "2021-01-31", "U1")
    expected = pd.DataFrame.from_dict(table)
    expected["date"] = pd.to_datetime(expected["date"]).dt.date
    pd.testing.assert_frame_equal(frame, expected)
    assert frame["date"].tolist() == [datetime.date(2021, 1, 4), datetime.date(2021, 1, 5)]


@pytest.mark.parametrize(
    "args, params",
    [
        (("U1", "M", "U2"), {"universename": "U1", "startdate": None, "enddate": None, "frequency": "M",
                             "newuniversename": "U2"}),
        (("U1", FrequencyType.QUARTER_END, "U2", "2020-01-01", "2020-12-31"),
         {"universename": "U1", "startdate": "2020-01-01", "enddate": "2020-12-31", "frequency": "Q",
          "newuniversename": "U2"}),
        # not validated: any JSON value goes as given
        ((5, None, "U_2", 1), {"universename": 5, "startdate": 1, "enddate": None, "frequency": None,
                               "newuniversename": "U_2"}),
    ],
)
def test_screen_posts_the_task_without_a_query_string(args, params, token_home, wire):
    execute.screen(NODE, *args)
    (call,) = wire.calls
    assert (call.method, call.path, call.raw_query) == ("POST", "/service/execute", "")
    task = {"task_type": "screen", "task_params": {**params, "dataquery": TREE}}
    assert call.body == json.dumps([task])
    assert list(call.json()[0]["task_params"]) == ["universename", "startdate", "enddate", "frequency",
                                                   "newuniversename", "dataquery"]


@pytest.mark.parametrize("op, args", [("get_data", ()), ("screen", ("U1", "M", "U2"))])
@pytest.mark.parametrize(
    "envelope, expected, printed",
    [
        ({"dtype": "str", "data": "Universe 'U2' created with 12 securities.", "metadata": {}}, None,
         "Universe 'U2' created with 12 securities.\n"),
        ({"dtype": "float", "data": 1.5}, 1.5, ""),
    ],
)
def test_other_replies_are_processed(op, args, envelope, expected, printed, token_home, wire, capsys):
    wire.default(json=envelope)
    assert getattr(execute, op)(NODE, *args) == expected
    assert capsys.readouterr().out == printed


@pytest.mark.parametrize("op, args", [("get_data", ()), ("screen", ("U1", "M", "U2"))])
def test_an_object_without_a_tree_is_noticed_only_once_the_token_is_read(op, args, empty_token_home, wire):
    with pytest.raises(execute.TokenDoesNotExistError):
        getattr(execute, op)(object(), *args)
    (empty_token_home / "k7t2" / "token.txt").write_text("t")
    with pytest.raises(AttributeError, match="_query"):
        getattr(execute, op)(object(), *args)
    assert wire.calls == []


@pytest.mark.parametrize(
    "op, args",
    [("get_data", (types.SimpleNamespace(_query={"args": {1}}),)),
     ("screen", (NODE, "U1", object(), "U2"))],
)
def test_what_json_cannot_encode_fails_before_any_request(op, args, token_home, wire):
    with pytest.raises(TypeError, match="is not JSON serializable"):
        getattr(execute, op)(*args)
    assert wire.calls == []


@pytest.mark.parametrize(
    "kwargs, error, text",
    [({"universename": "U/1"}, TypeError, "universename not to include special characters"),
     ({"startdate": "2200-01-01"}, AssertionError, "Not a valid date."),
     ({"shownid": ["nope"]}, ValueError, "'nope' is not a valid SMValueType"),
     ({"enddate": 20210101}, TypeError, "Type of enddate is <class 'int'> and not <class 'str'>")],
)
def test_get_data_arguments_are_checked_before_the_token(kwargs, error, text, no_token_home, wire):
    with pytest.raises(error) as info:
        execute.get_data(NODE, **kwargs)
    assert str(info.value) == text
    assert wire.calls == []
