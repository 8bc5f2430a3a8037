"""The Function type: attributes, signature, wrapping, binding and collection, compared with a def."""
import functools
import inspect
import types

import pytest

from .defs import E, make_def, SHAPES, make_def_like


def test_function_attributes_and_repr(probe):
    fn = probe.echo("f", [("a", "p", int), ("b", "p", str, "x")], qualname="outer.<locals>.f",
                    module="vemto.somewhere", ret=list)
    assert fn.__name__ == "f"
    assert fn.__qualname__ == "outer.<locals>.f"
    assert fn.__module__ == "vemto.somewhere"
    assert fn.__doc__ is None
    assert fn.__annotations__ == {"a": int, "b": str, "return": list}
    assert list(fn.__annotations__) == ["a", "b", "return"]
    assert repr(fn) == f"<function outer.<locals>.f at {hex(id(fn))}>"
    fn.__dict__["note"] = 1
    fn.extra = 2
    assert fn.__dict__ == {"note": 1, "extra": 2}
    fn.__doc__ = "documented"
    assert fn.__doc__ == "documented"
    for attr, bad in (("__name__", 3), ("__qualname__", None)):
        with pytest.raises(TypeError, match=f"{attr} must be set to a string object"):
            setattr(fn, attr, bad)
    with pytest.raises(TypeError, match="__annotations__ must be set to a dict object"):
        fn.__annotations__ = [1]


def test_signature_of_declared_function(probe):
    fn = probe.echo("f", [("a", "p", int), ("b", "p", E, None), ("args", "var_positional"),
                          ("k", "keyword_only", str, "z"), ("kw", "var_keyword")], ret=dict)
    assert inspect.signature(fn) == inspect.signature(make_def_annotated())
    assert str(inspect.signature(fn)) == "(a: int, b=None, *args, k: str = 'z', **kw) -> dict"


def make_def_annotated():
    def f(a: int, b=None, *args, k: str = "z", **kw) -> dict:
        pass
    return f


def annotated_inner(a: int, b: str = "x", *, k: float = 1.0) -> list:
    pass


@pytest.mark.parametrize("shape", ["star", "method", "kwonly", "defaults", "none"])
def test_a_wrapper_reports_its_own_parameters_when_inspect_does_not_follow_wrapped(probe, shape):
    text, spec = SHAPES[shape]
    ours = functools.wraps(annotated_inner)(probe.echo("wrapper", [tuple(p) for p in spec]))
    theirs = functools.wraps(annotated_inner)(make_def(text, name="wrapper"))
    assert not hasattr(ours, "__signature__")
    for follow in (True, False):
        assert str(inspect.signature(ours, follow_wrapped=follow)) == \
            str(inspect.signature(theirs, follow_wrapped=follow))
    assert (ours.__defaults__, ours.__kwdefaults__) == (theirs.__defaults__, theirs.__kwdefaults__)
    own, py = ours.__code__, theirs.__code__
    assert (own.co_name, own.co_argcount, own.co_kwonlyargcount, own.co_varnames, own.co_flags & 0xF) == \
        (py.co_name, py.co_argcount, py.co_kwonlyargcount, py.co_varnames, py.co_flags & 0xF)


def test_undeclared_function_has_no_signature(probe):
    fn = probe.undeclared("g")
    assert not hasattr(fn, "__signature__")
    with pytest.raises(ValueError):
        inspect.signature(fn)


def test_wraps_chain_of_three_reports_the_innermost(probe):
    inner = probe.echo("inner", [("self", "p"), ("x", "p", int), ("y", "p", E, 3)], qualname="C.inner",
                       module="vemto.mod", ret=str)
    inner.__doc__ = "inner doc"
    inner.tag = "kept"
    chain = inner
    for i in range(3):
        chain = functools.wraps(chain)(probe.passthrough(f"w{i}", chain))
    for attr in ("__name__", "__qualname__", "__module__", "__doc__", "__annotations__"):
        assert getattr(chain, attr) == getattr(inner, attr)
    assert chain.tag == "kept"
    assert chain.__wrapped__.__wrapped__.__wrapped__ is inner
    assert not hasattr(chain, "__signature__")
    assert str(inspect.signature(chain)) == "(self, x: int, y=3) -> str"
    assert inspect.signature(chain) == inspect.signature(inner)

    class Holder:
        method = chain

    assert str(inspect.signature(Holder().method)) == "(x: int, y=3) -> str"
    assert Holder().method(5)["x"] == 5


