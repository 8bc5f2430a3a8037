"""Data leaves and their validation, the value leaf, and the service methods of every node."""
import abc
import inspect
import json
import types

import pytest

import vemto._core.execute as execute
from vemto._common.const import (FrequencyType, MarketDataComponentType, OtherDataComponentType, SMValueType,
                                 VemtoComponentType)
from vemto._utils.auth_utils import TokenDoesNotExistError
from vemto._vemtocomponent import vemtocomponent as vc
from vemto._vemtocomponent.vemtocomponent import _VemtoComponent, _VemtoDataComponent
from helpers import class_body, python_error

DATA = VemtoComponentType.DATA_COMPONENT
FUNCTION = VemtoComponentType.FUNCTION_COMPONENT
VemtoValue = vars(vc)["__VemtoValue"]
LOGICAL = ["__eq__", "__ne__", "__gt__", "__ge__", "__lt__", "__le__", "__and__", "__or__", "__xor__"]
NOT_LOGICAL = "screen task only available to boolean operations."


class Close(_VemtoDataComponent):
    _component_name = MarketDataComponentType.CLOSE


class Open(_VemtoDataComponent):
    _component_name = MarketDataComponentType.OPEN


def node(name="Close"):
    return _VemtoComponent(component_type=DATA, component_name=name, component_args={}, children=[])


@pytest.fixture
def service(monkeypatch):
    """Recording stand-ins for the service client's three node operations."""
    calls = []

    def fake(name):
        def operation(*args, **kwargs):
            calls.append((name, args, list(kwargs.items())))
            return name + " result"
        return operation

    for name in ("get_data", "save_dataquery", "screen"):
        monkeypatch.setattr(execute, name, fake(name))
    return calls


# --- the data-leaf base ---------------------------------------------------------------------------------------

def test_data_leaf_base_is_abstract_over_its_component_name():
    cls = _VemtoDataComponent
    assert cls.__bases__ == (_VemtoComponent, abc.ABC) and type(cls) is abc.ABCMeta
    assert cls.__doc__ == ("\n    Abstract class for base nodes.\n    Enforces _component_name as default class attribute."
                           "\n    Args:\n        kwargs: dict of component_args\n    ")
    assert class_body(cls) == ["_component_type", "__init__", "_component_name", "__setattr__"]
    assert cls._component_type is DATA and cls.__abstractmethods__ == frozenset({"_component_name"})
    prop = vars(cls)["_component_name"]
    assert type(prop) is property and type(prop.fget) is classmethod
    assert prop.fget.__func__.__isabstractmethod__ is True and prop.fget.__func__() is NotImplementedError
    assert str(inspect.signature(prop.fget.__func__)) == "()"
    assert Close.__hash__ is None


def test_the_base_and_a_class_without_a_component_name_cannot_be_made(wire, token_home):
    class Nameless(_VemtoDataComponent):
        pass

    for cls in (_VemtoDataComponent, Nameless):
        with pytest.raises(TypeError, match="^Can't instantiate abstract class {} with abstract method "
                                            "_component_name$".format(cls.__name__)):
            cls(currency="USD")
    assert wire.calls == []


def test_construction_validates_the_leaf_with_the_service(wire, token_home):
    leaf = Close(currency="USD", adjusted=True)
    (call,) = wire.calls
    assert (call.method, call.path, call.raw_query) == ("POST", "/validate", "")
    assert call.body == ('{"component_type": "datacomponent", "component_name": "Close", '
                         '"component_args": {"currency": "USD", "adjusted": true}, "children": []}')
    assert call.headers["Authorization"] == "Bearer " + (token_home / "k7t2" / "token.txt").read_text()
    assert call.headers["Content-Type"] == "application/json; charset=utf-8"
    assert leaf._query == {"component_type": DATA, "component_name": MarketDataComponentType.CLOSE,
                           "component_args": {"currency": "USD", "adjusted": True}, "children": []}
    assert leaf._query["component_name"] is MarketDataComponentType.CLOSE
    assert list(leaf._query["component_args"]) == ["currency", "adjusted"]
    assert "_component_name" not in vars(leaf)


