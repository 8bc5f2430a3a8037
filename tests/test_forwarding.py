"""Request forwarding of node methods, and the utilities package."""
import inspect
import types

import pytest

import vemto._utils
from vemto._common.const import SMValueType
from vemto._utils import auth_utils, validate_utils, vemtocomponent_utils
from vemto._utils.validate_utils import _validate_args
from vemto._utils.vemtocomponent_utils import _req_call


@pytest.fixture
def service():
    """A namespace standing in for the service client; records each forwarded call in order."""
    log = []

    def get_data(node, **kwargs):
        log.append(("op", node, list(kwargs.items())))
        return "frame"

    return types.SimpleNamespace(get_data=get_data, log=log)


@pytest.fixture
def Node(service):
    class Node:
        @_req_call(service)
        def get_data(self, universename, startdate=None, enddate=None, shownid=None):
            """Retrieve data."""
            local = (universename, startdate)  # a local name after the parameters
            service.log.append(("body", self, local))
            return "dropped"

    return Node


@pytest.mark.parametrize(
    "args, kwargs, sent",
    [
        (("U1", "2020-01-01"), {}, [("universename", "U1"), ("startdate", "2020-01-01")]),
        (
            ("U1", "2020-01-01"),
            {"enddate": "2021-01-01"},
            [("universename", "U1"), ("startdate", "2020-01-01"), ("enddate", "2021-01-01")],
        ),
        (
            ("U1",),
            {"shownid": ["ticker"], "startdate": None},
            [("universename", "U1"), ("shownid", ["ticker"]), ("startdate", None)],
        ),
        ((), {"enddate": "2021-01-01", "universename": "U1"}, [("enddate", "2021-01-01"), ("universename", "U1")]),
        (("U1", None, "2021-01-01", ["ISIN"]), {},
         [("universename", "U1"), ("startdate", None), ("enddate", "2021-01-01"), ("shownid", ["ISIN"])]),
    ],
)
def test_passed_arguments_are_forwarded_by_name_positional_first_then_keywords(Node, service, args, kwargs, sent):
    node = Node()
    assert node.get_data(*args, **kwargs) == "frame"
    body, op = service.log
    assert body[0] == "body" and body[1] is node
    assert op == ("op", node, sent)


def test_the_body_runs_first_and_its_refusal_stops_the_call(service):
    class Node:
        @_req_call(service)
        def get_data(self, universename):
            if universename == "refused":
                raise RuntimeError("not a logical operation")
            service.log.append(("body", self, universename))

    node = Node()
    with pytest.raises(RuntimeError, match="not a logical operation"):
        node.get_data("refused")
    assert service.log == []
    node.get_data("U1")
    assert [entry[0] for entry in service.log] == ["body", "op"]


@pytest.mark.parametrize(
    "call",
    [
        lambda node: node.get_data(),
        lambda node: node.get_data("U1", bogus=1),
        lambda node: node.get_data("U1", 2, 3, 4, 5),
        lambda node: node.get_data("U1", universename="U2"),
    ],
    ids=["missing", "unknown keyword", "too many", "twice"],
)
def test_argument_errors_are_the_interpreters_own_from_the_method_call(Node, service, call):
    class Plain:
        def get_data(self, universename, startdate=None, enddate=None, shownid=None):
            pass

    with pytest.raises(TypeError) as raised:
        call(Node())
    with pytest.raises(TypeError) as reference:
        call(Plain())
    assert str(raised.value).split("()", 1)[1] == str(reference.value).split("()", 1)[1]
    assert service.log == []


def test_the_operation_is_looked_up_on_the_namespace_at_each_call():
    namespace = types.SimpleNamespace()  # still empty when the method is decorated

    class Node:
        @_req_call(namespace)
        def save_dataquery(self, name):
            pass

    with pytest.raises(AttributeError, match="save_dataquery"):
        Node().save_dataquery("q")
    namespace.save_dataquery = lambda node, **kw: ("first", kw)
    assert Node().save_dataquery("q") == ("first", {"name": "q"})
    namespace.save_dataquery = lambda node, **kw: ("second", kw)
    assert Node().save_dataquery(name="r") == ("second", {"name": "r"})


def test_the_operation_s_exceptions_pass_through(Node, service):
    def failing(node, **kwargs):
        raise SystemExit("error reply")

    service.get_data = failing
    with pytest.raises(SystemExit, match="error reply"):
        Node().get_data("U1")


def test_the_forwarder_keeps_the_method_s_identity(Node):
    method = Node.__dict__["get_data"]
    inner = method.__wrapped__
    assert inner.__name__ == "get_data"
    for attr in ("__name__", "__qualname__", "__doc__", "__module__", "__annotations__"):
        assert getattr(method, attr) == getattr(inner, attr)
    assert str(inspect.signature(method)) == "(self, universename, startdate=None, enddate=None, shownid=None)"

    decorator = _req_call(object())
    assert decorator.__qualname__ == "_req_call.<locals>.decorator"


def test_values_converted_by_the_validator_are_forwarded_as_converted(service):
    class Node:
        @_validate_args
        @_req_call(service)
        def get_data(self, universename: str, startdate=None, shownid: list = None):
            pass

    node = Node()
    node.get_data("U1", None, ["ticker", "ISIN"])
    node.get_data("U1", shownid=["CUSIP"])
    assert service.log[0] == ("op", node, [("universename", "U1"), ("startdate", None),
                                            ("shownid", [SMValueType.TICKER, SMValueType.ISIN])])
    assert service.log[1] == ("op", node, [("universename", "U1"), ("shownid", [SMValueType.CUSIP])])
    assert type(service.log[1][2][1][1][0]) is SMValueType
    with pytest.raises(TypeError, match="^universename not to include special characters$"):
        node.get_data("U_1")
    assert len(service.log) == 2


@pytest.mark.parametrize(
    "name, module",
    [
        ("_req_call", vemtocomponent_utils),
        ("_validate_args", validate_utils),
        ("_create_token", auth_utils),
        ("_find_file_path", auth_utils),
        ("TokenDoesNotExistError", auth_utils),
    ],
)
def test_the_utilities_package_binds_the_modules_own_objects(name, module):
    assert getattr(vemto._utils, name) is getattr(module, name)


def test_the_utilities_package_defines_no_all():
    assert not hasattr(vemto._utils, "__all__")
    assert vemto._utils.__doc__ is None
