"""Data queries and jobs: requests on the wire, saved trees coming back as nodes, and the job filters."""
import json
import types

import pandas as pd
import pytest

import vemto._core.execute as execute
import vemto._vemtocomponent.vemtocomponent as vemtocomponent
from vemto._common.const import FrequencyType
from helpers import assert_reply_processed

LEAF = {"component_type": "datacomponent", "component_name": "Close",
        "component_args": {"currency": "USD", "adjustment": True}, "children": []}
TREE = {"component_type": "functioncomponent", "component_name": "n_periods_mean", "component_args": {"n": 20},
        "children": [LEAF]}


@pytest.mark.parametrize(
    "op, args, method, path, query",
    [
        ("save_dataquery", (types.SimpleNamespace(_query=TREE), "dq1"), "POST", "/service/dataquery",
         [("dataqueryname", "dq1")]),
        ("load_dataquery", ("dq1",), "GET", "/service/dataquery", [("dataqueryname", "dq1")]),
        ("delete_dataquery", ("dq 1",), "DELETE", "/service/dataquery", [("dataqueryname", "dq 1")]),
        ("list_dataquery", (), "GET", "/service/dataquery/list", []),
        ("list_dataquery_shared", (), "GET", "/service/dataquery/shared", []),
        ("share_dataquery", ("dq1", "bob"), "POST", "/service/dataquery/share",
         [("dataqueryname", "dq1"), ("username", "bob"), ("writable", "False")]),
        ("share_dataquery", ("dq1", "bob", True), "POST", "/service/dataquery/share",
         [("dataqueryname", "dq1"), ("username", "bob"), ("writable", "True")]),
        ("list_jobs", (), "GET", "/service/jobs/list", []),
        ("list_jobs", ("completed", ["screen", "query"], "2021-01-01", "2021-02-01"), "GET", "/service/jobs/list",
         [("jobstatus", "completed"), ("taskquerytype", "screen"), ("taskquerytype", "query"),
          ("startrange", "2021-01-01"), ("endrange", "2021-02-01")]),
        ("list_jobs", (None, ["screen"], None, "2021-02-01"), "GET", "/service/jobs/list",
         [("taskquerytype", "screen"), ("endrange", "2021-02-01")]),
        ("list_jobs", (5, FrequencyType.MONTH_END), "GET", "/service/jobs/list",
         [("jobstatus", "5"), ("taskquerytype", "M")]),
    ],
)
def test_requests_on_the_wire(op, args, method, path, query, token_home, wire):
    wire.default(json={"dtype": "dict", "data": json.dumps(LEAF), "metadata": {}})
    getattr(execute, op)(*args)
    (call,) = wire.calls
    assert (call.method, call.path, call.query) == (method, path, query)
    if op == "save_dataquery":
        assert call.body == json.dumps(TREE)  # the dictionary itself, not a list
    else:
        assert call.body is None
    if not query:
        assert call.raw_query == ""


def test_list_jobs_is_not_validated(token_home, wire):
    execute.list_jobs(jobstatus=3.5, startrange=["a"], endrange=True)
    assert wire.last.query == [("jobstatus", "3.5"), ("startrange", "a"), ("endrange", "True")]


@pytest.mark.parametrize(
    "op, args",
    [("list_dataquery", ()), ("list_dataquery_shared", ()), ("list_jobs", ()), ("delete_dataquery", ("dq1",)),
     ("share_dataquery", ("dq1", "bob")), ("save_dataquery", (types.SimpleNamespace(_query=LEAF), "dq1"))],
)
@pytest.mark.parametrize(
    "envelope, expected, printed",
    [
        ({"dtype": "DataFrame", "data": json.dumps({"dataqueryname": ["dq1"], "updated": ["2021-01-04"]}),
          "metadata": {"datecolumns": ["updated"]}},
         pd.DataFrame({"dataqueryname": ["dq1"], "updated": [pd.Timestamp("2021-01-04").date()]}), ""),
        ({"dtype": "str", "data": "Data query 'dq1' deleted.", "metadata": {}}, None, "Data query 'dq1' deleted.\n"),
        ({"dtype": "list", "data": ["dq1", "dq2"], "metadata": {}}, ["dq1", "dq2"], ""),
    ],
)
def test_replies_are_processed(op, args, envelope, expected, printed, token_home, wire, capsys):
    assert_reply_processed(getattr(execute, op), args, envelope, expected, printed, wire, capsys)


