"""Exceptions raised by C++ code, with the context a raise in a handler gets."""
import pytest


def test_raise_in_handler_sets_context_not_cause(probe):
    raiser = probe.raise_in_handler(FileNotFoundError("gone"), LookupError)
    with pytest.raises(LookupError) as info:
        raiser()
    assert isinstance(info.value.__context__, FileNotFoundError)
    assert info.value.__cause__ is None
    assert str(info.value.__context__) == "gone"
