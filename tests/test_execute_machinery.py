"""The service client's module and request machinery: statements, the authentication header, the request
decorators, reply processing, and what every operation hands to requests."""
import builtins
import datetime
import functools
import hashlib
import inspect
import json
import types

import pandas as pd
import pytest
import requests

import vemto._common.config as config
import vemto._common.const as const
import vemto._core.execute as execute
import vemto._utils as utils
import vemto._vemtocomponent.vemtocomponent as vemtocomponent

BASE = config.URL


def token_in(home):
    return (home / "k7t2" / "token.txt").read_text()


NODE = types.SimpleNamespace(_query={"component_type": "datacomponent", "component_name": "Close",
                                     "component_args": {}, "children": []})

ALL = ["login", "get_dbinfo", "delete_dbinfo", "create_dbinfo", "update_dbinfo", "save_dataquery",
       "load_dataquery", "list_dataquery", "list_dataquery_shared", "share_dataquery", "delete_dataquery",
       "get_universe", "list_universe", "list_universe_shared", "delete_universe", "share_universe",
       "combine_universe", "list_index", "list_dataitem", "list_package", "get_sm_types", "list_jobs",
       "get_data", "screen"]
DEFINITIONS = ["_authentication", "_process_return", "post", "get", "login", "get_dbinfo", "delete_dbinfo",
               "create_dbinfo", "update_dbinfo", "load_dataquery", "list_dataquery", "list_dataquery_shared",
               "share_dataquery", "delete_dataquery", "get_universe", "list_universe", "list_universe_shared",
               "delete_universe", "share_universe", "combine_universe", "list_index", "list_dataitem",
               "list_package", "get_sm_types", "list_jobs", "save_dataquery", "get_data",
               "_list_dataitem_financial", "_list_dataitem_estimate", "_list_dataitem_market",
               "_list_dataitem_precalculated", "_list_dataitem_index", "_save_index_as_universe", "screen"]


# --- the module ------------------------------------------------------------------------------------------

def test_statements_bind_the_imports_then_all_then_the_definitions_in_order():
    names = [k for k in vars(execute) if not k.startswith("__") or k == "__all__"]
    imported = ["wraps", "json", "requests", "hashlib", "pd", *config.__all__, *const.__all__,
                "_validate_args", "_create_token", "_find_file_path", "TokenDoesNotExistError", "vemtocomponent"]
    assert names == imported + ["__all__"] + DEFINITIONS
    assert execute.__all__ == ALL and execute.__doc__ is None
    assert execute.wraps is functools.wraps and execute.json is json and execute.requests is requests
    assert execute.hashlib is hashlib and execute.pd is pd
    for name in ("_validate_args", "_create_token", "_find_file_path", "TokenDoesNotExistError"):
        assert getattr(execute, name) is getattr(utils, name)
    assert execute.vemtocomponent is vemtocomponent
    assert execute.HEADERS is config.HEADERS and execute.SMValueType is const.SMValueType


def test_star_import_takes_exactly_the_operations():
    ns = {}
    exec("from vemto._core.execute import *", ns)
    assert sorted(k for k in ns if k != "__builtins__") == sorted(ALL)


def _sig(text):
    """The inspect.Signature of a Python def with this parameter list (and return annotation)."""
    ns = {"pd": pd}
    exec(f"def f{text}: pass", ns)
    return inspect.signature(ns["f"])


