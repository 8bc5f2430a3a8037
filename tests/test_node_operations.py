"""The node class and its operations: what each decorator family records, operand handling, and the
interpreter's dispatch of operators onto the node's methods."""
import abc
import copy
import decimal
import fractions
import inspect
import json
import math
import numbers

import pytest

import vemto._core.execute as execute
from vemto._common.const import FrequencyType, OtherDataComponentType, RankType, VemtoComponentType
from vemto._vemtocomponent import vemtocomponent as vc
from vemto._vemtocomponent.abstract_vemtocomponent import _AbstractVemtoComponent
from vemto._vemtocomponent.vemtocomponent import _VemtoComponent
from helpers import class_body, python_error

DATA = VemtoComponentType.DATA_COMPONENT
FUNCTION = VemtoComponentType.FUNCTION_COMPONENT
VemtoValue = vars(vc)["__VemtoValue"]

BINARY = ["__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__", "__truediv__", "__rtruediv__",
          "__mod__", "__rmod__", "__pow__", "__rpow__", "__eq__", "__ne__", "__gt__", "__ge__", "__lt__", "__le__",
          "__and__", "__or__", "__xor__"]
UNARY = ["trunc", "floor", "ceil", "tanh", "cosh", "sinh", "arctan", "arccos", "arcsin", "tan", "cos", "sin", "sqrt",
         "ln", "exp", "absolute"]
N_PERIODS = ["n_periods_pct_change", "n_periods_shift", "n_periods_diff", "n_periods_maximum", "n_periods_minimum",
             "n_periods_mean", "n_periods_ewma", "n_periods_median", "n_periods_sum", "n_periods_stderror",
             "n_periods_std", "n_periods_z_score"]
CROSS_PLAIN = ["cross_sectional_z_score", "cross_sectional_demean", "cross_sectional_sum", "cross_sectional_max",
               "cross_sectional_min", "cross_sectional_mean", "cross_sectional_std", "cross_sectional_median",
               "cross_sectional_count"]
GROUP_PLAIN = ["group_mean", "group_std", "group_min", "group_sum", "group_count", "group_median", "group_demean",
               "group_z_score"]
BODY = (["__init__"] + BINARY + ["__invert__", "resample", "round"] + UNARY[:13] + ["log"] + UNARY[13:] + N_PERIODS
        + ["cross_sectional_rank", "cross_sectional_percentile", "cross_sectional_quantile"] + CROSS_PLAIN
        + GROUP_PLAIN + ["group_rank", "group_percentile", "group_quantile"]
        + ["save_dataquery", "get_data", "screen", "map"])
# Forward operator text of each operator method, reflected ones borrowing their forward operator's.
OP_TEXT = {"__add__": "+", "__sub__": "-", "__mul__": "*", "__truediv__": "/", "__mod__": "%", "__pow__": "**",
           "__eq__": "==", "__ne__": "!=", "__gt__": ">", "__ge__": ">=", "__lt__": "<", "__le__": "<=",
           "__and__": "&", "__or__": "|", "__xor__": "^"}
OP_TEXT.update({"__r" + name[2:]: OP_TEXT[name] for name in ("__add__", "__sub__", "__mul__", "__truediv__",
                                                             "__mod__", "__pow__")})


def leaf(name="Close", **args):
    return _VemtoComponent(component_type=DATA, component_name=name, component_args=args, children=[])


def value_query(number):
    return {"component_type": DATA, "component_name": OtherDataComponentType.VEMTOVALUE,
            "component_args": {"data": number}, "children": []}


def node_query(name, args, *children):
    return {"component_type": FUNCTION, "component_name": name, "component_args": args, "children": list(children)}


@pytest.fixture
def a():
    return leaf("Close", currency="USD")


@pytest.fixture
def b():
    return leaf("Open")


# --- module and class ---------------------------------------------------------------------------------------

