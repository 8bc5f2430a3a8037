"""Both roads from a table reply to its frame, side by side: the shortcut and the plain road
(VEMTO_PLAIN_REPLIES=1) give equal frames, or the same exception with the same text, for every reply.

VEMTO_REPLY_EXAMPLES sets how many generated replies the property test tries (a long run: 200000)."""
import contextlib
import io
import json
import math
import os
import sys
import warnings

import pandas as pd
import pytest
import requests
from hypothesis import HealthCheck, event, given, settings
from hypothesis import strategies as st

import vemto
import vemto._core.execute as execute

EXAMPLES = int(os.environ.get("VEMTO_REPLY_EXAMPLES", "400"))
# ./dev names the build folder of a build without shortcuts so.
SHORTCUTS_BUILT = "noshortcuts" not in os.environ.get("PYRT_PROBE_DIR", "")


@contextlib.contextmanager
def plain_replies(value="1"):
    before = os.environ.get("VEMTO_PLAIN_REPLIES")
    os.environ["VEMTO_PLAIN_REPLIES"] = value
    try:
        yield
    finally:
        if before is None:
            del os.environ["VEMTO_PLAIN_REPLIES"]
        else:
            os.environ["VEMTO_PLAIN_REPLIES"] = before


def response(body, encoding="utf-8"):
    res = requests.models.Response()
    res.status_code = 200
    res._content = body
    res.encoding = encoding
    res.url = "https://localhost:443/service/query"
    return res


def outcome(body, encoding):
    """(kind, value or (type, text)) of processing the reply, then what it printed and warned."""
    printed = io.StringIO()
    with warnings.catch_warnings(record=True) as warned, contextlib.redirect_stdout(printed):
        warnings.simplefilter("always")
        try:
            result = "value", execute._process_return(response(body, encoding))
        except Exception as exc:  # the roads must fail alike
            result = "error", (type(exc), str(exc))
    return result + (printed.getvalue(), [(w.category, str(w.message)) for w in warned])


def assert_same_frame(ours, theirs):
    pd.testing.assert_frame_equal(ours, theirs, check_exact=True)
    for a, b in ((ours.index, theirs.index), (ours.columns, theirs.columns)):
        assert type(a) is type(b) and a.dtype == b.dtype
        assert list(map(type, a)) == list(map(type, b))
    for col in theirs.columns:
        assert list(map(type, ours[col])) == list(map(type, theirs[col])), col


def assert_roads_agree(body, encoding="utf-8"):
    shortcut = outcome(body, encoding)
    with plain_replies():
        plain = outcome(body, encoding)
    assert shortcut[0] == plain[0], (shortcut, plain)
    if shortcut[0] == "error":
        assert shortcut[1] == plain[1]
    elif isinstance(plain[1], pd.DataFrame):
        assert_same_frame(shortcut[1], plain[1])
    else:
        assert type(shortcut[1]) is type(plain[1]) and repr(shortcut[1]) == repr(plain[1])
    assert shortcut[2:] == plain[2:]
    return plain[:2]


# --- JSON text written by hand, so that replies can hold what json.dumps does not write --------------------

class Deep:
    """`inner` inside `depth` lists."""

    def __init__(self, depth, inner):
        self.depth, self.inner = depth, inner


class Members(list):
    """An object as its members, repeated names included."""


def dumps(v):
    if isinstance(v, Deep):
        return "[" * v.depth + dumps(v.inner) + "]" * v.depth
    if isinstance(v, Members):
        return "{" + ", ".join(json.dumps(k) + ": " + dumps(x) for k, x in v) + "}"
    if isinstance(v, dict):
        return dumps(Members(v.items()))
    if isinstance(v, list):
        return "[" + ", ".join(map(dumps, v)) + "]"
    if isinstance(v, float) and not math.isfinite(v):
        return "NaN" if v != v else ("Infinity" if v > 0 else "-Infinity")
    return json.dumps(v)


DATES = ["2023-01-02", "2023-12-31", "1678-01-01", "2261-12-31", "2024-02-29", "2023-02-29", "1600-01-01",
         "2300-06-30", "2023-1-2", "2023-01-02 10:30", "20230102", "2023/01/02", "not a date", "",
         "2023-13-01", "0000-00-00"]
NAMES = ["date", "period", "a", "b", "période"]

ints = st.one_of(st.integers(-10, 10), st.integers(-(2 ** 63), 2 ** 63 - 1),
                 st.sampled_from([2 ** 63, 2 ** 64 - 1, 2 ** 64, -(2 ** 63) - 1, 10 ** 30]))