SIGNATURES = {
    "_authentication": "()",
    "_process_return": "(res)",
    "post": "(url)",
    "get": "(url)",
    "login": "(username: str, password: str)",
    "get_dbinfo": "(dbname: str)",
    "delete_dbinfo": "(dbname: str)",
    "create_dbinfo": "(dbname: str, host: str, port: str, db: str, dbusername: str, dbpassword: str, "
                     "dialect: str, vendor: str, priority: int)",
    "update_dbinfo": "(dbname: str = None, host: str = None, port: str = None, db: str = None, "
                     "dbusername: str = None, dbpassword: str = None, dialect: str = None, vendor: str = None, "
                     "priority: int = None)",
    "load_dataquery": "(dataqueryname: str)",
    "list_dataquery": "()",
    "list_dataquery_shared": "()",
    "share_dataquery": "(dataqueryname: str, username: str, writable: bool = False)",
    "delete_dataquery": "(dataqueryname: str)",
    "get_universe": "(universename: str, startdate: str = None, enddate: str = None, shownid: list = None)",
    "list_universe": "()",
    "list_universe_shared": "()",
    "delete_universe": "(universename: str)",
    "share_universe": "(universename: str, username: str, writable: bool)",
    "combine_universe": "(universenames: list, newuniversename: str)",
    "list_index": "(search: str = '')",
    "list_dataitem": "(search: str = '', package: str = '')",
    "list_package": "()",
    "get_sm_types": "()",
    "list_jobs": "(jobstatus: str = None, taskquerytype: list = None, startrange: str = None, endrange: str = None)",
    "save_dataquery": "(component, dataqueryname: str) -> None",
    "get_data": "(obj, startdate: str = None, enddate: str = None, universename: str = None, "
                "shownid: list = None) -> pd.DataFrame",
    "_list_dataitem_financial": "(datacomponent: str = None, search: str = None, package: str = None)",
    "_list_dataitem_estimate": "(datacomponent, search: str = None, package: str = None)",
    "_list_dataitem_market": "(datacomponent: str, search: str = None, package: str = None)",
    "_list_dataitem_precalculated": "(datacomponent: str, search: str = None, package: str = None)",
    "_list_dataitem_index": "(datacomponent: str, search: str = None, package: str = None)",
    "_save_index_as_universe": "(dataitemid: int, startdate: str = None, enddate: str = None, "
                               "universename: str = None)",
    "screen": "(obj, universename: str, frequency: str, newuniversename: str, startdate: str = None, "
              "enddate: str = None)",
}


@pytest.mark.parametrize("name", DEFINITIONS)
def test_each_function_reports_its_own_name_parameters_and_annotations(name):
    fn = getattr(execute, name)
    expected = _sig(SIGNATURES[name])
    assert (fn.__name__, fn.__qualname__, fn.__module__, fn.__doc__) == (name, name, "vemto._core.execute", None)
    sig = inspect.signature(fn)
    assert sig == expected
    assert [p.default for p in sig.parameters.values()] == [p.default for p in expected.parameters.values()]
    # annotations in parameter order, then the return annotation
    python = {k: v.annotation for k, v in expected.parameters.items() if v.annotation is not inspect.Parameter.empty}
    if expected.return_annotation is not inspect.Signature.empty:
        python["return"] = expected.return_annotation
    assert list(fn.__annotations__.items()) == list(python.items())


# --- _authentication ---------------------------------------------------------------------------------

def test_authentication_is_a_new_header_with_the_bearer_token_each_call(token_home):
    first, second = execute._authentication(), execute._authentication()
    assert list(first.items()) == [("Content-Type", "application/json; charset=utf-8"),
                                   ("Authorization", "Bearer " + token_in(token_home))]
    assert first == second and first is not second and first is not config.HEADERS
    assert config.HEADERS == {"Content-Type": "application/json; charset=utf-8"}


def test_the_token_is_the_first_line_as_read(token_home):
    (token_home / "k7t2" / "token.txt").write_text("abc\nsecond line")
    assert execute._authentication()["Authorization"] == "Bearer abc\n"


def test_missing_token_folder_raises_file_not_found(no_token_home):
    with pytest.raises(FileNotFoundError) as info:
        execute._authentication()
    assert type(info.value) is FileNotFoundError and info.value.filename == "k7t2"


def test_missing_token_file_raises_token_error_with_the_file_error_as_context(empty_token_home):
    with pytest.raises(utils.TokenDoesNotExistError, match="^You should first login to create a token$") as info:
        execute._authentication()
    assert isinstance(info.value.__context__, FileNotFoundError)
    assert info.value.__cause__ is None


def test_other_token_file_errors_pass_unchanged(empty_token_home):
    (empty_token_home / "k7t2" / "token.txt").mkdir()
    with pytest.raises(IsADirectoryError):
        execute._authentication()


# --- get and post ------------------------------------------------------------------------------------

@pytest.mark.parametrize("factory", ["get", "post"])
def test_request_decorators_have_their_local_names_and_wrap_the_function(factory):
    decorator = getattr(execute, factory)(BASE + "/x")
    assert decorator.__name__ == factory + "_fn"
    assert decorator.__qualname__ == f"{factory}.<locals>.{factory}_fn"

    def body(a: int, b=2):
        """Body."""
    body.extra = "kept"
    request_fn = decorator(body)
    assert request_fn.__wrapped__ is body
    assert (request_fn.__name__, request_fn.__qualname__, request_fn.__doc__, request_fn.__module__) == (
        "body", body.__qualname__, "Body.", __name__)
    assert request_fn.__annotations__ == {"a": int} and request_fn.extra == "kept"
    assert inspect.signature(request_fn) == inspect.signature(body)