def test_module_statements_bind_their_names_in_order():
    from vemto._common import const
    names = [n for n in vars(vc) if not (n.startswith("__") and n.endswith("__"))]
    assert names == (["ABC", "abstractmethod", "wraps", "requests", "numbers", "math", "json", "pd",
                      "_AbstractVemtoComponent"] + list(const.__all__) + ["URL_VALIDATE", "execute", "_validate_args",
                     "_req_call", "binary_operation", "operation", "n_period_operation", "cross_sectional_operation",
                     "group_operation", "_functioncomponent_builder", "_VemtoComponent", "_VemtoDataComponent",
                     "__VemtoValue"])
    assert vc.execute is execute and vc.numbers is numbers and vc.__doc__ is None and not hasattr(vc, "__all__")


def test_node_class_body_is_in_order_and_nodes_are_unhashable(a):
    cls = _VemtoComponent
    assert cls.__bases__ == (_AbstractVemtoComponent,) and cls.__doc__ == _AbstractVemtoComponent.__doc__
    assert class_body(cls, also_ignore={"__hash__"}) == BODY
    assert len(BODY) == 81 and vars(cls)["__hash__"] is None
    for bad in (lambda: hash(a), lambda: {a}, lambda: {a: 1}):
        with pytest.raises(TypeError, match="unhashable type: '_VemtoComponent'"):
            bad()


# Parameters as inspect shows them, and how many wrappers stand around the empty method.
SIGNATURES = [(name, "(self, other)", 1) for name in BINARY] + [
    ("__invert__", "(self)", 1),
    ("resample", "(self, frequency: str, lookback: int = None, beyond: bool = True)", 2),
    ("round", "(self, n: int)", 1),
    ("log", "(self, base: numbers.Real = 2.718281828459045)", 2),
    ("sqrt", "(self)", 1),
    ("n_periods_mean", "(self, n: int)", 2),
    ("cross_sectional_rank", "(self, rank_method: str = 'standard', ascending: bool = True)", 2),
    ("cross_sectional_quantile",
     "(self, bins: int, rank_method: str = 'standard', ascending: bool = True, right: bool = True)", 2),
    ("cross_sectional_count", "(self)", 1),
    ("group_mean", "(self, group)", 1),
    ("group_quantile",
     "(self, group, bins: int, rank_method: str = 'standard', ascending: bool = True, right: bool = True)", 2),
    ("save_dataquery", "(self, dataqueryname: str) -> None", 2),
    ("get_data", "(self, universename: str, startdate: str = None, enddate: str = None, shownid: list = None)"
                 " -> pandas.core.frame.DataFrame", 2),
    ("screen", "(self, universename: str, frequency: str, newuniversename: str, startdate: str = None,"
               " enddate: str = None)", 2),
    ("map", "(self, args: dict)", 1),
]


@pytest.mark.parametrize("name, signature, wrappers", SIGNATURES)
def test_methods_keep_their_identity_and_parameters_through_the_decorators(name, signature, wrappers):
    method = vars(_VemtoComponent)[name]
    assert (method.__name__, method.__qualname__, method.__doc__) == (name, "_VemtoComponent." + name, None)
    assert str(inspect.signature(method)) == signature
    inner, depth = method, 0
    while hasattr(inner, "__wrapped__"):
        inner, depth = inner.__wrapped__, depth + 1
    assert depth == wrappers
    assert inner.__qualname__ == "_VemtoComponent." + name
    if name not in ("screen", "map"):  # the only methods with a body of their own
        assert inner(*[None] * len(inspect.signature(inner).parameters)) is None


