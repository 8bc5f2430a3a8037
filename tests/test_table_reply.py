"""Table replies give the very frame of the plain road (json, DataFrame.from_dict,
to_datetime(...).dt.date), whichever way the package builds it."""
import datetime
import json
import os

import pandas as pd
import pytest
import requests
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import vemto
import vemto._core.execute as execute


def plain(res):
    res.raise_for_status()
    body = res.json()
    if not ("Series" in body["dtype"] or "DataFrame" in body["dtype"]):
        return body.get("data")
    frame = pd.DataFrame.from_dict(json.loads(body.get("data")))
    datecolumns = body["metadata"].get("datecolumns")
    if datecolumns is not None:
        for col in datecolumns:
            frame[col] = pd.to_datetime(frame[col]).dt.date
        if "period" in frame.columns:
            frame["period"] = pd.to_datetime(frame["period"]).dt.date
    return frame


def response(body, status=200, encoding="utf-8"):
    res = requests.models.Response()
    res.status_code = status
    res._content = body if isinstance(body, bytes) else body.encode("utf-8")
    res.encoding = encoding
    res.url = "https://localhost:443/service/query"
    return res


def envelope(table, datecolumns=..., dtype="DataFrame", table_text=None):
    metadata = {} if datecolumns is ... else {"datecolumns": datecolumns}
    return json.dumps({"dtype": dtype, "data": table_text if table_text is not None else json.dumps(table),
                       "metadata": metadata})


def same(body, **kw):
    ours = execute._process_return(response(body, **kw))
    theirs = plain(response(body, **kw))
    pd.testing.assert_frame_equal(ours, theirs, check_exact=True)
    assert list(map(type, ours.index)) == list(map(type, theirs.index))
    for col in ours.columns:
        assert list(map(type, ours[col])) == list(map(type, theirs[col])), col
    return ours


def matches_plain_road(body):
    """The same frame as the plain road, or the same kind of error where the plain road fails."""
    try:
        plain(response(body))
    except Exception as exc:
        with pytest.raises(type(exc)):
            execute._process_return(response(body))
        return
    same(body)


SHAPES = {
    "ints": {"a": [1, 2, -3], "b": [0, 2 ** 62, -(2 ** 63)]},
    "floats": {"a": [1.5, -0.0, 1e300, 5e-324]},
    "ints and floats": {"a": [1, 2.5, 3]},
    "bools": {"a": [True, False]},
    "strings": {"a": ["x", "", "naïve", "日本", "\u00e9\n\t\"\\"]},
    "nulls in floats": {"a": [1.5, None]},
    "nulls in ints": {"a": [1, None]},
    "nulls in strings": {"a": ["x", None]},
    "nulls only": {"a": [None, None]},
    "bools with null": {"a": [True, None]},
    "bool and int": {"a": [True, 2]},
    "mixed": {"a": [1, "x", 2.5, None, True]},
    "nested values": {"a": [[1, 2], {"k": [None]}, {"d": 1, "d": 2}]},
    "big unsigned": {"a": [2 ** 63, 1]},
    "dict form aligned": {"a": {"r1": 1, "r2": 2}, "b": {"r1": 3.5, "r2": 4.5}},
    "dict form ragged": {"a": {"r2": 1, "r1": 2}, "b": {"r3": "x"}, "c": {"r1": True}},
    "dict form one column sorts": {"a": {"zeta": 1, "alpha": 2, "Beta": 3, "é": 4}},
    "numeric-looking labels": {"a": {"10": 1, "9": 2, "1": 3}, "b": {"2": 0}},
    "unicode labels and names": {"ĉolumn \"q\"": {"ŕow\\1": 1.0, "r\u2028": 2.0}},
    "repeated column": None,
    "repeated label": None,
    "empty table": {},
    "empty columns": {"a": [], "b": []},
    "empty dict column": {"a": {"r": 1}, "b": {}},
    "lists of different lengths": {"a": [1], "b": [1, 2]},
    "lists and dicts mixed": {"a": [1], "b": {"0": 1}},
}
TEXTS = {
    "repeated column": '{"a": [1, 2], "b": ["x", "y"], "a": [3.5, 4.5]}',
    "repeated label": '{"a": {"r1": 1, "r2": 2, "r1": 3}, "b": {"r2": 5}}',
}