@pytest.mark.parametrize("factory", ["get", "post"])
def test_the_request_function_is_named_wrapper_before_wrapping(factory, monkeypatch):
    seen = []

    def wraps(func):
        seen.append(func)
        return lambda wrapper: wrapper

    monkeypatch.setattr(execute, "wraps", wraps)  # looked up when the decorator runs
    body = lambda: None  # noqa: E731
    request_fn = execute.get(BASE)(body) if factory == "get" else execute.post(BASE)(body)
    assert seen == [body]
    assert request_fn.__name__ == "wrapper"
    assert request_fn.__qualname__ == f"{factory}.<locals>.{factory}_fn.<locals>.wrapper"
    assert "__wrapped__" not in vars(request_fn)


class FakeResponse:
    ok = False
    content = b'{"dtype": "NoneType", "data": "{}", "metadata": {}, "detail": "refused"}'

    def raise_for_status(self):
        pass

    def json(self):
        return json.loads(self.content)


@pytest.fixture
def fake_requests(monkeypatch):
    """Stands in for the module's `requests`: records (verb, [(keyword, value)...]) of each call."""
    calls = []

    def verb(name):
        def send(*args, **kwargs):
            assert not args
            calls.append((name, list(kwargs.items())))
            return FakeResponse()
        return send

    fake = types.SimpleNamespace(exceptions=requests.exceptions,
                                 **{v: verb(v) for v in ("get", "post", "patch", "delete", "put")})
    monkeypatch.setattr(execute, "requests", fake)
    return calls


def test_a_get_request_function_runs_authentication_body_request_processing_in_order(monkeypatch):
    order = []
    monkeypatch.setattr(execute, "_authentication", lambda: order.append("auth") or {"h": "1"})
    monkeypatch.setattr(execute, "_process_return", lambda res: order.append(("process", res)) or "result")
    monkeypatch.setattr(execute, "requests", types.SimpleNamespace(
        get=lambda **kw: order.append(("get", list(kw.items()))) or "reply"))

    def body(*args, **kwargs):
        order.append(("body", args, kwargs))
        return {"q": 1}

    assert execute.get(BASE + "/x")(body)(1, k=2) == "result"
    assert order == ["auth", ("body", (1,), {"k": 2}),
                     ("get", [("url", BASE + "/x"), ("params", {"q": 1}), ("headers", {"h": "1"})]),
                     ("process", "reply")]


def test_a_post_request_function_unpacks_query_and_body(monkeypatch):
    order = []
    monkeypatch.setattr(execute, "_authentication", lambda: order.append("auth") or {"h": "1"})
    monkeypatch.setattr(execute, "_process_return", lambda res: "result")
    monkeypatch.setattr(execute, "requests", types.SimpleNamespace(
        post=lambda **kw: order.append(("post", list(kw.items())))))
    assert execute.post(BASE + "/y")(lambda: iter([{"q": 1}, "text"]))() == "result"
    assert order == ["auth", ("post", [("url", BASE + "/y"), ("params", {"q": 1}), ("data", "text"),
                                       ("headers", {"h": "1"})])]


def _python_unpack_error(value):
    try:
        _a, _b = value
    except Exception as exc:  # noqa: BLE001
        return type(exc), str(exc)
    return None


@pytest.mark.parametrize("value", [5, None, {"a": 1}, {"a": 1, "b": 2, "c": 3}, "abc", (), [1]])
def test_a_post_body_that_is_not_a_pair_fails_like_the_interpreter_and_sends_nothing(value, token_home, wire):
    error, text = _python_unpack_error(value)
    with pytest.raises(error) as info:
        execute.post(BASE + "/y")(lambda: value)()
    assert str(info.value) == text
    assert wire.calls == []


def test_the_token_is_read_before_the_post_body_is_unpacked(empty_token_home, wire):
    with pytest.raises(utils.TokenDoesNotExistError):
        execute.post(BASE + "/y")(lambda: 5)()
    assert wire.calls == []


def test_a_pair_of_nones_posts_without_query_and_body(token_home, wire):
    execute.post(BASE + "/y")(lambda: (None, None))()
    (call,) = wire.calls
    assert (call.method, call.path, call.raw_query, call.body) == ("POST", "/y", "", None)
    assert call.headers["Authorization"] == "Bearer " + token_in(token_home)
    assert call.headers["Content-Type"] == "application/json; charset=utf-8"


