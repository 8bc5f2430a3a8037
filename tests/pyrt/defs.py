"""Python defs and parameter lists the runtime's tests compare the probe's Functions with."""
import types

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


def make_def_like(fn):
    copy = types.FunctionType(fn.__code__, fn.__globals__, fn.__name__, fn.__defaults__)
    copy.__annotations__ = dict(fn.__annotations__)
    return copy
