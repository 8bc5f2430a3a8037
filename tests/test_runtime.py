"""The runtime's Function type, binder and classes, compared with Python's own."""
import abc
import functools
import inspect
import os
import re
import sys
import types

import pytest

E = ...  # "no annotation / no default" in the probe's parameter tuples


def make_def(src_params, name="f", qualname=None):
    """A Python def with the given parameter text returning its locals."""
    ns = {}
    exec(f"def {name}({src_params}):\n    return dict(locals())", ns)
    fn = ns[name]
    if qualname:
        fn.__qualname__ = qualname
    return fn


# (parameter text of the def, the probe's parameter list)
SHAPES = {
    "abc": ("a, b, c", [("a", "p"), ("b", "p"), ("c", "p")]),
    "defaults": ("a, b=1, c=2", [("a", "p"), ("b", "p", E, 1), ("c", "p", E, 2)]),
    "one": ("a", [("a", "p")]),
    "none": ("", []),
    "kwonly": ("a, *, k, j=3", [("a", "p"), ("k", "keyword_only"), ("j", "keyword_only", E, 3)]),
    "star": ("a, *args, **kwargs", [("a", "p"), ("args", "var_positional"), ("kwargs", "var_keyword")]),
    "method": ("self, x, y=0", [("self", "p"), ("x", "p"), ("y", "p", E, 0)]),
    "builder": ("component_name, component_args, *args",
                [("component_name", "p"), ("component_args", "p"), ("args", "var_positional")]),
}

CALLS = [
    ("abc", (), {}),                      # missing three
    ("abc", (1,), {}),                    # missing two
    ("abc", (1, 2), {}),                  # missing one
    ("abc", (1, 2, 3), {}),
    ("abc", (1, 2, 3, 4), {}),            # too many
    ("abc", (1,), {"a": 2, "b": 3}),      # multiple values
    ("abc", (1, 2, 3), {"d": 4}),         # unexpected keyword
    ("abc", (), {"c": 3, "a": 1, "b": 2}),
    ("defaults", (), {}),
    ("defaults", (1, 2, 3, 4), {}),       # from 1 to 3
    ("defaults", (1,), {"c": 5}),
    ("one", (1, 2), {}),                  # takes 1 positional argument but 2 were given
    ("none", (1,), {}),                   # takes 0 ... but 1 was given
    ("none", (), {"x": 1}),
    ("kwonly", (1,), {}),                 # missing keyword-only
    ("kwonly", (1, 2), {"k": 1}),         # positional count with keyword-only given
    ("kwonly", (1, 2, 3), {"k": 1, "j": 2}),
    ("kwonly", (1,), {"k": 5}),
    ("star", (1, 2, 3), {"z": 4}),
    ("star", (), {"z": 4}),
    ("star", (1,), {"a": 2}),
    ("method", (object(),), {}),
    ("method", (object(), 1, 2, 3), {}),
    ("builder", ("n",), {}),
    ("builder", ("n", {}, 1, 2), {}),
]


def outcome(fn, args, kwargs):
    try:
        return ("ok", fn(*args, **kwargs))
    except TypeError as exc:
        return ("TypeError", str(exc))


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


def test_raise_in_handler_sets_context_not_cause(probe):
    raiser = probe.raise_in_handler(FileNotFoundError("gone"), LookupError)
    with pytest.raises(LookupError) as info:
        raiser()
    assert isinstance(info.value.__context__, FileNotFoundError)
    assert info.value.__cause__ is None
    assert str(info.value.__context__) == "gone"


def test_class_through_abc_metaclass_with_abstract_class_property(probe):
    mod = types.ModuleType("vemto.probe_mod")
    Base = probe.make_class(mod, "Base", [abc.ABC], abstract_kind=True)
    assert type(Base) is abc.ABCMeta
    assert Base.__module__ == "vemto.probe_mod" and Base.__qualname__ == "Base"
    assert Base.__doc__ == "made by the probe"
    assert mod.Base is Base
    with pytest.raises(TypeError) as ours:
        Base()

    class PyBase(abc.ABC):
        @property
        @classmethod
        @abc.abstractmethod
        def kind():
            return NotImplementedError

    with pytest.raises(TypeError) as theirs:
        PyBase()
    assert str(ours.value).replace("Base", "X") == str(theirs.value).replace("PyBase", "X")

    Child = probe.make_class(mod, "Child", [Base])
    Child.kind = "concrete"
    Child.__abstractmethods__ = frozenset()
    assert Child().describe() == ["Base", "Child"]  # zero-argument super through the class cell
    Leaf = probe.make_class(mod, "Leaf", [Child])
    assert Leaf().describe() == ["Base", "Child", "Leaf"]