def test_construction_runs_its_steps_in_order_through_the_modules_globals(monkeypatch):
    events = []
    monkeypatch.setattr(vc, "json", types.SimpleNamespace(dumps=lambda q: events.append(("dumps", q)) or "BODY"))
    monkeypatch.setattr(vc, "URL_VALIDATE", "https://validator/validate")
    monkeypatch.setattr(execute, "_authentication", lambda: events.append(("headers",)) or {"H": "1"})
    monkeypatch.setattr(vc, "requests", types.SimpleNamespace(
        post=lambda *args, **kwargs: events.append(("post", args, list(kwargs.items()))) or "REPLY"))
    monkeypatch.setattr(execute, "_process_return", lambda res: events.append(("process", res)) or "dropped")
    leaf = Open(venue="X")
    query = {"component_type": DATA, "component_name": MarketDataComponentType.OPEN, "component_args": {"venue": "X"},
             "children": []}
    assert events == [("dumps", query), ("headers",),
                      ("post", (), [("url", "https://validator/validate"), ("data", "BODY"), ("headers", {"H": "1"})]),
                      ("process", "REPLY")]
    assert leaf._query == query


# Each name the validation request uses, on the module it is looked up in, and a replacement that does the
# real one's work while leaving a mark: in `used`, or on the request itself (its query string, a header).
VALIDATION_NAMES = {
    "requests": (vc, lambda real, used: types.SimpleNamespace(
        post=lambda *args, **kwargs: used.append("requests") or real.post(*args, **kwargs))),
    "json": (vc, lambda real, used: types.SimpleNamespace(dumps=lambda q: used.append("json") or real.dumps(q))),
    "URL_VALIDATE": (vc, lambda real, used: real + "?by=URL_VALIDATE"),
    "_authentication": (execute, lambda real, used: lambda: dict(real(), **{"X-By": "_authentication"})),
    "_process_return": (execute, lambda real, used: lambda res: used.append("_process_return") or real(res)),
}


@pytest.mark.parametrize("name", list(VALIDATION_NAMES))
def test_each_name_of_the_validation_request_is_looked_up_at_every_construction(wire, token_home, monkeypatch,
                                                                               name):
    module, replacement = VALIDATION_NAMES[name]
    used = []

    def construct(currency):
        leaf = Close(currency=currency)
        sent = wire.calls[-1]
        marks = used + [m for m in (sent.raw_query.partition("=")[2], sent.headers.get("X-By")) if m]
        assert (sent.method, sent.path, sent.json()["component_args"]) == ("POST", "/validate", {"currency": currency})
        assert leaf._query["component_args"] == {"currency": currency}
        used.clear()
        return marks

    assert construct("USD") == []  # an earlier leaf, made with the module's own names
    monkeypatch.setattr(module, name, replacement(getattr(module, name), used))
    assert construct("EUR") == [name]
    monkeypatch.undo()
    assert construct("GBP") == [] and len(wire.calls) == 3


def test_a_refused_leaf_ends_in_system_exit_and_leaves_nothing(wire, token_home):
    wire.reply("POST", "/validate", {"detail": "Close takes no argument 'venue'"}, status=422)
    leaf = "unbound"
    with pytest.raises(SystemExit) as info:
        leaf = Close(venue="X")
    assert info.value.code == "Close takes no argument 'venue'" and leaf == "unbound"
    assert len(wire.calls) == 1


def test_a_message_reply_is_printed_and_the_leaf_made(wire, token_home, capsys):
    wire.reply("POST", "/validate", {"dtype": "str", "data": "accepted with a warning", "metadata": {}})
    assert Close()._query["component_args"] == {}
    assert capsys.readouterr().out == "accepted with a warning\n"


