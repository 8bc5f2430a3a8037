"""Class calls made as type.__call__ makes them."""
import pytest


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