@pytest.mark.parametrize("factory, params, qualname", [
    ("binary_operation", ["obj", "other"], "binary_operation.<locals>.wrapper"),
    ("operation", ["obj", "args", "kwargs"], "operation.<locals>.wrapper"),
    ("n_period_operation", ["obj", "n"], "n_period_operation.<locals>.wrapper"),
    ("cross_sectional_operation", ["obj", "args", "kwargs"], "operation.<locals>.wrapper"),
    ("group_operation", ["obj", "other", "args", "kwargs"], "group_operation.<locals>.wrapper"),
])
def test_factories_make_a_wrapper_and_hand_it_to_wraps_looked_up_when_they_run(monkeypatch, factory, params, qualname):
    seen = []

    def fake_wraps(func):
        def apply(wrapper):
            seen.append((func, wrapper))
            return wrapper
        return apply

    monkeypatch.setattr(vc, "wraps", fake_wraps)

    def method(self):
        pass

    wrapper = getattr(vc, factory)(method)
    assert seen == [(method, wrapper)]
    assert (wrapper.__name__, wrapper.__qualname__) == ("wrapper", qualname)
    assert list(inspect.signature(wrapper).parameters) == params


def test_node_initialiser_passes_the_keywords_to_the_base():
    stored = {"component_type": "functioncomponent", "component_name": "__gt__", "component_args": {},
              "children": [json.loads(json.dumps(leaf()._query))]}
    node = _VemtoComponent(**stored)
    assert node._query == stored and node._component_name == "__gt__"
    with pytest.raises(TypeError) as info:
        _VemtoComponent(1)
    assert str(info.value) == python_error("self, **kwargs", "__init__", "_VemtoComponent.__init__", None, 1)


# --- the builder ------------------------------------------------------------------------------------------

def test_builder_makes_a_function_node_over_the_childrens_own_dictionaries(a, b):
    args = {"n": 3}
    node = vc._functioncomponent_builder("n_periods_mean", args, a, b)
    assert type(node) is _VemtoComponent and node._component_name == "n_periods_mean"
    assert node._query == node_query("n_periods_mean", {"n": 3}, a._query, b._query)
    assert node._query["component_args"] is args
    assert node._query["children"][0] is a._query and node._query["children"][1] is b._query


class Meta(type(_VemtoComponent)):
    def __call__(cls, **kwargs):
        return ("metaclass call", sorted(kwargs))


class OwnNew(_VemtoComponent):
    def __new__(cls, **kwargs):
        return ("own new", sorted(kwargs))


class Tagged(_VemtoComponent):
    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.tag = "tagged"


class BadInit(_VemtoComponent):
    def __init__(self, **kwargs):
        return 1


KEYS = ["children", "component_args", "component_name", "component_type"]


@pytest.mark.parametrize("cls, check", [
    (Meta("ByMeta", (_VemtoComponent,), {}), lambda made: made == ("metaclass call", KEYS)),
    (OwnNew, lambda made: made == ("own new", KEYS)),
    (Tagged, lambda made: type(made) is Tagged and made.tag == "tagged" and made._component_name == "__add__"),
    (lambda **kwargs: sorted(kwargs), lambda made: made == KEYS),
])
def test_builder_makes_its_node_by_calling_the_class_it_finds(monkeypatch, a, cls, check):
    monkeypatch.setattr(vc, "_VemtoComponent", cls)
    assert check(vc._functioncomponent_builder("__add__", {}, a, a))


class Abstract(_VemtoComponent):
    @abc.abstractmethod
    def extra(self):
        pass


@pytest.mark.parametrize("cls, message", [
    (BadInit, "__init__() should return None, not 'int'"),
    (Abstract, "Can't instantiate abstract class Abstract with abstract method extra"),
])
def test_instantiation_errors_are_the_interpreters(monkeypatch, a, cls, message):
    monkeypatch.setattr(vc, "_VemtoComponent", cls)
    with pytest.raises(TypeError) as info:
        vc._functioncomponent_builder("__add__", {}, a)
    assert str(info.value) == message


@pytest.mark.parametrize("owner", [_VemtoComponent, _AbstractVemtoComponent])
def test_an_initialiser_replaced_after_nodes_were_made_runs_for_the_next_node(monkeypatch, a, b, owner):
    a + b
    seen = []
    original = _AbstractVemtoComponent.__init__

    def recording(self, **kwargs):
        seen.append(sorted(kwargs))
        original(self, **kwargs)

    monkeypatch.setattr(owner, "__init__", recording)
    node = a + b
    assert seen == [KEYS] and node._query == node_query("__add__", {}, a._query, b._query)
    monkeypatch.undo()
    a + b
    assert seen == [KEYS]


