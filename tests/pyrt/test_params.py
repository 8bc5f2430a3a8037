"""The binder: calls bound as the interpreter binds a def, with its own error texts."""
import functools

import pytest

from .defs import E, make_def, SHAPES, CALLS, outcome


@pytest.mark.parametrize("shape,args,kwargs", CALLS)
def test_binder_matches_python_def(probe, shape, args, kwargs):
    text, spec = SHAPES[shape]
    expected = outcome(make_def(text, qualname="C.f"), args, kwargs)
    got = outcome(probe.echo("f", [tuple(p) for p in spec], qualname="C.f"), args, kwargs)
    assert got == expected


def rename(fn):
    fn.__name__ = "renamed"
    fn.__qualname__ = "Later.renamed"
    return fn


def wrapped_like(fn):
    def inner(obj, other):
        pass
    inner.__qualname__ = "Owner.operation"
    return functools.wraps(inner)(fn)


@pytest.mark.parametrize("change", [rename, wrapped_like], ids=["assigned", "functools.wraps"])
@pytest.mark.parametrize("shape,args,kwargs", [c for c in CALLS if c[0] in ("abc", "kwonly", "none")])
def test_argument_errors_name_the_function_as_the_interpreter_does_after_renaming(probe, change, shape, args,
                                                                                   kwargs):
    # Up to 3.9 by the code name (the name at creation), from 3.10 by the current __qualname__.
    text, spec = SHAPES[shape]
    expected = outcome(change(make_def(text, name="wrapper")), args, kwargs)
    got = outcome(change(probe.echo("wrapper", [tuple(p) for p in spec])), args, kwargs)
    assert got == expected


@pytest.mark.parametrize("args,kwargs", [((), {}), ((1, 2, 3, 4), {}), ((1,), {"q": 1}), ((1,), {"x": 2})])
def test_binder_through_bound_method_counts_self(probe, args, kwargs):
    class Py:
        f = make_def("self, x, y=0", qualname="Py.f")

    class Pr:
        f = probe.echo("f", [("self", "p"), ("x", "p"), ("y", "p", E, 0)], qualname="Py.f")

    exp = outcome(Py().f, args, kwargs)
    got = outcome(Pr().f, args, kwargs)
    if exp[0] == "ok":
        assert got[0] == "ok" and got[1]["x"] == exp[1]["x"] and got[1]["y"] == exp[1]["y"]
    else:
        assert got == exp


def test_keywords_must_be_strings(probe):
    fn = probe.echo("f", [("a", "p"), ("kw", "var_keyword")])
    with pytest.raises(TypeError) as ours:
        fn(1, **{1: 2})
    with pytest.raises(TypeError) as theirs:
        make_def("a, **kw")(1, **{1: 2})
    assert str(ours.value) == str(theirs.value)