def test_metaclass_conflict_is_refused(probe):
    class Meta(type):
        pass

    class A(metaclass=Meta):
        pass

    with pytest.raises(TypeError, match="metaclass conflict"):
        probe.make_class(types.ModuleType("m"), "X", [A, abc.ABC])


class HookMeta(type):
    def __getattr__(cls, name):
        return "from the hook"


def class_attr_changes():
    def replace(c): c.Base.x = "replaced"
    def shadow(c): c.Cls.x = "own"
    def drop(c): del c.Base.x
    def meta_property(c): c.Meta.x = property(lambda cls: "metaclass property")
    def descriptor(c): c.Base.x = staticmethod(lambda: None)
    return [replace, shadow, drop, meta_property, descriptor]


@pytest.mark.parametrize("meta", [type, HookMeta])
@pytest.mark.parametrize("change", class_attr_changes())
def test_class_attributes_are_read_again_once_the_class_or_its_metaclass_changed(probe, meta, change):
    class Classes:
        Meta = type("Meta", (meta,), {})
        Base = Meta("Base", (), {"x": "first"})
        Cls = Meta("Cls", (Base,), {})

    def read(how):
        try:
            return how(Classes.Cls, "x")
        except AttributeError as e:
            return ("AttributeError", str(e))

    assert read(probe.getattr) == read(getattr) == "first"
    assert read(probe.getattr) == "first"
    change(Classes)
    assert read(probe.getattr) == read(getattr)


def test_the_package_request_functions_report_their_own_list_without_following_wrapped():
    from vemto._core import execute

    request = execute.get_data.__wrapped__
    def wrapper(*args, **kwargs):
        pass
    python = functools.wraps(request.__wrapped__)(wrapper)
    assert str(inspect.signature(request, follow_wrapped=False)) == \
        str(inspect.signature(python, follow_wrapped=False))
    assert str(inspect.signature(request, follow_wrapped=False)).startswith("(*args, **kwargs)")


def test_a_global_is_read_again_after_the_module_changes(probe):
    ns = {"__name__": "m", "x": 1}
    read_x, read_len = probe.global_reader(ns, "x"), probe.global_reader(ns, "len")
    assert (read_x(), read_x(), read_len()) == (1, 1, len)
    ns["x"] = 2
    ns["len"] = "shadowed"
    assert (read_x(), read_len()) == (2, "shadowed")
    del ns["x"], ns["len"]
    assert read_len() is len
    with pytest.raises(NameError, match="name 'x' is not defined"):
        read_x()
    other = {"x": "other module"}
    assert probe.global_reader(other, "x")() == "other module" and probe.global_reader(ns, "len")() is len


def test_a_module_attribute_is_read_again_after_the_module_changes(probe):
    m = types.ModuleType("m")
    m.x = 1
    assert (probe.getattr(m, "x"), probe.getattr(m, "x")) == (1, 1)
    m.x = 2
    assert probe.getattr(m, "x") == 2
    del m.x
    m.__getattr__ = lambda name: "from __getattr__ " + name
    assert probe.getattr(m, "x") == probe.getattr(m, "x") == "from __getattr__ x"
    m.x = 3
    assert probe.getattr(m, "x") == 3
    # The module type's own descriptors answer before the dict does.
    m.__dict__["__class__"] = "in the dict"
    assert probe.getattr(m, "__class__") is types.ModuleType is probe.getattr(m, "__class__")
    other = types.ModuleType("other")
    other.x = "other module"
    assert probe.getattr(other, "x") == "other module" and probe.getattr(m, "x") == 3
    del m.x, m.__getattr__
    with pytest.raises(AttributeError, match="has no attribute 'x'"):
        probe.getattr(m, "x")


# --- caches: each answer is read again once what it depends on changed ----------------------------------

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


def make_def_like(fn):
    copy = types.FunctionType(fn.__code__, fn.__globals__, fn.__name__, fn.__defaults__)
    copy.__annotations__ = dict(fn.__annotations__)
    return copy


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


def registered(A, C):
    A.register(C)


def cleared(A, C):
    A._abc_registry_clear()
    A._abc_caches_clear()