@pytest.mark.parametrize("owner", [VemtoValue, _VemtoComponent, _AbstractVemtoComponent])
def test_a_value_leaf_initialiser_replaced_after_values_were_made_runs_for_the_next_value(monkeypatch, a, owner):
    a + 3
    seen = []
    original = owner.__init__

    def recording(self, **kwargs):
        if type(self) is VemtoValue:
            seen.append(kwargs)
        original(self, **kwargs)

    monkeypatch.setattr(owner, "__init__", recording)
    VemtoValue.__init__  # a lookup gives the changed class its next version tag before the leaf is made
    node = a + 3
    assert seen == [{"data": 3} if owner is VemtoValue else value_query(3)] and node._query == node_query("__add__", {}, a._query, value_query(3))
    monkeypatch.setattr(VemtoValue, "_component_name", "renamed")
    assert (a + 4)._query["children"][1]["component_name"] == "renamed"


def leaf_hooks(seen):
    """Ways a value leaf's class can make the leaf itself matter; each records that it ran."""
    def setattr_(self, name, value):
        seen.append(name)
        object.__setattr__(self, name, value)

    def getattribute(self, name):
        seen.append(name)
        return object.__getattribute__(self, name)

    def query_property():
        def set_(self, value):
            seen.append("_query")
            self.__dict__["_query"] = value
        return property(lambda self: self.__dict__["_query"], set_)

    return {
        "__del__": lambda self: seen.append("__del__"),
        "__setattr__": setattr_,
        "__getattribute__": getattribute,
        "_component_type": property(lambda self: seen.append("_component_type") or DATA),
        "_query": query_property(),
    }


@pytest.mark.parametrize("hook", ["__del__", "__setattr__", "__getattribute__", "_component_type", "_query"])
def test_a_value_leaf_whose_class_makes_the_leaf_matter_is_made(monkeypatch, a, hook):
    a + 3
    seen = []
    monkeypatch.setattr(VemtoValue, hook, leaf_hooks(seen)[hook], raising=False)
    node = a + 3
    assert seen and node._query == node_query("__add__", {}, a._query, value_query(3))
    monkeypatch.undo()
    seen.clear()
    assert (3 + a)._query == node_query("__radd__", {}, value_query(3), a._query) and seen == []


def test_builder_refuses_no_children_and_children_without_a_query():
    with pytest.raises(Exception, match=r"^need children \(can be empty\)$"):
        vc._functioncomponent_builder("x", {})
    with pytest.raises(AttributeError, match="_query"):
        vc._functioncomponent_builder("x", {}, 5)


def test_wrappers_look_up_the_builder_and_the_table_when_they_run(a, b, monkeypatch):
    calls = []
    monkeypatch.setattr(vc, "_functioncomponent_builder", lambda *args: calls.append(args) or "built")
    assert a + b == "built" and a.sqrt() == "built"
    assert calls == [("__add__", {}, a, b), ("sqrt", {}, a)]
    monkeypatch.setattr(vc, "FUNCTIONS", {"__add__": {"op": "plus", "type": "binary"}})
    with pytest.raises(TypeError, match="^plus missing 1 required positional argument$"):
        a + None


# --- operator methods -------------------------------------------------------------------------------------

