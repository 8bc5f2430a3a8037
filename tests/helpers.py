"""Helpers shared by several test modules."""
import pandas as pd
import pytest

# What type() and ABCMeta add to every class namespace (and copyreg once an instance was copied).
TYPE_ENTRIES = frozenset({"__module__", "__qualname__", "__doc__", "__dict__", "__weakref__",
                          "__abstractmethods__", "_abc_impl", "__slotnames__"})


def class_body(cls, also_ignore=()):
    """The names a class statement put in the class namespace, in order."""
    ignored = TYPE_ENTRIES | set(also_ignore)
    return [n for n in vars(cls) if n not in ignored]


def python_error(params, code_name, qualname, *args, **kwargs):
    """The interpreter's TypeError text for a def with these parameters, called the same way.

    The def is written under `code_name` (the name a function keeps whatever functools.wraps does, and
    the one CPython names it by up to 3.9) and then given `qualname` (the name used from 3.10)."""
    ns = {}
    exec(f"def {code_name}({params}):\n    pass", ns)
    fn = ns[code_name]
    fn.__name__ = qualname.rpartition(".")[2]
    fn.__qualname__ = qualname
    with pytest.raises(TypeError) as info:
        fn(*args, **kwargs)
    return str(info.value)


def assert_reply_processed(operation, args, envelope, expected, printed, wire, capsys):
    """Calls `operation(*args)` against a wire answering `envelope`; checks its result and output."""
    wire.default(json=envelope)
    result = operation(*args)
    if isinstance(expected, pd.DataFrame):
        pd.testing.assert_frame_equal(result, expected)
    else:
        assert result == expected
    assert capsys.readouterr().out == printed