@pytest.mark.parametrize(
    "query, raw",
    [
        (None, ""),
        ({"search": "", "package": None}, "search="),
        ({"a": None, "b": None}, ""),
        ({"l": ["x", "y"], "n": 5}, "l=x&l=y&n=5"),
        ({"t": True, "f": False}, "t=True&f=False"),
        ({"id": const.SMValueType.FIFI, "freq": const.FrequencyType.MONTH_END}, "id=FIGI&freq=M"),
        ({"name": "a b&c"}, "name=a+b%26c"),
    ],
)
def test_the_query_string_of_a_get(query, raw, token_home, wire):
    execute.get(BASE + "/x")(lambda: query)()
    assert wire.last.raw_query == raw


# --- _process_return ---------------------------------------------------------------------------------

@pytest.fixture
def reply(wire):
    """A real requests Response for a canned reply."""
    def make(json=None, status=200, body=None):
        wire.reply("GET", "/reply", json=json, status=status, body=body)
        return requests.get(BASE + "/reply")
    return make


def test_an_error_status_exits_with_the_detail_inside_the_http_error_handler(reply):
    with pytest.raises(SystemExit) as info:
        execute._process_return(reply({"detail": "no such universe"}, status=404))
    assert info.value.code == "no such universe" and info.value.args == ("no such universe",)
    assert isinstance(info.value.__context__, requests.exceptions.HTTPError)


@pytest.mark.parametrize("body, error", [("not json", json.JSONDecodeError), ('{"message": "x"}', KeyError)])
def test_a_bad_error_body_fails_inside_the_handler(reply, body, error):
    with pytest.raises(error) as info:
        execute._process_return(reply(status=500, body=body))
    assert isinstance(info.value.__context__, requests.exceptions.HTTPError)


def test_a_table_reply_becomes_a_frame_with_calendar_dates(reply):
    table = {"date": {"0": "2021-01-04", "1": "2021-01-05"}, "period": {"0": "2020-12-31", "1": "2021-03-31"},
             "value": {"0": 1.5, "1": 2.5}}
    frame = execute._process_return(reply({"dtype": "DataFrame", "data": json.dumps(table),
                                           "metadata": {"datecolumns": ["date"]}}))
    expected = pd.DataFrame.from_dict(table)
    expected["date"] = pd.to_datetime(expected["date"]).dt.date
    expected["period"] = pd.to_datetime(expected["period"]).dt.date
    pd.testing.assert_frame_equal(frame, expected)
    assert list(frame.columns) == ["date", "period", "value"]
    assert frame["date"][0] == datetime.date(2021, 1, 4) and frame["period"][1] == datetime.date(2021, 3, 31)


@pytest.mark.parametrize(
    "dtype, metadata, converted",
    [
        ("DataFrame", {}, []),
        ("DataFrame", {"datecolumns": None}, []),
        ("DataFrame", {"datecolumns": []}, ["period"]),
        ("DataFrame", {"datecolumns": ["period"]}, ["period"]),
        ("DataFrame", {"datecolumns": ["day", "period"]}, ["day", "period"]),
        ("pandas.core.series.Series", {"datecolumns": ["day"]}, ["day", "period"]),
        ("SeriesGroup", {"datecolumns": []}, ["period"]),
        ("aDataFrameb", {}, []),
    ],
)
def test_which_columns_of_a_table_reply_become_dates(reply, dtype, metadata, converted):
    table = {"day": ["2021-01-04"], "period": ["2020-12-31"], "text": ["2021-01-01"]}
    frame = execute._process_return(reply({"dtype": dtype, "data": json.dumps(table), "metadata": metadata}))
    assert isinstance(frame, pd.DataFrame) and list(frame.columns) == ["day", "period", "text"]
    for column in frame.columns:
        assert isinstance(frame[column][0], datetime.date) is (column in converted), column


def test_a_table_reply_without_period_converts_only_the_listed_columns(reply):
    table = {"a": ["2021-01-04"], "b": [1]}
    frame = execute._process_return(reply({"dtype": "DataFrame", "data": json.dumps(table),
                                           "metadata": {"datecolumns": []}}))
    assert frame["a"][0] == "2021-01-04" and frame["b"][0] == 1


