"""The abstract query node: its query dictionary, the tree print and copying."""
import abc
import builtins
import copy

import pytest

from vemto._common.const import FrequencyType, MarketDataComponentType, RankType, VemtoComponentType
from vemto._vemtocomponent import abstract_vemtocomponent as avc
from vemto._vemtocomponent.abstract_vemtocomponent import _AbstractVemtoComponent
from vemto._vemtocomponent.vemtocomponent import _VemtoComponent
from helpers import class_body, python_error

DATA = VemtoComponentType.DATA_COMPONENT
FUNCTION = VemtoComponentType.FUNCTION_COMPONENT
DOC = "\n    Args:\n        query(dict): incl. component_type, component_name, component_args, children\n    "


def leaf(name, **args):
    return _VemtoComponent(component_type=DATA, component_name=name, component_args=args, children=[])


@pytest.fixture
def tree():
    """(close.n_periods_mean(20) + open), over leaves named by enumeration members."""
    close = leaf(MarketDataComponentType.CLOSE, currency="USD")
    open_ = leaf(MarketDataComponentType.OPEN)
    return close.n_periods_mean(20) + open_


VERBOSE = (
    " ==== __add__\n"
    "\t parameters: {}\n"
    "\t ==== n_periods_mean\n"
    "\t\t parameters: {\n"
    "\t\t\t n : 20\n"
    "\t\t\t }\n"
    "\t\t ==== MarketDataComponentType.CLOSE\n"
    "\t\t\t parameters: {\n"
    "\t\t\t\t currency : USD\n"
    "\t\t\t\t }\n"
    "\t ==== MarketDataComponentType.OPEN\n"
    "\t\t parameters: {}\n"
)
COMPACT = (
    " ==== __add__\n"
    "\t ==== n_periods_mean\n"
    "\t\t ==== MarketDataComponentType.CLOSE\n"
    "\t ==== MarketDataComponentType.OPEN\n"
)


def test_module_statements_bind_their_names_in_order():
    names = [n for n in vars(avc) if not n.startswith("__")]
    assert names == ["ABC", "copy", "VemtoComponentType", "json", "_AbstractVemtoComponent"]
    assert avc.copy is copy and avc.ABC is abc.ABC and avc.__doc__ is None and not hasattr(avc, "__all__")


def test_class_is_an_abc_with_its_docstring_and_body_in_order():
    cls = _AbstractVemtoComponent
    assert type(cls) is abc.ABCMeta and cls.__bases__ == (abc.ABC,) and cls.__abstractmethods__ == frozenset()
    assert cls.__doc__ == DOC
    assert class_body(cls) == ["__init__", "__repr__", "_dict_to_tree", "copy", "query"]
    assert cls.__init__.__qualname__ == "_AbstractVemtoComponent.__init__"
    assert cls.__init__.__annotations__ == {"component_type": str, "component_name": str, "component_args": dict,
                                            "children": list}
    assert cls._dict_to_tree.__annotations__ == {"query": dict, "verbose": bool, "depth": int}
    assert str(__import__("inspect").signature(cls.query)) == "(self, verbose: bool = True)"


def test_query_dictionary_holds_the_arguments_themselves_in_key_order():
    args, children = {"n": 5}, [{"x": 1}]
    node = _AbstractVemtoComponent(children=children, component_args=args, component_name="n_periods_mean",
                                   component_type=FUNCTION)
    assert list(node._query) == ["component_type", "component_name", "component_args", "children"]
    assert node._query["component_args"] is args and node._query["children"] is children
    assert node._query["component_type"] is FUNCTION


@pytest.mark.parametrize("component_type, gets_name", [
    (FUNCTION, True),
    ("functioncomponent", True),   # a query rebuilt from stored JSON holds the plain text
    (DATA, False),
    ("datacomponent", False),
])
def test_function_nodes_record_their_component_name(component_type, gets_name):
    node = _AbstractVemtoComponent(component_type=component_type, component_name="sqrt", component_args={},
                                   children=[])
    assert hasattr(node, "_component_name") is gets_name
    if gets_name:
        assert node._component_name == "sqrt"


def test_a_class_attribute_named_component_name_is_kept():
    class Named(_AbstractVemtoComponent):
        _component_name = "own"

    node = Named(component_type=FUNCTION, component_name="sqrt", component_args={}, children=[])
    assert "_component_name" not in vars(node) and node._component_name == "own"