@pytest.mark.parametrize("expression, name, order", [
    (lambda a, b: a + b, "__add__", "ab"), (lambda a, b: a - b, "__sub__", "ab"), (lambda a, b: a * b, "__mul__", "ab"),
    (lambda a, b: a / b, "__truediv__", "ab"), (lambda a, b: a % b, "__mod__", "ab"),
    (lambda a, b: a ** b, "__pow__", "ab"), (lambda a, b: pow(a, b), "__pow__", "ab"),
    (lambda a, b: a == b, "__eq__", "ab"), (lambda a, b: a != b, "__ne__", "ab"), (lambda a, b: a > b, "__gt__", "ab"),
    (lambda a, b: a >= b, "__ge__", "ab"), (lambda a, b: a < b, "__lt__", "ab"), (lambda a, b: a <= b, "__le__", "ab"),
    (lambda a, b: a & b, "__and__", "ab"), (lambda a, b: a | b, "__or__", "ab"), (lambda a, b: a ^ b, "__xor__", "ab"),
])
def test_operators_between_nodes_build_the_left_nodes_forward_node(a, b, expression, name, order):
    node = expression(a, b)
    assert type(node) is _VemtoComponent and node._component_name == name
    assert node._query == node_query(name, {}, a._query, b._query)
    assert node._query["children"][0] is a._query and node._query["children"][1] is b._query


@pytest.mark.parametrize("number", [3, 2.5, True, False, fractions.Fraction(1, 3)])
def test_real_numbers_become_value_leaves(a, number):
    node = a + number
    assert node._query == node_query("__add__", {}, a._query, value_query(number))
    assert node._query["children"][1]["component_args"]["data"] is number


@pytest.mark.parametrize("expression, name, first_is_value", [
    (lambda a: 3 + a, "__radd__", True), (lambda a: 3 - a, "__rsub__", True), (lambda a: 3 * a, "__rmul__", True),
    (lambda a: 3 / a, "__rtruediv__", True), (lambda a: 3 % a, "__rmod__", True), (lambda a: 3 ** a, "__rpow__", True),
    (lambda a: 3 == a, "__eq__", False), (lambda a: 3 != a, "__ne__", False), (lambda a: 3 < a, "__gt__", False),
    (lambda a: 3 <= a, "__ge__", False), (lambda a: 3 > a, "__lt__", False), (lambda a: 3 >= a, "__le__", False),
])
def test_a_number_on_the_left_reaches_the_reflected_or_mirrored_method(a, expression, name, first_is_value):
    node = expression(a)
    children = [value_query(3), a._query] if first_is_value else [a._query, value_query(3)]
    assert node._query == node_query(name, {}, *children)


@pytest.mark.parametrize("expression", [lambda a: 1 & a, lambda a: 1 | a, lambda a: 1 ^ a, lambda a: -a,
                                        lambda a: +a, lambda a: abs(a), lambda a: a // 2, lambda a: a @ a,
                                        lambda a: a << 1])
def test_operators_without_a_method_fail_with_the_interpreters_error(a, expression):
    with pytest.raises(TypeError, match="^(unsupported operand|bad operand)"):
        expression(a)


@pytest.mark.parametrize("name", BINARY)
def test_none_and_foreign_operands_are_refused_with_the_operator_text(a, name):
    with pytest.raises(TypeError) as info:
        getattr(a, name)(None)
    assert str(info.value) == OP_TEXT[name] + " missing 1 required positional argument"
    with pytest.raises(TypeError) as info:
        getattr(a, name)("a")
    assert str(info.value) == "unsupported operand type(s) for {}: {}, {}".format(OP_TEXT[name], _VemtoComponent, str)


@pytest.mark.parametrize("other", [1j, decimal.Decimal(1), [1], object()])
def test_operands_that_are_neither_real_nor_nodes_are_refused(a, other):
    for op, expression in (("+", lambda: a + other), ("**", lambda: other ** a)):
        with pytest.raises(TypeError) as info:
            expression()
        assert str(info.value) == "unsupported operand type(s) for {}: {}, {}".format(op, _VemtoComponent,
                                                                                       type(other))


def test_operator_wrapper_binds_like_its_declared_parameters(a):
    with pytest.raises(TypeError) as info:
        a.__add__()
    assert str(info.value) == python_error("obj, other", "wrapper", "_VemtoComponent.__add__", a)