def test_a_message_reply_is_printed_by_the_builtin_print_looked_up_at_call_time(reply, monkeypatch, capsys):
    response = reply({"dtype": "str", "data": "Universe saved.", "metadata": {}})
    assert execute._process_return(response) is None
    assert capsys.readouterr().out == "Universe saved.\n"
    printed = []
    monkeypatch.setattr(builtins, "print", printed.append)
    assert execute._process_return(response) is None
    assert printed == ["Universe saved."]


@pytest.mark.parametrize(
    "envelope, result",
    [
        ({"dtype": "list", "data": [1, "a"], "metadata": {}}, [1, "a"]),
        ({"dtype": "dict", "data": {"k": None}}, {"k": None}),
        ({"dtype": "int", "data": 3}, 3),
        ({"dtype": "NoneType"}, None),
        ({"dtype": "string", "data": "not printed"}, "not printed"),
    ],
)
def test_any_other_reply_gives_its_data(reply, envelope, result, capsys):
    assert execute._process_return(reply(envelope)) == result
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize(
    "envelope, body, error",
    [
        ({"data": 1}, None, KeyError),
        ({"dtype": "DataFrame", "data": "{}"}, None, KeyError),  # no metadata
        ({"dtype": "DataFrame", "metadata": {}}, None, TypeError),  # no data
        ({"dtype": "DataFrame", "data": "{not json", "metadata": {}}, None, json.JSONDecodeError),
        ({"dtype": "DataFrame", "data": '{"a": [1]}', "metadata": {"datecolumns": ["b"]}}, None, KeyError),
        (None, "<html>", ValueError),  # requests' own decoding error
    ],
)
def test_malformed_successful_replies_fail_with_the_underlying_error(reply, envelope, body, error, capsys):
    with pytest.raises(error):
        execute._process_return(reply(envelope, body=body))
    assert capsys.readouterr().out == ""


def test_process_return_looks_up_its_modules_when_it_runs(reply, monkeypatch):
    response = reply({"dtype": "DataFrame", "data": '{"a": [1]}', "metadata": {}})
    monkeypatch.setattr(execute, "pd", types.SimpleNamespace(DataFrame=types.SimpleNamespace(
        from_dict=lambda table: ("frame", table))))
    assert execute._process_return(response) == ("frame", {"a": [1]})


# --- every operation -----------------------------------------------------------------------------------

RECORD = ["db1", "h", "5432", "d", "u", "pw", "postgresql", "pg", 1]

# operation, arguments, verb, keyword names of the request call
OPERATIONS = [
    ("login", ("alice", "pw"), "post", ["url", "data", "headers"]),
    ("get_dbinfo", ("db1",), "get", ["url", "headers"]),
    ("delete_dbinfo", ("db1",), "delete", ["url", "params", "headers"]),
    ("create_dbinfo", RECORD, "post", ["url", "params", "data", "headers"]),
    ("update_dbinfo", (), "patch", ["url", "data", "headers"]),
    ("load_dataquery", ("dq",), "get", ["url", "params", "headers"]),
    ("list_dataquery", (), "get", ["url", "params", "headers"]),
    ("list_dataquery_shared", (), "get", ["url", "params", "headers"]),
    ("share_dataquery", ("dq", "bob"), "post", ["url", "params", "data", "headers"]),
    ("delete_dataquery", ("dq",), "delete", ["url", "params", "headers"]),
    ("get_universe", ("U1",), "get", ["url", "params", "headers"]),
    ("list_universe", (), "get", ["url", "params", "headers"]),
    ("list_universe_shared", (), "get", ["url", "params", "headers"]),
    ("delete_universe", ("U1",), "delete", ["url", "params", "headers"]),
    ("share_universe", ("U1", "bob", True), "post", ["url", "params", "data", "headers"]),
    ("combine_universe", (["A", "B"], "C"), "post", ["url", "params", "data", "headers"]),
    ("list_index", (), "get", ["url", "params", "headers"]),
    ("list_dataitem", (), "get", ["url", "params", "headers"]),
    ("list_package", (), "get", ["url", "params", "headers"]),
    ("list_jobs", (), "get", ["url", "params", "headers"]),
    ("save_dataquery", (NODE, "dq"), "post", ["url", "params", "data", "headers"]),
    ("get_data", (NODE,), "post", ["url", "params", "data", "headers"]),
    ("_list_dataitem_financial", (), "get", ["url", "params", "headers"]),
    ("_list_dataitem_estimate", (None,), "get", ["url", "params", "headers"]),
    ("_list_dataitem_market", (None,), "get", ["url", "params", "headers"]),
    ("_list_dataitem_precalculated", (None,), "get", ["url", "params", "headers"]),
    ("_list_dataitem_index", (None,), "get", ["url", "params", "headers"]),
    ("_save_index_as_universe", (7,), "post", ["url", "params", "data", "headers"]),
    ("screen", (NODE, "U1", "M", "U2"), "post", ["url", "params", "data", "headers"]),
]