@pytest.mark.parametrize("args, kwargs", [
    ((1,), {"component_type": FUNCTION, "component_name": "n", "component_args": {}, "children": []}),
    ((), {"component_type": FUNCTION, "component_name": "n", "component_args": {}}),
    ((), {}),
    ((), {"component_type": FUNCTION, "component_name": "n", "component_args": {}, "children": [], "extra": 1}),
])
def test_initialiser_takes_the_four_keywords_only(args, kwargs):
    expected = python_error("self, *, component_type, component_name, component_args, children",
                            "__init__", "_AbstractVemtoComponent.__init__", object(), *args, **kwargs)
    with pytest.raises(TypeError) as info:
        _AbstractVemtoComponent(*args, **kwargs)
    assert str(info.value) == expected


def test_verbose_tree_print(tree, capsys):
    assert tree.query() is None
    assert capsys.readouterr().out == VERBOSE


def test_compact_tree_print_and_repr(tree, capsys):
    tree.query(False)
    assert capsys.readouterr().out == COMPACT
    assert repr(tree) == "Query Structure"
    assert capsys.readouterr().out == COMPACT
    assert str(tree) == "Query Structure"
    assert capsys.readouterr().out == COMPACT


def test_members_and_dictionaries_print_in_their_str_form(capsys):
    a, b = leaf("Close"), leaf("Open")
    a.map({"other": b, "k": 3}).cross_sectional_rank().resample("M").query()
    assert capsys.readouterr().out == (
        " ==== resample\n"
        "\t parameters: {\n"
        "\t\t frequency : FrequencyType.MONTH_END\n"
        "\t\t }\n"
        "\t ==== cross_sectional_rank\n"
        "\t\t parameters: {\n"
        "\t\t\t rank_method : RankType.STANDARD\n"
        "\t\t\t }\n"
        "\t\t ==== map\n"
        "\t\t\t parameters: {\n"
        "\t\t\t\t other : " + str({"value": b._query, "type": "node"}) + "\n"
        "\t\t\t\t k : {'value': 3, 'type': None}\n"
        "\t\t\t\t }\n"
        "\t\t\t ==== Close\n"
        "\t\t\t\t parameters: {}\n"
        "\t\t\t ==== Open\n"
        "\t\t\t\t parameters: {}\n"
    )
    assert FrequencyType.MONTH_END == "M" and RankType.STANDARD == "standard"


def test_each_line_is_one_positional_print_call_looked_up_when_it_runs(tree, monkeypatch):
    calls = []
    monkeypatch.setattr(builtins, "print", lambda *args, **kwargs: calls.append((args, kwargs)))
    tree.query(verbose=False)
    assert calls == [
        (("", "====", "__add__"), {}),
        (("\t", "====", "n_periods_mean"), {}),
        (("\t\t", "====", MarketDataComponentType.CLOSE), {}),
        (("\t", "====", MarketDataComponentType.OPEN), {}),
    ]
    # A global of the module stands before the builtin.
    module_calls = []
    monkeypatch.setattr(avc, "print", lambda *args: module_calls.append(args), raising=False)
    leaf("Close").query()
    assert module_calls == [("", "====", "Close"), ("\t", "parameters: {}")]


def test_the_root_verbose_flag_and_a_subclass_override_govern_every_level(capsys):
    seen = []

    class Traced(_VemtoComponent):
        def _dict_to_tree(self, query, verbose, depth=0):
            seen.append((query["component_name"], verbose, depth))
            return super()._dict_to_tree(query, verbose, depth)

    a = leaf("Close")
    node = Traced(component_type=FUNCTION, component_name="__add__", component_args={}, children=[a._query, a._query])
    node._dict_to_tree(node._query, "yes", 3)
    assert seen == [("__add__", "yes", 3), ("Close", True, 4), ("Close", True, 4)]
    out = capsys.readouterr().out
    assert out.splitlines()[0] == "\t\t\t ==== __add__" and out.count("parameters: {}") == 3


def test_a_missing_key_stops_the_print_after_the_lines_already_printed(capsys):
    node = leaf("Close")
    with pytest.raises(KeyError, match="children"):
        node._dict_to_tree({"component_name": "x", "component_args": {"a": 1}}, True)
    assert capsys.readouterr().out == " ==== x\n\t parameters: {\n\t\t a : 1\n\t\t }\n"


def test_copy_is_a_deep_copy_sharing_nothing(tree):
    twin = tree.copy()
    assert type(twin) is _VemtoComponent and twin is not tree
    assert twin._query == tree._query and twin._component_name == "__add__"
    assert twin._query is not tree._query
    assert twin._query["children"][0] is not tree._query["children"][0]
    assert twin._query["children"][0]["component_args"] is not tree._query["children"][0]["component_args"]


def test_copy_goes_through_the_modules_copy_global(tree, monkeypatch):
    monkeypatch.setattr(avc, "copy", type("FakeCopy", (), {"deepcopy": staticmethod(lambda obj: ("copied", obj))}))
    assert tree.copy() == ("copied", tree)
