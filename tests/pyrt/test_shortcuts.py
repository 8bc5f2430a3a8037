"""The counters of the shortcuts, reported by the tree loader."""
import inspect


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