def test_wraps_with_a_python_function_inside(probe):
    def inner(a, b: int = 1):
        return a + b

    outer = functools.wraps(inner)(probe.passthrough("outer", inner))
    assert outer(1, b=2) == 3
    assert outer.__name__ == "inner" and outer.__wrapped__ is inner
    assert inspect.signature(outer) == inspect.signature(inner)


def test_descriptor_binding_like_a_function(probe):
    fn = probe.echo("m", [("self", "p"), ("x", "p", E, 0)])

    class C:
        m = fn

    c = C()
    assert C.m is fn
    assert isinstance(c.m, types.MethodType) and c.m.__func__ is fn and c.m.__self__ is c
    assert c.m(4) == {"self": c, "x": 4}
    assert fn.__get__(None, C) is fn


def test_function_cycles_are_collected(probe):
    import gc
    import weakref

    holder = types.SimpleNamespace()
    fn = probe.passthrough("w", holder)
    holder.fn = fn  # fn -> holder -> fn
    ref = weakref.ref(fn)
    del fn, holder
    gc.collect()
    assert ref() is None


def test_the_package_request_functions_report_their_own_list_without_following_wrapped():
    from vemto._core import execute

    request = execute.get_data.__wrapped__
    def wrapper(*args, **kwargs):
        pass
    python = functools.wraps(request.__wrapped__)(wrapper)
    assert str(inspect.signature(request, follow_wrapped=False)) == \
        str(inspect.signature(python, follow_wrapped=False))
    assert str(inspect.signature(request, follow_wrapped=False)).startswith("(*args, **kwargs)")


def annotated(a: int, b: str = "x") -> list:
    pass


def assign(fn):
    fn.__annotations__ = {"a": float, "return": dict}


def edit_in_place(fn):
    fn.__annotations__["b"] = bytes
    del fn.__annotations__["return"]


@pytest.mark.parametrize("change", [assign, edit_in_place])
def test_the_signature_follows_changes_to_the_annotations(probe, change):
    ours = probe.echo("annotated", [("a", "p", int), ("b", "p", str, "x")], ret=list)
    assert str(inspect.signature(ours)) == str(inspect.signature(annotated))
    python = make_def_like(annotated)
    change(ours), change(python)
    assert str(inspect.signature(ours)) == str(inspect.signature(python))


class Meddler:
    """A key of an annotations dict that runs `action` the first time a lookup compares it with a name,
    once armed (a dict being built compares its keys too)."""

    def __init__(self, name):
        self.name, self.action = name, None

    def arm(self, action):
        self.action = action

    def __hash__(self):
        return hash(self.name)

    def __eq__(self, other):
        action, self.action = self.action, None
        if action:
            action()
        return False


def test_a_signature_built_while_the_annotations_are_replaced_is_not_kept(probe):
    fn = probe.echo("f", [("a", "p")])
    meddler = Meddler("a")
    fn.__annotations__ = {meddler: 0, "a": int}
    meddler.arm(lambda: setattr(fn, "__annotations__", {"a": bytes}))
    inspect.signature(fn)  # built from the dict that was replaced meanwhile
    assert str(inspect.signature(fn)) == "(a: bytes)"


def test_a_signature_built_inside_another_build_is_not_leaked(probe):
    import gc
    import weakref

    class Annotation:
        pass

    fn = probe.echo("f", [("a", "p")])
    meddler = Meddler("a")
    fn.__annotations__ = {meddler: 0, "a": Annotation}
    meddler.arm(lambda: inspect.signature(fn))
    inspect.signature(fn)
    assert inspect.signature(fn).parameters["a"].annotation is Annotation
    ref = weakref.ref(Annotation)
    del fn, Annotation, meddler
    gc.collect()
    assert ref() is None
