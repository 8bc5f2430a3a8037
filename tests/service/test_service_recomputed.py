"""Results where pandas' own defaults differ from what the service promises.

Each is recomputed independently from the leaf data the service itself serves:
by calendar arithmetic, by exact fractions, by each window taken on its own,
or by the plain recursion.
"""
import calendar
import datetime as dt
import json
import math
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest
from service_helpers import CLOSE, SECTOR, leaf, node, served, value

LAST_DAY = pd.Timestamp("2023-12-29")  # the data's last day


# -- resample: periods by the calendar ------------------------------------------------------
def month_end(d):
    return d.replace(day=calendar.monthrange(d.year, d.month)[1])


def quarter_start(d):
    return d.replace(month=3 * ((d.month - 1) // 3) + 1, day=1)


def quarter_end(d):
    return month_end(quarter_start(d).replace(month=quarter_start(d).month + 2))


def weekday_before(d):
    while d.weekday() >= 5:
        d -= dt.timedelta(days=1)
    return d


def weekday_after(d):
    while d.weekday() >= 5:
        d += dt.timedelta(days=1)
    return d


# frequency -> (label of the period holding a day, last day of the period with that label)
PERIODS = {
    "D": (lambda d: d, lambda p: p),
    "B": (lambda d: d, lambda p: p),
    "W": (lambda d: d + dt.timedelta(days=6 - d.weekday()), lambda p: p),
    "SM": (lambda d: d.replace(day=15) if d.day <= 15 else month_end(d), lambda p: p),
    "M": (month_end, lambda p: p),
    "BM": (lambda d: weekday_before(month_end(d)), lambda p: p),
    "Q": (quarter_end, lambda p: p),
    "BQ": (lambda d: weekday_before(quarter_end(d)), lambda p: p),
    "A": (lambda d: d.replace(month=12, day=31), lambda p: p),
    "MS": (lambda d: d.replace(day=1), month_end),
    "BMS": (lambda d: weekday_after(d.replace(day=1)), lambda p: weekday_before(month_end(p))),
    "SMS": (lambda d: d.replace(day=1 if d.day < 15 else 15),
            lambda p: p.replace(day=14) if p.day == 1 else month_end(p)),
    "QS": (quarter_start, quarter_end),
    "BQS": (lambda d: weekday_after(quarter_start(d)), lambda p: weekday_before(quarter_end(p))),
    "AS": (lambda d: d.replace(month=1, day=1), lambda p: p.replace(month=12, day=31)),
}
RANGES = [("2022-10-01", "2022-12-31"), ("2022-11-01", "2023-05-17"), ("2023-01-01", "2023-12-31"), (None, None)]


def recomputed_resample(closes, freq, start, end, beyond):
    label, last_day = PERIODS[freq]
    days = [d.date() for d in closes.index]
    out = closes.groupby([pd.Timestamp(label(d)) for d in days]).last()
    horizon = pd.Timestamp(end) if end else LAST_DAY
    if not beyond and len(out) and pd.Timestamp(last_day(out.index[-1].date())) > horizon:
        out = out.iloc[:-1]
    return out.loc[start:] if start else out


@pytest.mark.parametrize("beyond", [True, False])
@pytest.mark.parametrize("start,end", RANGES)
@pytest.mark.parametrize("freq", PERIODS)
def test_resample_takes_each_period_up_to_its_end(client, demo, freq, start, end, beyond):
    closes = served(client, demo, CLOSE, end=end, universe="Energy Sector")
    got = served(client, demo, node("resample", CLOSE, frequency=freq, beyond=beyond), start, end,
                 universe="Energy Sector")
    want = recomputed_resample(closes, freq, start, end, beyond)
    if want.empty:  # AS over the last quarter of a year: its one period is labelled before the start
        assert got.empty
    else:
        pd.testing.assert_frame_equal(got, want, check_names=False, check_freq=False)


@pytest.mark.parametrize("freq,start,end,last", [
    # open at the end date: dropped
    ("MS", "2022-11-01", "2023-05-17", "2023-04-01"), ("BMS", "2022-11-01", "2023-05-17", "2023-04-03"),
    ("SMS", "2022-11-01", "2023-05-17", "2023-05-01"), ("QS", "2022-11-01", "2023-05-17", "2023-01-01"),
    ("BQS", "2022-11-01", "2023-05-17", "2023-01-02"), ("SM", "2022-11-01", "2023-05-17", "2023-05-15"),
    # complete at the end date though labelled after the last data day: kept
    ("M", "2023-01-01", "2023-12-31", "2023-12-31"), ("W", "2023-01-01", "2023-12-31", "2023-12-31"),
    ("Q", "2023-01-01", "2023-12-31", "2023-12-31"), ("A", "2023-01-01", "2023-12-31", "2023-12-31"),
    ("AS", "2023-01-01", "2023-12-31", "2023-01-01"),
    # without an end date the data's last day decides
    ("M", "2023-06-01", None, "2023-11-30"), ("BM", "2023-06-01", None, "2023-12-29"),
])
def test_without_beyond_the_last_period_is_the_last_complete_one(client, demo, freq, start, end, last):
    got = served(client, demo, node("resample", CLOSE, frequency=freq, beyond=False), start, end)
    assert got.index[-1] == pd.Timestamp(last)


def test_semi_month_ends_hold_their_own_closes(client, demo):
    closes = served(client, demo, CLOSE, end="2022-12-31")
    got = served(client, demo, node("resample", CLOSE, frequency="SM"), "2022-10-01", "2022-12-31")
    held = ["2022-10-14", "2022-10-31", "2022-11-15", "2022-11-30", "2022-12-15", "2022-12-30"]
    assert list(got.index.strftime("%m-%d")) == ["10-15", "10-31", "11-15", "11-30", "12-15", "12-31"]
    np.testing.assert_array_equal(got.to_numpy(), closes.loc[held].to_numpy())
    assert len(served(client, demo, node("resample", CLOSE, frequency="SM"))) == 72  # two a month, 2021-2023


def test_screening_rebalances_on_the_last_day_of_each_semi_month(client, demo):
    start, end = "2023-01-01", "2023-02-28"
    task = {"task_type": "screen", "task_params": {
        "universename": "ALL", "startdate": start, "enddate": end, "frequency": "SM",
        "newuniversename": "Picked", "dataquery": node("__gt__", CLOSE, value(0))}}
    reply = client.post("/service/execute", data=json.dumps([task]), headers=demo)
    assert reply.status_code == 200, reply.json
    days = pd.Series(served(client, demo, CLOSE, start, end).index)
    rebalancing = days.groupby(days.map(lambda d: PERIODS["SM"][0](d.date()))).max()
    assert len(rebalancing) == 4  # 01-13, 01-31, 02-15, 02-28
    assert f"on {rebalancing.iloc[-1]:%Y-%m-%d}, 40 over {len(rebalancing)} rebalancing dates" in reply.json["data"]


# -- aggregates: on every member, and none where nothing has a value ------------------------------
def aggregate(kind, values):
    values = values.dropna().to_numpy()
    if kind == "count":
        return float(len(values))
    if len(values) < (2 if kind == "std" else 1):
        return math.nan
    return {"mean": np.mean, "min": np.min, "max": np.max, "sum": np.sum, "median": np.median,
            "std": lambda v: np.std(v, ddof=1)}[kind](values)


@pytest.mark.parametrize("kind", ["mean", "std", "min", "sum", "median", "count"])
@pytest.mark.parametrize("threshold", [100, 14000])  # above 14000 only one sector has values
def test_group_aggregates_are_shown_on_every_member_of_the_group(client, demo, kind, threshold):
    day = "2022-03-01"
    masked = node("__truediv__", CLOSE, node("__gt__", CLOSE, value(threshold)))  # missing up to threshold
    got = served(client, demo, node(f"group_{kind}", masked, SECTOR), day, day)
    got = got.iloc[0].dropna() if len(got) else pd.Series(dtype="float64")  # no row at all for one group's std
    closes, sectors = (served(client, demo, tree, day, day).loc[day] for tree in (CLOSE, SECTOR))
    values = closes.where(closes > threshold)
    want = pd.Series({sid: aggregate(kind, values[sectors == sectors[sid]]) for sid in closes.index})
    pd.testing.assert_series_equal(got.sort_index(), want.dropna(), check_names=False, check_index_type=False)
    if kind == "mean" and threshold == 100:
        assert len(got) == 40 and values.count() == 28


@pytest.mark.parametrize("kind", ["sum", "max", "min", "mean", "std", "median", "count"])
def test_cross_sectional_aggregates_give_no_row_where_no_member_has_a_value(client, demo, kind):
    factor = leaf("Alpha Factor Library", dataitemid=7001)  # its first values are on 2021-12-21
    start, end = "2021-12-01", "2021-12-31"
    got = served(client, demo, node(f"cross_sectional_{kind}", factor), start, end)
    values = served(client, demo, factor, end=end).reindex(pd.bdate_range(start, end))
    want = pd.DataFrame({sid: [aggregate(kind, row) for _, row in values.iterrows()] for sid in values.columns},
                        index=values.index)
    want = want.dropna(how="all")
    pd.testing.assert_frame_equal(got, want, check_names=False, check_freq=False, check_dtype=False)
    assert got.index[0] == pd.Timestamp("2021-12-01" if kind == "count" else "2021-12-21")


# -- quantile buckets from rank and count ----------------------------------------------------------
def exact_bucket(rank, of, bins, right):
    share = Fraction(rank) * bins / int(of)
    return math.ceil(share) if right else min(math.floor(share) + 1, bins)


def float_bucket(rank, of, bins, right):
    share = rank / of * bins
    return math.ceil(share) if right else min(math.floor(share) + 1, bins)


def recomputed_buckets(values, method, bins, right, bucket=exact_bucket):
    ranks = values.rank(method=method)
    of = ranks.max() if method == "dense" else values.count()
    return ranks.dropna().map(lambda r: float(bucket(r, of, bins, right)))


ROUNDED = node("round", CLOSE, n=-1)  # prices rounded to tens tie
QUANTILES = [(tree, method, bins, right)
             for tree, method in ((CLOSE, "standard"), (ROUNDED, "fractional"), (ROUNDED, "dense"))
             for bins in (100, 90, 7) for right in (True, False)]
METHODS = {"standard": "min", "fractional": "average", "dense": "dense"}


@pytest.mark.parametrize("tree,method,bins,right", QUANTILES)
def test_cross_sectional_quantile_buckets_exactly(client, demo, tree, method, bins, right):
    start, end = "2023-06-01", "2023-06-30"
    got = served(client, demo, node("cross_sectional_quantile", tree, bins=bins, rank_method=method, right=right),
                 start, end)
    values = served(client, demo, tree, start, end)
    want = pd.DataFrame({day: recomputed_buckets(row, METHODS[method], bins, right)
                         for day, row in values.iterrows()}).T
    pd.testing.assert_frame_equal(got, want, check_names=False, check_freq=False)


@pytest.mark.parametrize("bins,right", [(100, True), (90, False)])
def test_a_member_on_a_bucket_edge_stays_in_its_bucket(client, demo, bins, right):
    """Halves of the universe as groups: ranks of 20 and of 40 both meet edges that floats miss."""
    day = "2023-06-30"
    closes = served(client, demo, CLOSE, day, day).loc[day]
    middle = closes.sort_values().iloc[19:21].mean()
    halves = node("__gt__", CLOSE, value(middle))
    for tree, groups in ((node("cross_sectional_quantile", CLOSE, bins=bins, right=right), [closes.index]),
                         (node("group_quantile", CLOSE, halves, bins=bins, right=right),
                          [closes.index[closes <= middle], closes.index[closes > middle]])):
        got = served(client, demo, tree, day, day).loc[day]
        for members in groups:
            want = recomputed_buckets(closes[members], "min", bins, right)
            pd.testing.assert_series_equal(got[members], want, check_names=False)
            assert not want.equals(recomputed_buckets(closes[members], "min", bins, right, float_bucket))


@pytest.mark.parametrize("tree,method,bins,right", QUANTILES)
def test_group_quantile_buckets_exactly(client, demo, tree, method, bins, right):
    day = "2022-03-01"  # one sector of 9 and one of 7 then
    got = served(client, demo, node("group_quantile", tree, SECTOR, bins=bins, rank_method=method, right=right),
                 day, day).loc[day]
    values = served(client, demo, tree, day, day).loc[day]
    sectors = served(client, demo, SECTOR, day, day).loc[day]
    want = pd.concat([recomputed_buckets(values[sectors == s], METHODS[method], bins, right)
                      for s in sectors.unique()])
    pd.testing.assert_series_equal(got.sort_index(), want.sort_index(), check_names=False)


# -- window std: each window on its own ------------------------------------------------------------
def per_window(frame, n, stat):
    """`stat` over the last axis of the windows of n rows, one result per row from the n-th on."""
    a = frame.to_numpy(dtype="float64")
    windows = np.lib.stride_tricks.as_strided(a, (a.shape[0] - n + 1, a.shape[1], n),
                                              (a.strides[0], a.strides[1], a.strides[0]), writeable=False)
    out = np.full(a.shape, np.nan)
    out[n - 1:] = stat(windows)
    return pd.DataFrame(out, index=frame.index, columns=frame.columns)


def sample_std(windows):
    return np.std(windows, axis=-1, ddof=1)


@pytest.mark.parametrize("n", [3, 20])
def test_window_std_does_not_depend_on_the_history_before_the_window(client, demo, n):
    closes = served(client, demo, CLOSE)
    std = per_window(closes, n, sample_std)
    mean = per_window(closes, n, lambda w: np.mean(w, axis=-1))
    for kind, want, atol in (("std", std, 0), ("stderror", std / math.sqrt(n), 0),
                             ("z_score", (closes - mean) / std, 1e-12)):
        got = served(client, demo, node(f"n_periods_{kind}", CLOSE, n=n))
        want = want.dropna(how="all")
        assert got.index.equals(want.index)
        np.testing.assert_allclose(got.to_numpy(), want.to_numpy(), rtol=1e-12, atol=atol)


def test_a_window_of_equal_values_has_std_zero_and_no_z_score(client, demo):
    shares = leaf("Short Interest", dataitemid=6001, package=None)  # carried between reports
    start, end = "2023-01-01", "2023-03-31"
    values = served(client, demo, shares, end=end)
    std = served(client, demo, node("n_periods_std", shares, n=3), start, end)
    z = served(client, demo, node("n_periods_z_score", shares, n=3), start, end).reindex_like(std)
    equal = per_window(values, 3, lambda w: w.min(axis=-1) == w.max(axis=-1)).reindex_like(std) == 1
    assert equal.any().any() and (~equal).any().any()
    assert (std[equal].stack() == 0).sum() == equal.sum().sum() and (std[~equal].stack() > 0).all()
    assert z[equal].isna().all().all() and z[~equal].stack().size == (~equal).sum().sum()


# -- ewma over missing inputs ------------------------------------------------------------------------
def recursive_ewma(values, n):
    a = 2 / (n + 1)
    out, mean, seen, missed = [], None, 0, 0
    for x in values:
        if math.isnan(x):
            missed += 1
        else:
            if mean is None:
                mean = x
            else:
                old = (1 - a) ** (missed + 1)
                mean = (old * mean + a * x) / (old + a)
            seen, missed = seen + 1, 0
        out.append(mean if seen >= n else math.nan)
    return out


def test_ewma_keeps_its_mean_over_a_missing_input_and_weighs_the_gap(client, demo):
    start, end, threshold = "2022-01-01", "2022-06-30", 100
    masked = node("__truediv__", CLOSE, node("__gt__", CLOSE, value(threshold)))
    closes = served(client, demo, CLOSE, end=end)
    values = closes.where(closes > threshold)
    assert values.isna().any().any() and values.notna().any().any()
    got = served(client, demo, node("n_periods_ewma", masked, n=5), start, end)
    want = values.apply(lambda col: pd.Series(recursive_ewma(col.to_numpy(), 5), index=col.index))
    want = want.loc[start:].dropna(how="all").dropna(axis=1, how="all")
    assert got.index.equals(want.index) and got.columns.equals(want.columns)
    np.testing.assert_allclose(got.to_numpy(), want.to_numpy(), rtol=1e-12)