@pytest.mark.parametrize("name, args, verb, keywords", OPERATIONS, ids=[o[0] for o in OPERATIONS])
def test_every_operation_sends_one_request_with_exactly_its_keywords(name, args, verb, keywords, token_home,
                                                                      fake_requests):
    getattr(execute, name)(*args)
    ((sent_verb, sent),) = fake_requests
    assert sent_verb == verb and [k for k, _ in sent] == keywords
    headers = dict(sent)["headers"]
    if name == "login":
        assert headers is config.HEADERS
    else:
        assert headers == {**config.HEADERS, "Authorization": "Bearer " + token_in(token_home)}


# operation, valid arguments, arguments the validator refuses (None: not validated before the token)
FAILURE_ORDER = [
    ("get_dbinfo", ("db1",), (1,)),
    ("delete_dbinfo", ("db1",), (1,)),
    ("create_dbinfo", RECORD, None),
    ("update_dbinfo", (), (None,) * 8 + ("1",)),
    ("load_dataquery", ("dq",), (1,)),
    ("list_dataquery", (), None),
    ("list_dataquery_shared", (), None),
    ("share_dataquery", ("dq", "bob"), ("dq", "bob", "yes")),
    ("delete_dataquery", ("dq",), (b"dq",)),
    ("get_universe", ("U1",), ("U_1",)),
    ("list_universe", (), None),
    ("list_universe_shared", (), None),
    ("delete_universe", ("U1",), ("U#1",)),
    ("share_universe", ("U1", "bob", False), ("U1", "bob", 0)),
    ("combine_universe", (["A", "B"], "C"), ("A", "C")),
    ("list_index", (), (1,)),
    ("list_dataitem", (), ("", 1)),
    ("list_package", (), None),
    ("list_jobs", (), None),
    ("save_dataquery", (NODE, "dq"), (NODE, 1)),
    ("get_data", (NODE,), (NODE, "1600-01-01")),
    ("_list_dataitem_financial", (), (1,)),
    ("_list_dataitem_estimate", (None,), None),
    ("_list_dataitem_market", (None,), (5,)),
    ("_list_dataitem_precalculated", (None,), (5,)),
    ("_list_dataitem_index", (None,), (5,)),
    ("_save_index_as_universe", (7,), ("7",)),
    ("screen", (NODE, "U1", "M", "U2"), None),
]


@pytest.mark.parametrize("name, good, bad", FAILURE_ORDER, ids=[o[0] for o in FAILURE_ORDER])
def test_failure_order_arguments_then_token_folder_then_token_file(name, good, bad, no_token_home, wire):
    op = getattr(execute, name)
    if bad is not None:
        with pytest.raises((TypeError, AssertionError)) as info:
            op(*bad)
        assert not isinstance(info.value, utils.TokenDoesNotExistError)
    with pytest.raises(FileNotFoundError):
        op(*good)
    (no_token_home / "k7t2").mkdir()
    with pytest.raises(utils.TokenDoesNotExistError):
        op(*good)
    if name == "create_dbinfo":  # the token is read before the arguments are checked
        with pytest.raises(utils.TokenDoesNotExistError):
            op(*RECORD[:-1], "1")
    assert wire.calls == []


def test_create_dbinfo_checks_its_arguments_once_the_token_is_read(token_home, wire):
    with pytest.raises(TypeError, match="^Type of priority is <class 'str'> and not <class 'int'>$"):
        execute.create_dbinfo(*RECORD[:-1], "1")
    assert wire.calls == []


@pytest.mark.parametrize("name, args", [o[:2] for o in OPERATIONS if o[0] not in ("login", "load_dataquery")],
                         ids=[o[0] for o in OPERATIONS if o[0] not in ("login", "load_dataquery")])
def test_every_operation_exits_with_the_detail_of_an_error_reply(name, args, token_home, wire):
    wire.default(json={"detail": "refused here"}, status=400)
    with pytest.raises(SystemExit) as info:
        getattr(execute, name)(*args)
    assert info.value.code == "refused here"
    assert isinstance(info.value.__context__, requests.exceptions.HTTPError)
