"""Classes made by calling their metaclass with a namespace of Functions."""
import abc
import types

import pytest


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