def test_a_strict_subclass_on_the_right_of_a_comparison_answers_first(a):
    v = VemtoValue(data=1)
    assert (a < v)._query == node_query("__gt__", {}, v._query, a._query)
    assert (a == v)._query == node_query("__eq__", {}, v._query, a._query)
    # Arithmetic does not swap: no subclass overrides a reflected method.
    assert (a + v)._query == node_query("__add__", {}, a._query, v._query)


def test_a_node_used_twice_shares_one_dictionary_and_operands_stay_unchanged(a, b):
    before = copy.deepcopy((a._query, b._query))
    node = a + a
    assert node._query["children"][0] is node._query["children"][1] is a._query
    x = a
    x += b
    assert x is not a and x._query == node_query("__add__", {}, a._query, b._query)
    ((a * 2) > b).n_periods_mean(5).group_mean(b).map({"k": a})
    assert (a._query, b._query) == before


def test_equality_builds_nodes_so_every_comparison_is_true(a, b):
    assert bool(a == b) and bool(a != a) and bool(a == 5)
    assert a in [b] and [7, b].index(a) == 0
    assert (a < b < 3)._query == node_query("__lt__", {}, b._query, value_query(3))


# --- operation, time-series, cross-sectional and group families ---------------------------------------------

@pytest.mark.parametrize("name", ["__invert__"] + UNARY + CROSS_PLAIN)
def test_one_operand_operations_record_no_arguments(a, name):
    node = getattr(a, name)()
    assert node._query == node_query(name, {}, a._query) and node._component_name == name
    assert (~a)._query == node_query("__invert__", {}, a._query)


@pytest.mark.parametrize("call, args", [
    (lambda a: a.resample("M"), {"frequency": FrequencyType.MONTH_END}),
    (lambda a: a.resample("M", 3), {"frequency": FrequencyType.MONTH_END, "lookback": 3}),
    (lambda a: a.resample(frequency="M", beyond=False), {"frequency": FrequencyType.MONTH_END, "beyond": False}),
    (lambda a: a.resample(beyond=False, frequency="D"), {"beyond": False, "frequency": FrequencyType.CALENDAR_DAY}),
    (lambda a: a.resample(FrequencyType.MONTH_END), {"frequency": FrequencyType.MONTH_END}),
    (lambda a: a.round(2), {"n": 2}),
    (lambda a: a.round("2"), {"n": "2"}),
    (lambda a: a.round(n=2), {"n": 2}),
    (lambda a: a.log(), {}),
    (lambda a: a.log(10), {"base": 10}),
    (lambda a: a.log(base=0.5), {"base": 0.5}),
    (lambda a: a.n_periods_mean(20), {"n": 20}),
    (lambda a: a.n_periods_mean(n=20), {"n": 20}),
    (lambda a: a.n_periods_mean(2), {"n": 2}),
    (lambda a: a.n_periods_shift(1), {"n": 1}),
    (lambda a: a.n_periods_shift(True), {"n": True}),
    (lambda a: a.cross_sectional_rank(), {"rank_method": RankType.STANDARD}),
    (lambda a: a.cross_sectional_rank(ascending=False), {"ascending": False, "rank_method": RankType.STANDARD}),
    (lambda a: a.cross_sectional_rank("dense", False), {"rank_method": RankType.DENSE, "ascending": False}),
    (lambda a: a.cross_sectional_percentile(RankType.DENSE), {"rank_method": RankType.DENSE}),
    (lambda a: a.cross_sectional_quantile(10), {"bins": 10, "rank_method": RankType.STANDARD}),
    (lambda a: a.cross_sectional_quantile(5, right=False, ascending=True),
     {"bins": 5, "right": False, "ascending": True, "rank_method": RankType.STANDARD}),
])
def test_operations_record_the_arguments_that_reach_them(a, call, args):
    node = call(a)
    assert node._query["component_args"] == args
    assert list(node._query["component_args"]) == list(args)
    assert [type(v) for v in node._query["component_args"].values()] == [type(v) for v in args.values()]
    assert node._query["children"] == [a._query] and node._query["children"][0] is a._query