@pytest.mark.parametrize("name", list(SHAPES))
def test_shapes_match_the_plain_road(name):
    body = envelope(SHAPES[name], table_text=TEXTS.get(name))
    matches_plain_road(body)


@pytest.mark.parametrize("table,datecolumns", [
    ({"date": ["2023-01-02", "2023-12-29"], "v": [1.0, 2.0]}, ["date"]),
    ({"date": {"r1": "1700-01-01", "r2": "2199-12-31"}}, ["date"]),
    ({"date": ["2023-01-02"], "period": ["2022-12-31"]}, []),
    ({"date": ["2023-01-02"], "period": ["2022-12-31"]}, ["period", "date", "period"]),
    ({"date": ["2023-01-02"], "period": ["2022-12-31"]}, ...),          # no datecolumns: nothing converted
    ({"date": ["2023-01-02"], "period": ["2022-12-31"]}, None),
    ({"date": ["2023-01-02 10:30", "2023-01-03"]}, ["date"]),             # pandas parses other forms
    ({"date": ["2023-01-02", None]}, ["date"]),
    ({"date": {"r1": "2023-01-02"}, "v": {"r2": 1}}, ["date"]),          # a missing cell
    ({"date": [20230102, 20230103]}, ["date"]),
    ({"date": ["2023-02-29"]}, ["date"]),                                # no such day
    ({"date": ["1600-01-01"]}, ["date"]),                                # outside what pandas holds
    ({"date": ["2023-01-02"]}, ["missing"]),
    ({"date": ["not a date"]}, ["date"]),
])
def test_date_columns_match_the_plain_road(table, datecolumns):
    body = envelope(table, datecolumns)
    try:
        expected = plain(response(body))
    except Exception as exc:
        with pytest.raises(type(exc)):
            execute._process_return(response(body))
        return
    ours = same(body)
    for col in ours.columns:
        assert list(map(type, ours[col])) == list(map(type, expected[col]))


def test_iso_dates_become_calendar_dates():
    frame = execute._process_return(response(envelope({"date": ["2023-01-02"], "v": [1]}, ["date"])))
    assert frame["date"].iloc[0] == datetime.date(2023, 1, 2) and type(frame["date"].iloc[0]) is datetime.date


@pytest.mark.parametrize("body", [
    b"not json",
    b'{"dtype": "DataFrame", "data": "{not json", "metadata": {}}',
    b'{"dtype": "DataFrame", "data": "{}"}',                                  # no metadata
    b'{"dtype": "DataFrame", "metadata": {}}',                                # no data
    b'{"dtype": "DataFrame", "data": 5, "metadata": {}}',
    b'{"dtype": "DataFrame", "data": "[1, 2]", "metadata": {}}',
    b'{"dtype": "DataFrame", "data": "{\\"a\\": [1]}", "metadata": {"datecolumns": "a"}}',
    b'{"data": "{}", "metadata": {}}',                                        # no dtype
    b'{"dtype": 5, "data": "{}", "metadata": {}}',
    b'["DataFrame"]',
    b'\xef\xbb\xbf{"dtype": "DataFrame", "data": "{\\"a\\": [1]}", "metadata": {}}',
    b'{"dtype": "DataFrame", "data": "{\\"a\\": [NaN, Infinity]}", "metadata": {}}',
    b'{"dtype": "DataFrame", "data": "{\\"a\\": [1e999]}", "metadata": {}}',
    b'{"dtype": "DataFrame", "data": "{\\"a\\": [123456789012345678901234567890]}", "metadata": {}}',
    b'{"dtype": "DataFrame", "data": "{\\"a\\": [\\"\\\\ud800\\"]}", "metadata": {}}',
    b'{"dtype": "DataFrame", "data": "{\\"a\\": [\\"\xff\\"]}", "metadata": {}}',   # not UTF-8
    b'{"dtype": "DataFrame", "data": "{\\"a\\": [1]} trailing", "metadata": {}}',
])
def test_odd_bodies_give_the_plain_result_or_error(body):
    try:
        expected = plain(response(body))
    except Exception as exc:
        with pytest.raises(type(exc)):
            execute._process_return(response(body))
        return
    ours = execute._process_return(response(body))
    if isinstance(expected, pd.DataFrame):
        pd.testing.assert_frame_equal(ours, expected, check_exact=True)
    else:
        assert ours == expected