@pytest.mark.parametrize("home, args, kwargs, exc", [
    ("token_home", (1,), {}, TypeError),
    ("no_token_home", (), {"codes": {1, 2}}, TypeError),   # json refuses before the token is read
    ("no_token_home", (), {}, FileNotFoundError),
    ("empty_token_home", (), {}, TokenDoesNotExistError),
])
def test_construction_failures_send_nothing(request, wire, home, args, kwargs, exc):
    request.getfixturevalue(home)
    with pytest.raises(exc) as info:
        Close(*args, **kwargs)
    if args:
        assert str(info.value) == python_error("self, **kwargs", "__init__", "_VemtoDataComponent.__init__", None, *args)
    assert wire.calls == []


def test_component_name_cannot_be_assigned_on_a_leaf(wire, token_home):
    leaf = Close()
    with pytest.raises(AttributeError, match="^Can't modify _component_name$"):
        leaf._component_name = "Open"
    assert leaf._component_name is MarketDataComponentType.CLOSE and "_component_name" not in vars(leaf)
    leaf._query = {"replaced": True}
    leaf.note = 1
    assert leaf._query == {"replaced": True} and leaf.note == 1


def test_copying_a_leaf_sends_no_request(wire, token_home):
    leaf = Close(currency="USD")
    twin = leaf.copy()
    assert type(twin) is Close and twin._query == leaf._query and twin._query is not leaf._query
    assert twin._query["component_args"] is not leaf._query["component_args"]
    assert len(wire.calls) == 1


def test_leaves_offer_the_operations_and_build_plain_nodes_without_requests(wire, token_home):
    close, open_ = Close(), Open()
    built = [close + open_, close.n_periods_mean(5), open_.group_mean(close), close.map({"o": open_}), close > 1,
             close.cross_sectional_rank(), ~close]
    assert all(type(n) is _VemtoComponent for n in built) and len(wire.calls) == 2
    # A data leaf is a strict subclass: on the right of a comparison it answers first.
    assert (built[1] < close)._query["children"] == [close._query, built[1]._query]


# --- the value leaf ----------------------------------------------------------------------------------------------

def test_value_leaf_class_is_named_as_written_and_sends_no_request(wire):
    assert (VemtoValue.__name__, VemtoValue.__qualname__, VemtoValue.__doc__) == ("__VemtoValue", "__VemtoValue", None)
    assert VemtoValue.__bases__ == (_VemtoComponent,) and not issubclass(VemtoValue, _VemtoDataComponent)
    assert class_body(VemtoValue) == ["_component_type", "_component_name", "__init__"]
    value = VemtoValue(data=2.5)
    assert value._query == {"component_type": DATA, "component_name": OtherDataComponentType.VEMTOVALUE,
                            "component_args": {"data": 2.5}, "children": []}
    value._component_name = "changed"  # no guard on the value leaf
    assert wire.calls == []
    with pytest.raises(TypeError) as info:
        VemtoValue(3)
    assert str(info.value) == python_error("self, **kwargs", "__init__", "__VemtoValue.__init__", None, 3)


def test_operators_look_up_the_value_leaf_when_they_run(monkeypatch):
    made = []

    class Recorder(_VemtoComponent):
        def __init__(self, **kwargs):
            made.append(kwargs)
            super().__init__(component_type=DATA, component_name="V", component_args=kwargs, children=[])

    monkeypatch.setattr(vc, "__VemtoValue", Recorder)
    assert (node() * 4)._query["children"][1]["component_name"] == "V" and made == [{"data": 4}]


# --- service methods ------------------------------------------------------------------------------------------

@pytest.mark.parametrize("call, forwarded", [
    (lambda n: n.get_data("U1"), ("get_data", [("universename", "U1")])),
    (lambda n: n.get_data("U1", "2020-01-01"), ("get_data", [("universename", "U1"), ("startdate", "2020-01-01")])),
    (lambda n: n.get_data("U1", enddate="2021-01-01", startdate="2020-01-01"),
     ("get_data", [("universename", "U1"), ("enddate", "2021-01-01"), ("startdate", "2020-01-01")])),
    (lambda n: n.get_data(universename="U1", shownid=["ticker", "ISIN"]),
     ("get_data", [("universename", "U1"), ("shownid", [SMValueType.TICKER, SMValueType.ISIN])])),
    (lambda n: n.save_dataquery("my query"), ("save_dataquery", [("dataqueryname", "my query")])),
])
def test_service_methods_forward_only_what_the_caller_passed(service, call, forwarded):
    n = node() > 1
    assert call(n) == forwarded[0] + " result"
    # repr tells a converted member from the text it equals.
    assert repr(service) == repr([(forwarded[0], (n,), forwarded[1])])