@pytest.mark.parametrize("stored", [TREE, LEAF])
def test_a_loaded_data_query_is_a_plain_node_of_the_stored_tree(stored, token_home, wire):
    wire.reply("GET", "/service/dataquery", json={"dtype": "dict", "data": json.dumps(stored), "metadata": {}})
    node = execute.load_dataquery("dq1")
    assert type(node) is vemtocomponent._VemtoComponent
    assert list(node._query.items()) == list(stored.items())
    assert [c["method"] for c in map(vars, wire.calls)] == ["GET"]  # no validation request


def test_the_node_class_is_looked_up_when_loading(token_home, wire, monkeypatch):
    made = []

    class Recorder:
        def __init__(self, **kwargs):
            made.append(list(kwargs))

    monkeypatch.setattr(execute, "vemtocomponent", types.SimpleNamespace(_VemtoComponent=Recorder))
    wire.reply("GET", "/service/dataquery", json={"data": json.dumps(TREE)})
    assert isinstance(execute.load_dataquery("dq1"), Recorder)
    assert made == [["component_type", "component_name", "component_args", "children"]]


def test_an_unknown_data_query_gives_the_service_message(token_home, wire, capsys):
    wire.reply("GET", "/service/dataquery", json={"detail": "data query 'dq9' not found"}, status=404)
    assert execute.load_dataquery("dq9") == "data query 'dq9' not found"
    assert capsys.readouterr().out == ""


def _python_error(call):
    try:
        call()
    except Exception as exc:  # noqa: BLE001
        return type(exc), str(exc)


@pytest.mark.parametrize("data", ["[1, 2]", '"text"', "7", '{"component_type": "x"}', '{"extra": 1}'])
def test_a_stored_value_that_is_no_node_fails_like_the_call_in_python(data, token_home, wire):
    wire.reply("GET", "/service/dataquery", json={"data": data})
    expected = _python_error(lambda: vemtocomponent._VemtoComponent(**json.loads(data)))
    with pytest.raises(expected[0]) as info:
        execute.load_dataquery("dq1")
    assert str(info.value) == expected[1]


@pytest.mark.parametrize(
    "reply, status, error",
    [({"dtype": "dict"}, 200, KeyError), ({"data": "{not"}, 200, json.JSONDecodeError),
     ({"message": "x"}, 500, KeyError)],
)
def test_load_dataquery_reply_failures(reply, status, error, token_home, wire):
    wire.reply("GET", "/service/dataquery", json=reply, status=status)
    with pytest.raises(error):
        execute.load_dataquery("dq1")


def _outcome(call):
    try:
        return "value", call()
    except Exception as exc:  # noqa: BLE001
        return type(exc), str(exc)


@pytest.mark.parametrize("body", [
    b"not json",
    '{"detail": "data query \'dq9\' not found"}'.encode("utf-16"),
    '{"detail": "caf\u00e9 not found"}'.encode("latin-1"),
], ids=["not json", "utf-16", "latin-1"])
def test_an_error_body_is_read_as_the_replys_own_json_decoding_reads_it(body, token_home, wire):
    import requests

    wire.reply("GET", "/service/dataquery", body=body, status=404)
    reply = requests.get("https://localhost:443/service/dataquery")
    expected = _outcome(lambda: reply.json()["detail"])
    assert _outcome(lambda: execute.load_dataquery("dq9")) == expected


@pytest.mark.parametrize(
    "component, error",
    [(object(), AttributeError), (types.SimpleNamespace(_query={"args": {1, 2}}), TypeError)],
)
def test_save_dataquery_of_no_node_fails_after_the_token_and_sends_nothing(component, error, token_home, wire):
    with pytest.raises(error):
        execute.save_dataquery(component, "dq1")
    assert wire.calls == []


def test_share_dataquery_checks_writable(token_home, wire):
    with pytest.raises(TypeError, match="^Type of writable is <class 'str'> and not <class 'bool'>$"):
        execute.share_dataquery("dq1", "bob", "yes")
    assert wire.calls == []