@pytest.mark.parametrize("name", N_PERIODS)
def test_every_n_periods_operation_takes_its_bound_and_refuses_below_it(a, name):
    method = getattr(a, name)
    bound = 1 if name == "n_periods_shift" else 2
    assert method(bound)._query == node_query(name, {"n": bound}, a._query)
    with pytest.raises(Exception) as info:
        method(bound - 1)
    assert type(info.value) is Exception
    assert str(info.value) == ("n must be a positive integer" if bound == 1 else "n must be an integer greater than 2")


@pytest.mark.parametrize("n", [2.0, "5", None, decimal.Decimal(5)])
def test_n_must_be_an_int(a, n):
    with pytest.raises(TypeError) as info:
        a.n_periods_mean(n)
    assert str(info.value) == "Type of n is {} and not {}".format(type(n), int)


@pytest.mark.parametrize("call, expected", [
    (lambda a: a.n_periods_mean(), lambda a: python_error("obj, n", "wrapper", "_VemtoComponent.n_periods_mean", a)),
    (lambda a: a.n_periods_mean(2, 3), lambda a: python_error("obj, n", "wrapper", "_VemtoComponent.n_periods_mean", a, 2, 3)),
    (lambda a: a.round(), lambda a: python_error("self, n", "round", "_VemtoComponent.round", a)),
    (lambda a: a.round(1, 2), lambda a: python_error("self, n", "round", "_VemtoComponent.round", a, 1, 2)),
    (lambda a: a.sqrt(2), lambda a: python_error("self", "sqrt", "_VemtoComponent.sqrt", a, 2)),
    (lambda a: a.sqrt(base=2), lambda a: python_error("self", "sqrt", "_VemtoComponent.sqrt", a, base=2)),
    (lambda a: a.cross_sectional_quantile(),
     lambda a: python_error("self, bins, rank_method='standard', ascending=True, right=True",
                             "cross_sectional_quantile", "_VemtoComponent.cross_sectional_quantile", a, rank_method="standard")),
])
def test_calls_that_do_not_fit_fail_with_the_interpreters_text(a, call, expected):
    with pytest.raises(TypeError) as info:
        call(a)
    assert str(info.value) == expected(a)


@pytest.mark.parametrize("call, exc, message", [
    (lambda a: a.resample("X"), ValueError, "'X' is not a valid FrequencyType"),
    (lambda a: a.resample(5), TypeError, "Type of frequency is <class 'int'> and not <class 'str'>"),
    (lambda a: a.log(0), Exception, "base condition error"),
    (lambda a: a.log(-1), Exception, "base condition error"),
    (lambda a: a.cross_sectional_rank("best"), ValueError, "'best' is not a valid RankType"),
])
def test_validated_operations_refuse_before_building(a, call, exc, message):
    with pytest.raises(exc) as info:
        call(a)
    assert str(info.value) == message


@pytest.mark.parametrize("call, args", [
    (lambda a, g: a.group_mean(g), {}),
    (lambda a, g: a.group_z_score(g), {}),
    (lambda a, g: a.group_rank(g), {"rank_method": RankType.STANDARD}),
    (lambda a, g: a.group_percentile(g, "dense", ascending=False), {"rank_method": RankType.DENSE, "ascending": False}),
    (lambda a, g: a.group_quantile(g, 10), {"bins": 10, "rank_method": RankType.STANDARD}),
    (lambda a, g: a.group_quantile(g, bins=4, right=False), {"bins": 4, "right": False,
                                                             "rank_method": RankType.STANDARD}),
])
def test_group_operations_record_the_arguments_after_the_group(a, b, call, args):
    node = call(a, b)
    assert node._query == node_query(node._component_name, args, a._query, b._query)
    assert list(node._query["component_args"]) == list(args)
    assert node._query["children"][1] is b._query


@pytest.mark.parametrize("name", GROUP_PLAIN + ["group_rank", "group_percentile"])
def test_group_operations_need_two_inputs(a, name):
    with pytest.raises(Exception) as info:
        getattr(a, name)(None)
    assert type(info.value) is Exception and str(info.value) == "Operation needs two inputs."