@pytest.mark.parametrize("call, exc", [
    (lambda n: n.get_data(), TypeError),
    (lambda n: n.get_data("bad_name"), TypeError),
    (lambda n: n.get_data("U1", "1600-01-01"), AssertionError),
    (lambda n: n.get_data("U1", shownid=["nope"]), ValueError),
    (lambda n: n.save_dataquery(), TypeError),
    (lambda n: n.save_dataquery(5), TypeError),
    (lambda n: n.screen("U1", "D"), TypeError),
    (lambda n: n.screen("U1", "X", "U2"), ValueError),
])
def test_refused_service_calls_forward_nothing(service, call, exc):
    with pytest.raises(exc):
        call(node() > 1)
    assert service == []


@pytest.mark.parametrize("name", LOGICAL)
def test_screen_forwards_logical_nodes_with_the_converted_frequency(service, name):
    n = getattr(node(), name)(1)
    assert n.screen("U1", "D", "U2", enddate="2021-01-01") == "screen result"
    assert service == [("screen", (n,), [("universename", "U1"), ("frequency", FrequencyType.CALENDAR_DAY),
                                         ("newuniversename", "U2"), ("enddate", "2021-01-01")])]
    assert type(service[0][2][1][1]) is FrequencyType


@pytest.mark.parametrize("make", [
    lambda: node() + 3, lambda: ~node(), lambda: node().map({}), lambda: node().resample("M"), lambda: node().sqrt(),
    lambda: 3 + node(), lambda: node(), lambda: VemtoValue(data=1),
    lambda: _VemtoComponent(component_type=FUNCTION, component_name="__invert__", component_args={}, children=[]),
])
def test_screen_refuses_what_is_no_logical_operation_before_any_request(service, wire, make):
    n = make()
    if not hasattr(n, "_component_name"):
        # A leaf rebuilt from a stored query has no component name to judge.
        with pytest.raises(AttributeError, match="_component_name"):
            n.screen("U1", "D", "U2")
    else:
        with pytest.raises(TypeError, match="^" + NOT_LOGICAL.replace(".", r"\.") + "$"):
            n.screen("U1", "D", "U2")
    assert service == [] and wire.calls == []


def test_screen_refuses_a_data_leaf_even_under_a_logical_name(service, wire, token_home):
    class Sneaky(_VemtoDataComponent):
        _component_name = "__gt__"

    leaf = Sneaky()
    with pytest.raises(TypeError, match="^" + NOT_LOGICAL.replace(".", r"\.") + "$"):
        leaf.screen("U1", "D", "U2")
    assert service == [] and len(wire.calls) == 1


def test_a_rebuilt_logical_node_can_be_screened(service):
    stored = json.loads(json.dumps((node() > 3)._query))
    rebuilt = _VemtoComponent(**stored)
    rebuilt.screen("U1", "M", "U2")
    assert service[0][0] == "screen" and service[0][1] == (rebuilt,)


def test_get_data_travels_to_the_service_as_the_whole_tree(wire, token_home):
    wire.table("POST", "/service/query", {"value": {"0": 1.5}})
    tree = (node() > 3).n_periods_mean(5)
    frame = tree.get_data("U1")
    assert frame.to_dict() == {"value": {"0": 1.5}}
    (call,) = wire.calls
    assert call.path == "/service/query" and call.query == [("universename", "U1"), ("view", "True")]
    assert call.json() == [json.loads(json.dumps(tree._query))]
