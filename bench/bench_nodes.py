"""Node building against the floor of one plain Python call returning the
same four-key dictionary."""
from common import Row, paired

from vemto._common.const import VemtoComponentType
from vemto._vemtocomponent.vemtocomponent import _VemtoComponent

FUNCTION = VemtoComponentType.FUNCTION_COMPONENT


def leaf(name):
    return _VemtoComponent(component_type=VemtoComponentType.DATA_COMPONENT, component_name=name,
                           component_args={}, children=[])


def floor(a, b):
    return {"component_type": FUNCTION, "component_name": "__add__", "component_args": {},
            "children": [a, b]}


def floor_mean(a, n):
    return {"component_type": FUNCTION, "component_name": "n_periods_mean", "component_args": {"n": n},
            "children": [a]}


def tree_of(n, a, b):
    node = a
    for i in range(n):
        node = node + b if i % 2 else node.n_periods_mean(5)
    return node


def floor_tree_of(n, qa, qb):
    """The same tree of query dictionaries, one plain call per node, built by the same loop."""
    node = qa
    for i in range(n):
        node = floor(node, qb) if i % 2 else floor_mean(node, 5)
    return node


def figures():
    a, b, g = leaf("Close"), leaf("Open"), leaf("SM")
    qa, qb = a._query, b._query
    base = lambda: floor(qa, qb)  # noqa: E731
    plain = [
        ("a + b", lambda: a + b),
        ("a + 3", lambda: a + 3),
        ("a.n_periods_mean(20)", lambda: a.n_periods_mean(20)),
        ("a.group_mean(g)", lambda: a.group_mean(g)),
    ]
    validated = [
        ("a.cross_sectional_rank()", lambda: a.cross_sectional_rank()),
        ("a.resample('M')", lambda: a.resample("M")),
        ("a.map({...})", lambda: a.map({"x": b, "y": 3})),
    ]

    def row(name, baseline, fn, target, limit, **kw):
        b_time, o_time, ratio = paired(baseline, fn, **kw)
        return Row(name, b_time, o_time, target, limit, ratio)

    rows = [row(name, base, fn, "<= 3x plain call", 3.0) for name, fn in plain]
    rows += [row(name, base, fn, "<= 6x plain call", 6.0) for name, fn in validated]
    assert floor_tree_of(40, qa, qb) == tree_of(40, a, b)._query  # the same dictionaries
    rows.append(row("1,000-node tree", lambda: floor_tree_of(1000, qa, qb), lambda: tree_of(1000, a, b),
                    "<= 3x plain calls", 3.0))
    return rows