floats = st.one_of(st.floats(allow_nan=False, allow_infinity=False),
                   st.sampled_from([-0.0, 5e-324, 1e308, math.nan, math.inf, -math.inf]))
texts = st.one_of(st.text(max_size=6), st.sampled_from(["\ud800", "\x00", "\u2028", "é"]))
scalars = st.one_of(st.none(), st.booleans(), ints, floats, texts, st.sampled_from(DATES))
deep = st.builds(Deep, st.sampled_from([1, 2, 30, 60, 61, 62, 63, 64, 65, 100, 500, 985, 1000, 1030]), scalars)
cells = st.one_of(scalars, st.lists(scalars, max_size=2), st.dictionaries(st.text(max_size=2), scalars, max_size=2),
                  deep)
names = st.one_of(st.sampled_from(NAMES), st.text(max_size=4))
KINDS = ["dates", "some dates", "ints", "floats", "numbers", "bools", "texts", "any"]


def rare(draw, n):
    """True once in about n draws; the simplest example, all zeros, is the common case."""
    return draw(st.integers(0, n - 1)) == n - 1


def cell_of(draw, kind):
    if kind == "dates":
        return st.sampled_from(DATES[:5])
    if kind == "some dates":
        return st.one_of(st.sampled_from(DATES), st.none(), ints)
    if kind == "ints":
        return st.one_of(st.integers(-1000, 1000), st.none()) if draw(st.booleans()) else st.integers(-1000, 1000)
    if kind == "floats":
        return floats
    if kind == "numbers":
        return st.one_of(ints, floats, st.none())
    if kind == "bools":
        return st.one_of(st.booleans(), st.none()) if draw(st.booleans()) else st.booleans()
    if kind == "texts":
        return texts
    return cells


@st.composite
def tables(draw):
    """(table, {column: kind}): columns of one kind of cell each, in list or dict form, now and then odd."""
    empty = rare(draw, 20)  # a table, or its columns, without rows or columns
    cols = draw(st.lists(names, min_size=0 if empty else 1, max_size=4))  # repeated names: the later one counts
    kinds = {c: draw(st.sampled_from(KINDS)) for c in cols}  # dates first: the simplest example
    form = "odd" if rare(draw, 10) else draw(st.sampled_from(["lists", "dicts"]))
    if form == "odd":  # shapes a frame is not made of
        return Members((c, draw(st.one_of(cells, st.lists(scalars, max_size=3),
                                          st.dictionaries(names, scalars, max_size=3)))) for c in cols), kinds
    if form == "dicts":
        labels = draw(st.lists(st.one_of(st.sampled_from(["0", "1", "10", "r", "R"]), st.text(max_size=3)),
                               min_size=0 if empty else 1, max_size=6))
        sparse = draw(st.booleans())
        return Members((c, Members((lab, draw(cell_of(draw, kinds[c]))) for lab in labels
                                   if not sparse or not rare(draw, 4))) for c in cols), kinds
    n = draw(st.integers(0 if empty else 1, 5))
    ragged = rare(draw, 20)
    return Members((c, [draw(cell_of(draw, kinds[c])) for _ in range(n + (ragged and draw(st.booleans())))])
                   for c in cols), kinds


@st.composite
def replies(draw):
    table, kinds = draw(tables())
    dated = [c for c, k in kinds.items() if k in ("dates", "some dates")]
    if rare(draw, 4) or not dated:  # any column, or one the table lacks
        dated = list(kinds) + NAMES + ["missing"] if rare(draw, 2) or not kinds else list(kinds)
    listed = st.lists(st.sampled_from(dated), max_size=3)
    datecolumns = draw(listed) if not rare(draw, 4) else draw(st.one_of(
        st.none(), st.just(...), st.just("date"), st.lists(st.one_of(names, st.integers(0, 2)), max_size=2)))
    metadata = Members() if datecolumns is ... else Members([("datecolumns", datecolumns)])
    if rare(draw, 10):
        metadata.append(("other", draw(st.one_of(deep, scalars))))
    data = dumps(table)
    if rare(draw, 30):
        data += draw(st.sampled_from([" ", "\n", " x", "}", "{"]))
    if rare(draw, 20):
        data = draw(st.one_of(scalars, st.just(table)))
    dtype = draw(st.sampled_from(["DataFrame"] * 4 + ["Series", "pandas.core.frame.DataFrame", "list", "str"]))
    members = [("dtype", dtype), ("data", data), ("metadata", metadata)]
    members = [m for m in members if not rare(draw, 50)]
    if rare(draw, 30):
        members.append((draw(st.sampled_from(["dtype", "data", "metadata"])), draw(scalars)))
    body = dumps(Members(members)).encode("utf-8", "surrogatepass")
    if rare(draw, 30):
        body = draw(st.sampled_from([b"\xef\xbb\xbf", b" ", b"\xff"])) + body
    encoding = draw(st.sampled_from(["utf-8"] * 6 + [None, "UTF8", "ISO-8859-1", "ascii"]))
    return body, encoding