def test_other_encodings_are_read_as_requests_reads_them():
    body = envelope({"a": ["é"]}).encode("utf-8")
    for encoding in (None, "utf-8", "ISO-8859-1"):
        ours = execute._process_return(response(body, encoding=encoding))
        pd.testing.assert_frame_equal(ours, plain(response(body, encoding=encoding)), check_exact=True)


scalars = st.one_of(st.none(), st.booleans(), st.integers(min_value=-(2 ** 63), max_value=2 ** 64 - 1),
                    st.floats(allow_nan=False, allow_infinity=False), st.text(max_size=8))
cells = st.one_of(scalars, st.lists(scalars, max_size=2), st.dictionaries(st.text(max_size=3), scalars, max_size=2))
names = st.text(max_size=6)


@st.composite
def tables(draw):
    kind = draw(st.sampled_from(["list", "dict", "homogeneous"]))
    cols = draw(st.lists(names, min_size=1, max_size=4, unique=True))
    if kind == "dict":
        labels = draw(st.lists(names, min_size=1, max_size=6, unique=True))
        return {c: {lab: draw(cells) for lab in labels if draw(st.booleans())} for c in cols}
    n = draw(st.integers(min_value=1, max_value=6))
    if kind == "homogeneous":
        strategy = draw(st.sampled_from([st.integers(-10 ** 6, 10 ** 6), st.floats(allow_nan=False,
                                                                                   allow_infinity=False),
                                         st.booleans(), st.text(max_size=5)]))
        return {c: [draw(strategy) for _ in range(n)] for c in cols}
    return {c: [draw(cells) for _ in range(n)] for c in cols}


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(tables(), st.sampled_from(["DataFrame", "Series", "pandas.core.frame.DataFrame"]))
def test_property_any_table_matches_the_plain_road(table, dtype):
    body = envelope(table, dtype=dtype)
    matches_plain_road(body)


@settings(max_examples=150, deadline=None)
@given(st.lists(st.dates(min_value=datetime.date(1678, 1, 1), max_value=datetime.date(2261, 12, 31)),
                min_size=1, max_size=5),
       st.booleans())
def test_property_dates_match_the_plain_road(dates, as_dict):
    texts = [d.isoformat() for d in dates]
    column = {str(i): t for i, t in enumerate(texts)} if as_dict else texts
    values = {str(i): float(i) for i in range(len(texts))} if as_dict else [float(i) for i in range(len(texts))]
    same(envelope({"date": column, "value": values}, ["date"]))


def shortcut_replies():
    return vemto.__loader__.shortcut_counts().get("reply.table", (0, 0))[0]


def test_the_shortcut_takes_table_replies():
    fired = shortcut_replies()
    same(envelope({"date": ["2023-01-02"], "x": [1.5]}, datecolumns=["date"]))
    shortcuts_built = "noshortcuts" not in os.environ.get("PYRT_PROBE_DIR", "")
    assert shortcut_replies() == fired + shortcuts_built


@pytest.mark.parametrize("target, name", [
    (pd, "to_datetime"),
    (pd.DataFrame, "from_dict"),
    (json, "loads"),
    (requests.models.Response, "json"),
])
def test_a_replaced_library_callable_is_called(monkeypatch, target, name):
    original = getattr(target, name)
    seen = []

    def replacement(*args, **kwargs):
        seen.append(name)
        return original(*args, **kwargs)

    monkeypatch.setattr(target, name, replacement)
    body = envelope({"date": ["2023-01-02", "2023-01-03"], "x": [1.5, 2.5]}, datecolumns=["date"])
    fired = shortcut_replies()
    frame = execute._process_return(response(body))
    assert seen, name + " was not called"
    assert shortcut_replies() == fired
    assert list(frame["date"]) == [datetime.date(2023, 1, 2), datetime.date(2023, 1, 3)]
