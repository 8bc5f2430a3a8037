"""`__defaults__` and `__kwdefaults__` of the package's functions are a def's: assigned with its checks,
and seen by the next call, by inspect.signature and by the validator."""
import inspect

import pytest

from vemto._common.const import VemtoComponentType
from vemto._vemtocomponent.vemtocomponent import _VemtoComponent

E = ...
SPEC = [("a", "p"), ("b", "p", E, 1), ("k", "keyword_only"), ("j", "keyword_only", E, 3)]


def python_def():
    def f(a, b=1, *, k, j=3):
        return {"a": a, "b": b, "k": k, "j": j}
    f.__qualname__ = "f"
    return f


@pytest.fixture
def pair(probe):
    """A Function and a def with the parameters (a, b=1, *, k, j=3), each returning what it was given."""
    return probe.echo("f", [tuple(p) for p in SPEC], qualname="f"), python_def()


CALLS = [((), {}), ((1,), {}), ((1, 2), {}), ((1, 2, 3), {}), ((1,), {"k": 0}), ((), {"k": 0}),
         ((1, 2), {"k": 0, "j": 1}), ((1, 2, 3), {"k": 0})]


def outcomes(fn):
    """Every call's result or TypeError text, and the signature inspect reads."""
    seen = []
    for args, kwargs in CALLS:
        try:
            seen.append(("ok", fn(*args, **kwargs)))
        except TypeError as exc:
            seen.append(("TypeError", str(exc)))
    return seen, str(inspect.signature(fn))


def assign(fn, attr, value):
    try:
        if value is del_:
            delattr(fn, attr)
        else:
            setattr(fn, attr, value)
    except (TypeError, AttributeError) as exc:
        return type(exc), str(exc)
    return "ok", getattr(fn, attr)


del_ = object()  # stands for `del fn.attr`


@pytest.mark.parametrize("attr,value", [
    ("__defaults__", (5,)), ("__defaults__", None), ("__defaults__", del_), ("__defaults__", [5]),
    ("__defaults__", 5), ("__defaults__", {"b": 5}), ("__defaults__", "ab"),
    ("__kwdefaults__", {"k": 5}), ("__kwdefaults__", None), ("__kwdefaults__", del_),
    ("__kwdefaults__", [("k", 5)]), ("__kwdefaults__", (5,)), ("__kwdefaults__", 5),
])
def test_defaults_are_assigned_with_a_defs_checks(pair, attr, value):
    ours, theirs = pair
    before = getattr(ours, attr), getattr(theirs, attr)
    result = assign(ours, attr, value)
    assert result == assign(theirs, attr, value)
    if result[0] != "ok":
        assert (getattr(ours, attr), getattr(theirs, attr)) == before  # a refused value changes nothing
    elif value is not del_ and value is not None:
        assert getattr(ours, attr) is value  # kept as given, as a def keeps it


# Each step is applied to both functions, then every call and the signature are compared.
STEPS = [
    ("__defaults__", (7, 8)),
    ("__defaults__", (9,)),
    ("__kwdefaults__", {"k": 5}),
    ("__defaults__", ()),
    ("__defaults__", (1, 2, 3)),       # longer than the positional parameters
    ("__kwdefaults__", {"k": 6, "j": 0, "other": 1}),
    ("kwdefaults in place", ("j", 42)),
    ("kwdefaults in place", ("k", None)),
    ("__kwdefaults__", None),
    ("__defaults__", None),
    ("__defaults__", (4,)),
]


def test_assigned_defaults_count_from_the_next_call_and_in_the_signature(pair):
    ours, theirs = pair
    assert outcomes(ours) == outcomes(theirs)
    for attr, value in STEPS:
        for fn in pair:
            if attr == "kwdefaults in place":
                fn.__kwdefaults__[value[0]] = value[1]
            else:
                setattr(fn, attr, value)
        assert outcomes(ours) == outcomes(theirs), (attr, value)


def test_a_package_functions_defaults_reach_the_validator_and_inspect(monkeypatch):
    leaf = _VemtoComponent(component_type=VemtoComponentType.DATA_COMPONENT, component_name="Close",
                           component_args={}, children=[])
    inner = inspect.unwrap(_VemtoComponent.log)
    assert leaf.log()._query["component_name"] == "log"
    monkeypatch.setattr(inner, "__defaults__", (10,))
    assert str(inspect.signature(_VemtoComponent.log)) == "(self, base: numbers.Real = 10)"
    assert leaf.log()._query["component_name"] == "log"
    inner.__defaults__ = (-1,)
    with pytest.raises(Exception, match="^base condition error$"):
        leaf.log()
    inner.__defaults__ = ("e",)
    with pytest.raises(TypeError, match="^Type of base is <class 'str'> and not <class 'numbers.Real'>$"):
        leaf.log()
    inner.__defaults__ = None
    assert str(inspect.signature(_VemtoComponent.log)) == "(self, base: numbers.Real)"
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'base'"):
        leaf.log()
    assert leaf.log(3)._query["component_args"] == {"base": 3}
