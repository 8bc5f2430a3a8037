"""Attributes and isinstance, read again once the class, module or ABC they depend on changed."""
import abc
import types

import pytest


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