@settings(max_examples=EXAMPLES, deadline=None,
          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much])
@given(replies())
def test_property_both_roads_give_one_outcome(reply):
    body, encoding = reply
    kind, result = assert_roads_agree(body, encoding)
    event("frame" if isinstance(result, pd.DataFrame) else kind if kind == "value" else result[0].__name__)


def envelope(table, datecolumns=...):
    metadata = {} if datecolumns is ... else {"datecolumns": datecolumns}
    return json.dumps({"dtype": "DataFrame", "data": dumps(table), "metadata": metadata}).encode()


@pytest.mark.parametrize("table,datecolumns,error", [
    ({"a": [1]}, ["period"], KeyError),
    ({"a": [True]}, ["period", "a"], KeyError),            # the listed order decides which error comes first
    ({"a": [True]}, ["a", "period"], TypeError),
    ({"period": ["2023-01-02"], "a": [True]}, ["a"], TypeError),
    ({"period": [True], "date": ["2023-01-02"]}, [], TypeError),    # the extra "period" step
    ({"period": ["x"]}, ["period", "period"], ValueError),
    ({"a": [1]}, [], None),                                 # no "period": the extra step is skipped
    ({"period": ["2023-01-02"], "date": ["2023-01-02 10:30"]}, ["period", "date", "period"], None),
])
def test_listed_columns_are_converted_in_order(table, datecolumns, error):
    kind, result = assert_roads_agree(envelope(table, datecolumns))
    assert (kind == "error" and issubclass(result[0], error)) if error else kind == "value"


@pytest.mark.parametrize("depth", [60, 62, 63, 200, 980, 1000, 1030])
@pytest.mark.parametrize("where", ["cell", "metadata"])
def test_nesting_gives_one_outcome(depth, where):
    table, meta = {"a": [Deep(depth, 1)] if where == "cell" else [1]}, Members([("datecolumns", None)])
    if where == "metadata":
        meta.append(("x", Deep(depth, 1)))
    body = dumps({"dtype": "DataFrame", "data": dumps(table), "metadata": meta}).encode()
    kind, result = assert_roads_agree(body)
    if depth >= 1000:
        assert kind == "error" and result[0] is RecursionError


@pytest.mark.parametrize("depth", [30, 60])
def test_near_the_recursion_limit_both_roads_give_one_outcome(depth):
    body = envelope({"a": [Deep(depth, 1), 2.5], "date": ["2023-01-02", "2023-01-03"]}, ["date"])

    def at(levels):  # the reply processed this many frames deeper than the caller
        if levels:
            return at(levels - 1)
        try:
            return execute._process_return(response(body))
        except Exception as exc:
            return type(exc), str(exc)

    def headroom(n=0):  # frames left below the recursion limit
        try:
            return headroom(n + 1)
        except RecursionError:
            return n

    def outcomes():
        limit = sys.getrecursionlimit()
        sys.setrecursionlimit(limit - headroom() + 250)
        try:
            return [at(levels) for levels in range(0, 250, 5)]
        finally:
            sys.setrecursionlimit(limit)

    shortcut = outcomes()
    with plain_replies():
        plain = outcomes()
    for ours, theirs in zip(shortcut, plain):
        assert type(ours) is type(theirs), (ours, theirs)
        if isinstance(theirs, pd.DataFrame):
            assert_same_frame(ours, theirs)
        else:
            assert ours == theirs
    assert isinstance(plain[0], pd.DataFrame) and plain[-1][0] is RecursionError  # both sides of the limit


@pytest.mark.parametrize("value,plain", [("1", True), ("yes", True), ("0", False), ("", False)])
def test_the_switch_picks_the_road(value, plain):
    def fired():
        return vemto.__loader__.shortcut_counts().get("reply.table", (0, 0))[0]

    before = fired()
    with plain_replies(value):
        frame = execute._process_return(response(envelope({"a": [1.5, 2.5]})))
    assert list(frame["a"]) == [1.5, 2.5]
    assert (fired() == before) == (plain or not SHORTCUTS_BUILT)