def test_group_passed_by_keyword_or_as_a_number_fails(a, b):
    with pytest.raises(TypeError) as info:
        a.group_mean(group=b)
    assert str(info.value) == python_error("obj, other, *args, **kwargs", "wrapper", "_VemtoComponent.group_mean", a, group=b)
    with pytest.raises(AttributeError, match="_query"):
        a.group_mean(5)
    with pytest.raises(TypeError) as info:
        a.group_quantile(b)
    assert "missing 1 required positional argument: 'bins'" in str(info.value)


def test_wrappers_called_directly_accept_their_operands_by_name(a, b):
    assert vars(_VemtoComponent)["sqrt"](obj=a)._query == node_query("sqrt", {}, a._query)
    assert vars(_VemtoComponent)["group_mean"](obj=a, other=b)._query == node_query("group_mean", {}, a._query,
                                                                                    b._query)


def test_operations_on_python_functions_record_by_their_code_names(a):
    def scale(self, factor, shift=0):
        local = factor  # noqa: F841 - a local after the parameters
    node = vc.operation(scale)(a, 2, shift=1)
    assert node._query == node_query("scale", {"factor": 2, "shift": 1}, a._query)


# --- map ------------------------------------------------------------------------------------------------------

def test_map_records_nodes_and_values_in_the_mappings_order(a, b):
    node = a.map({"first": b, "second": 3, "third": None})
    assert node._query == node_query("map", {"first": {"value": b._query, "type": "node"},
                                             "second": {"value": 3, "type": None},
                                             "third": {"value": None, "type": None}}, a._query, b._query)
    assert node._query["component_args"]["first"]["value"] is b._query is node._query["children"][1]
    assert node._component_name == "map" and type(node) is _VemtoComponent
    assert a.map({})._query == node_query("map", {}, a._query)


class Grabby(_VemtoComponent):
    """A node whose query, when read, changes the mapping being read."""
    change = None

    @property
    def _query(self):
        type(self).change()
        return {"grabbed": True}


def mutations():
    def grow(d): d["late"] = 1
    def shrink(d): d.pop("z", None)
    def swap(d): d.update(w=d.pop("z")) if "z" in d else None
    def swap_back(d): d.pop("x", None) and d.setdefault("x2", 2)
    return [grow, shrink, swap, swap_back]


@pytest.mark.parametrize("mutate", mutations())
def test_map_reacts_to_its_mapping_changing_under_it_as_the_loop_itself_would(a, mutate):
    def outcome(run):
        mapping = {"x": object.__new__(Grabby), "y": 3, "z": 4}
        Grabby.change = lambda: mutate(mapping)
        try:
            run(mapping)
        except RuntimeError as e:
            return str(e)
        return "done"

    def plain(mapping):
        for _, value in mapping.items():
            if isinstance(value, _VemtoComponent):
                value._query

    assert outcome(a.map) == outcome(plain)


def test_map_refuses_what_is_not_a_mapping(a):
    with pytest.raises(TypeError, match=r"^Type of args is <class 'list'> and not <class 'dict'>$"):
        a.map([("k", 1)])
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'items'"):
        a.map(None)


def test_building_a_tree_sends_nothing(wire, a, b):
    tree = ((a + 1) * (3 - b)).n_periods_mean(5).cross_sectional_rank().group_quantile(b, 3).map({"x": a})
    tree = (tree > a.resample("M").log(10)) & (~b)
    tree.copy()
    assert wire.calls == [] and tree._component_name == "__and__"


def test_a_type_registered_as_real_after_a_refusal_becomes_a_value_leaf():
    class Quantity:
        pass

    a = leaf()
    with pytest.raises(TypeError, match="^unsupported operand type"):
        a + Quantity()
    numbers.Real.register(Quantity)  # the earlier answer must not stick
    node = a + Quantity()
    assert node._query["children"][1]["component_name"] is OtherDataComponentType.VEMTOVALUE
