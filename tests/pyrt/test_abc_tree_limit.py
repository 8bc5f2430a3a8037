"""isinstance with an ABC whose subclass tree holds more classes than a kept no can check again."""
import abc
import gc


def test_an_abc_whose_subclass_tree_is_too_big_to_keep_is_asked_every_time(probe):
    class A(abc.ABC):
        pass

    class C:
        pass

    c = C()
    below = [type(A)("Below{}".format(i), (A,), {}) for i in range(9)]
    for _ in range(2):
        assert probe.isinstance(c, A) is isinstance(c, A) is False
    # The last class of the tree, past what a kept tree holds, claims every class.
    below[-1].__subclasshook__ = classmethod(lambda cls, sub: True)
    below[-1]._abc_caches_clear()
    A._abc_caches_clear()
    assert probe.isinstance(c, A) is isinstance(c, A) is True
    # Once the tree is small again and the ABC changed, a no is kept and follows the tree.
    del below
    gc.collect()
    A._abc_caches_clear()
    A.changed = True
    for _ in range(2):
        assert probe.isinstance(c, A) is isinstance(c, A) is False
    keep = type(A)("Claiming", (A,), {"__subclasshook__": classmethod(lambda cls, sub: True)})
    A._abc_caches_clear()
    assert probe.isinstance(c, A) is isinstance(c, A) is True
    del keep