def own_subclasscheck(answer):
    def step(A, C):
        A.__subclasscheck__ = classmethod(lambda cls, sub: answer)
    return step


KEEP = []  # classes made by the steps, held without changing the ABC


def claiming_subclass(A, C):
    # An ABC below A whose hook claims every class: A's check asks it once A's caches are cleared.
    KEEP.append(type(A)("Below", (A,), {"__subclasshook__": classmethod(lambda cls, sub: True)}))
    A._abc_caches_clear()


def claiming_subclass_of_a_subclass(A, C):
    KEEP.append(type(A)("Middle", (A,), {}))
    KEEP.append(type(A)("Below", (KEEP[-1],), {"__subclasshook__": classmethod(lambda cls, sub: True)}))
    A._abc_caches_clear()


def plain_subclass(A, C):
    KEEP.append(type(A)("Middle", (A,), {}))


def claiming_hook_given_later(A, C):
    # The class below A was in the tree when a no was kept; only its own tag moves.
    KEEP[-1].__subclasshook__ = classmethod(lambda cls, sub: True)
    A._abc_caches_clear()


def refusing_hook(A, C):
    A.__subclasshook__ = classmethod(lambda cls, sub: False)
    A._abc_caches_clear()


@pytest.mark.parametrize("real_subclass", [False, True])
@pytest.mark.parametrize("steps", [
    [registered, cleared, registered],
    [own_subclasscheck(True), own_subclasscheck(False), own_subclasscheck(True)],
    [refusing_hook],
    [claiming_subclass],
    [claiming_subclass_of_a_subclass],
    [plain_subclass, claiming_hook_given_later],
], ids=["register/clear", "own __subclasscheck__", "refusing hook", "claiming subclass", "claiming grandchild",
        "hook given to a subclass later"])
def test_isinstance_with_an_abc_follows_its_registry(probe, steps, real_subclass):
    class A(abc.ABC):
        pass

    C = type("C", (A,) if real_subclass else (), {})
    c = C()
    for step in [None] + steps:
        if step:
            step(A, C)
        for _ in range(2):
            assert probe.isinstance(c, A) == isinstance(c, A)


def test_a_class_attribute_whose_type_becomes_a_descriptor_is_read_again(probe):
    class K:
        pass

    class C:
        x = K()

    assert probe.getattr(C, "x") is C.__dict__["x"] and probe.getattr(C, "x") is C.__dict__["x"]
    K.__get__ = lambda self, obj, cls: "from the descriptor"
    assert probe.getattr(C, "x") == C.x == "from the descriptor"


def test_super_finds_the_method_again_after_a_base_changes(probe):
    class Root:
        def greet(self, x):
            return ("root", x)

    mod = types.ModuleType("m")
    Mid = probe.make_class(mod, "Mid", [Root])
    Leaf = type("Leaf", (Mid,), {})
    for obj in (Mid(), Leaf()):
        assert obj.call_super("greet", 1) == ("root", 1)
    Root.greet = lambda self, x: ("changed", x)
    assert Leaf().call_super("greet", 2) == ("changed", 2)
    Leaf.greet = lambda self, x: "never: Leaf comes before Mid"
    assert Leaf().call_super("greet", 3) == ("changed", 3)
    Between = type("Between", (Mid,), {})
    Mid.greet = lambda self, x: "never: Mid's own method is not super()'s"
    assert Between().call_super("greet", 4) == ("changed", 4)


def test_construction_runs_the_initialiser_found_after_a_change(probe):
    class P:
        def __init__(self, **kw):
            self.kw = kw

    class Q(P):
        pass

    assert probe.construct(Q, a=1).kw == {"a": 1} and probe.construct(Q, a=1).kw == {"a": 1}
    P.__init__ = lambda self, **kw: setattr(self, "kw", ("new", kw))
    assert probe.construct(Q, a=2).kw == ("new", {"a": 2})
    Q.__init__ = lambda self, **kw: 5
    with pytest.raises(TypeError) as ours:
        probe.construct(Q, a=3)
    with pytest.raises(TypeError) as theirs:
        Q(a=3)
    assert str(ours.value) == str(theirs.value)


SHORTCUTS = {"frame.global", "isinstance.abc", "getattr.class", "getattr.module", "construct.type_call", "super.method",
             "bind.plain_call", "enum.member", "function.signature", "call.for_effect_without_body"}


