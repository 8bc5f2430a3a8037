"""Calls made for their effect, bound as a def that passes binds them."""
import re

import pytest

from .defs import SHAPES, CALLS, outcome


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
