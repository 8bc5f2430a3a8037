"""A call's module globals and super(), read again once what they depend on changed."""
import types

import pytest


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