def test_the_loader_counts_how_often_each_shortcut_fired_and_declined():
    import vemto
    from vemto._core import execute

    loader = vemto.__loader__
    assert repr(loader) == "<vemto tree loader>"
    before = loader.shortcut_counts()
    if not before:  # built with the shortcuts compiled out
        return
    assert SHORTCUTS <= set(before)
    inner = inspect.unwrap(execute.get_data)
    inspect.signature(inner), inspect.signature(inner)
    fired, declined = loader.shortcut_counts()["function.signature"]
    assert fired >= before["function.signature"][0] + 1 and declined >= before["function.signature"][1]


@pytest.mark.parametrize("shape,args,kwargs", CALLS)
def test_a_function_without_a_body_binds_its_call_like_a_def_that_passes(probe, shape, args, kwargs):
    text, spec = SHAPES[shape]
    ns = {}
    exec(f"def f({text}):\n    pass", ns)
    fn = probe.without_body("f", [tuple(p) for p in spec])
    assert outcome(fn, args, kwargs) == outcome(ns["f"], args, kwargs)
    if not kwargs:
        try:
            ns["f"](*args)
        except TypeError as exc:
            with pytest.raises(TypeError, match=re.escape(str(exc))):
                probe.call_for_effect(fn, *args)
        else:
            assert probe.call_for_effect(fn, *args) is None


def test_caches_hold_under_threads_that_change_what_they_depend_on(probe):
    """Readers use every runtime cache while one thread keeps changing what the caches depend on; once it
    stops, every answer is Python's. Longer with PYRT_STRESS_SECONDS (e.g. under ./dev test --sanitize)."""
    import threading
    import time

    from vemto._common.const import VemtoComponentType
    from vemto._vemtocomponent.vemtocomponent import _VemtoComponent

    seconds = float(os.environ.get("PYRT_STRESS_SECONDS", "0.5"))
    fn = probe.echo("f", [("a", "p", int), ("b", "p", E, 1)])

    class A(abc.ABC):
        pass

    class C:
        pass

    class K:
        pass

    Root = type("Root", (), {"greet": lambda self: "root"})
    Mid = probe.make_class(types.ModuleType("m"), "Mid", [Root])
    holder = type("Holder", (), {"x": K()})
    ns = {"__name__": "m", "g": 0}
    read_g = probe.global_reader(ns, "g")

    def node(name):
        return _VemtoComponent(component_type=VemtoComponentType.DATA_COMPONENT, component_name=name,
                               component_args={}, children=[])

    a, b = node("a"), node("b")
    stop = threading.Event()
    errors = []

    def reader():
        try:
            while not stop.is_set():
                inspect.signature(fn)
                probe.isinstance(C(), A)
                probe.getattr(holder, "x")
                Mid().call_super("greet")
                read_g()
                (a + b).n_periods_mean(3)
                a.round(2)
        except Exception as exc:  # noqa: BLE001 - reported below
            errors.append(exc)

    def mutator():
        i = 0
        while not stop.is_set():
            i += 1
            fn.__annotations__ = {"a": (int, str)[i % 2]}
            fn.__annotations__["b"] = (float, bytes)[i % 2]
            if i % 2:
                A.register(C)
            else:
                A._abc_registry_clear()
                A._abc_caches_clear()
            if i % 2:
                K.__get__ = lambda self, obj, cls: "got"
            else:
                del K.__get__
            Root.greet = (lambda self: "one") if i % 2 else (lambda self: "two")
            ns["g"] = i

    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    threads = [threading.Thread(target=reader) for _ in range(4)] + [threading.Thread(target=mutator)]
    try:
        for t in threads:
            t.start()
        time.sleep(seconds)
    finally:
        stop.set()
        for t in threads:
            t.join()
        sys.setswitchinterval(old)
    assert errors == []

    def settled():
        python = make_def_like(annotated_like)
        python.__annotations__ = dict(fn.__annotations__)
        assert str(inspect.signature(fn)) == str(inspect.signature(python))
        assert probe.isinstance(C(), A) == isinstance(C(), A)
        assert probe.getattr(holder, "x") == holder.x
        assert Mid().call_super("greet") == Root().greet()
        assert read_g() == ns["g"]
    settled()
    fn.__annotations__["a"] = complex
    A.register(C)
    K.__get__ = lambda self, obj, cls: "last"
    settled()


def annotated_like(a, b=1):
    pass
