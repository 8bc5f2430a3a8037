"""Evaluation of query trees, checked against pandas computed directly on the data."""
import json

import numpy as np
import pandas as pd
import pytest
from service.data import Dataset
from service_helpers import CLOSE, SECTOR, leaf, node, read_table, value

START, END = "2023-06-01", "2023-09-29"


def get_data(client, headers, tree, universe="ALL", start=START, end=END, shownid=()):
    query = [("universename", universe), ("startdate", start), ("enddate", end)]
    query += [("shownid", s) for s in shownid] + [("view", "True")]
    reply = client.post("/service/query", query_string=[q for q in query if q[1] is not None],
                        data=json.dumps([tree]), headers=headers)
    assert reply.status_code == 200, reply.json
    assert reply.json["metadata"] == {"datecolumns": ["date"]}
    return read_table(reply.json)


def wide(table):
    frame = table.pivot(index="date", columns="securityid", values="value")
    frame.index = pd.DatetimeIndex(frame.index)
    return frame


def expected(frame, start=START, end=END, ids=None):
    frame = frame.loc[start:end]
    frame = frame if ids is None else frame[ids]
    return frame.dropna(how="all")


def close(ds):
    return ds.prices["Close"]


def sector_ids(ds, sector):
    return [s for s in ds.security_ids if ds.securities.at[s, "GICS sector"] == sector]


class TestGetDataShape:
    def test_long_form_within_universe_and_dates(self, client, demo, dataset):
        table = get_data(client, demo, CLOSE, universe="Energy Sector")
        assert list(table.columns) == ["date", "securityid", "value"]
        assert table["date"].min().isoformat() >= START and table["date"].max().isoformat() <= END
        assert set(table["securityid"]) == set(sector_ids(dataset, "Energy"))
        days = dataset.dates[(dataset.dates >= START) & (dataset.dates <= END)]
        assert len(table) == len(days) * 8
        # rows ordered by date, then security
        assert table[["date", "securityid"]].apply(tuple, axis=1).is_monotonic_increasing

    def test_shownid_replaces_the_security_id(self, client, demo, dataset):
        table = get_data(client, demo, CLOSE, universe="Tech Sector", shownid=["ticker", "ISIN"])
        assert list(table.columns) == ["date", "ticker", "ISIN", "value"]
        pairs = set(zip(table["ticker"], table["ISIN"]))
        assert pairs == set(zip(dataset.securities.loc[sector_ids(dataset, "Information Technology"), "ticker"],
                                dataset.securities.loc[sector_ids(dataset, "Information Technology"), "ISIN"]))

    def test_exchange_rates_need_no_universe(self, client, demo, dataset):
        tree = leaf("Exchange Rate", currency=["EUR", "JPY"], to_convert=True)
        table = get_data(client, demo, tree, universe=None)
        assert list(table.columns) == ["date", "currency", "value"]
        got = table.pivot(index="date", columns="currency", values="value")
        want = 1 / dataset.fx[["EUR", "JPY"]].loc[START:END]
        np.testing.assert_allclose(got.to_numpy(), want.to_numpy())

    def test_nothing_after_the_end_date_is_used(self, client, demo, dataset):
        # the June month-end value must come from data up to the end date only
        tree = node("resample", CLOSE, frequency="M")
        table = wide(get_data(client, demo, tree, start="2023-05-01", end="2023-06-15"))
        assert list(table.index.strftime("%Y-%m-%d")) == ["2023-05-31", "2023-06-30"]
        pd.testing.assert_series_equal(table.loc["2023-06-30"], close(dataset).loc["2023-06-15"],
                                       check_names=False)
        dropped = wide(get_data(client, demo, node("resample", CLOSE, frequency="M", beyond=False),
                                start="2023-05-01", end="2023-06-15"))
        assert list(dropped.index.strftime("%Y-%m-%d")) == ["2023-05-31"]

    def test_small_values_keep_their_digits_and_rows_a_plain_index(self, client, demo, dataset):
        day = {"universename": "Energy Sector", "startdate": END, "enddate": END}
        reply = client.post("/service/query", query_string=day,
                            data=json.dumps([node("__mul__", CLOSE, value(1e-7))]), headers=demo)
        frame = pd.DataFrame.from_dict(json.loads(reply.json["data"]))
        assert frame.index.equals(pd.RangeIndex(len(frame)))
        want = close(dataset).loc[END, sector_ids(dataset, "Energy")] * 1e-7
        np.testing.assert_allclose(frame["value"], want, rtol=1e-13)

    def test_the_data_repeats_from_the_seed(self, dataset):
        again = Dataset()
        pd.testing.assert_frame_equal(again.prices["Close"], dataset.prices["Close"])
        pd.testing.assert_frame_equal(again.financial(2001, "LTM"), dataset.financial(2001, "LTM"))


class TestOperations:
    @pytest.mark.parametrize("kind,direct", [
        ("mean", lambda x, n: x.rolling(n).mean()),
        ("sum", lambda x, n: x.rolling(n).sum()),
        ("std", lambda x, n: x.rolling(n).std()),
        ("maximum", lambda x, n: x.rolling(n).max()),
        ("median", lambda x, n: x.rolling(n).median()),
        ("shift", lambda x, n: x.shift(n)),
        ("diff", lambda x, n: x - x.shift(n - 1)),
        ("pct_change", lambda x, n: x / x.shift(n - 1) - 1),
        ("z_score", lambda x, n: (x - x.rolling(n).mean()) / x.rolling(n).std()),
        ("ewma", lambda x, n: x.ewm(span=n, adjust=False, min_periods=n).mean()),
    ])
    def test_n_periods_against_pandas(self, client, demo, dataset, kind, direct):
        got = wide(get_data(client, demo, node(f"n_periods_{kind}", CLOSE, n=20)))
        pd.testing.assert_frame_equal(got, expected(direct(close(dataset), 20)), check_names=False,
                                      check_freq=False)

    def test_window_reaches_back_before_the_start_date(self, client, demo, dataset):
        got = wide(get_data(client, demo, node("n_periods_mean", CLOSE, n=60), start=START, end=START))
        assert got.notna().all().all()
        np.testing.assert_allclose(got.iloc[0], close(dataset).loc[:START].iloc[-60:].mean())

    @pytest.mark.parametrize("method,pandas_method", [("dense", "dense"), ("standard", "min"), ("modified", "max"),
                                                      ("ordinal", "first"), ("fractional", "average")])
    def test_cross_sectional_rank_within_the_universe(self, client, demo, dataset, method, pandas_method):
        # rounded prices make ties, so the methods differ
        rounded = node("round", CLOSE, n=-1)
        tree = node("cross_sectional_rank", rounded, rank_method=method, ascending=False)
        ids = sector_ids(dataset, "Financials")
        got = wide(get_data(client, demo, tree, universe="Financials Sector"))
        want = close(dataset)[ids].round(-1).rank(axis=1, method=pandas_method, ascending=False)
        pd.testing.assert_frame_equal(got, expected(want), check_names=False, check_freq=False)

    def test_cross_sectional_quantile_and_aggregates(self, client, demo, dataset):
        x = close(dataset)
        pct = x.rank(axis=1, pct=True)
        got = wide(get_data(client, demo, node("cross_sectional_quantile", CLOSE, bins=4)))
        pd.testing.assert_frame_equal(got, expected(np.ceil(pct * 4)), check_names=False, check_freq=False)
        assert set(np.unique(got.to_numpy())) == {1, 2, 3, 4}
        share = node("__truediv__", CLOSE, node("cross_sectional_sum", CLOSE))
        got = wide(get_data(client, demo, share))
        pd.testing.assert_frame_equal(got, expected(x.div(x.sum(axis=1), axis=0)), check_names=False,
                                      check_freq=False)

    def test_group_mean_by_sector(self, client, demo, dataset):
        got = wide(get_data(client, demo, node("group_mean", CLOSE, SECTOR)))
        sectors = dataset.sm_panel("GICS sector")
        x = close(dataset)
        long = pd.DataFrame({"v": x.stack(), "g": sectors.stack()})
        means = long.groupby([long.index.get_level_values(0), "g"])["v"].transform("mean").unstack()
        pd.testing.assert_frame_equal(got, expected(means), check_names=False, check_freq=False)
        # the reclassified security follows its sector at each date
        moved = dataset.security_ids[5]
        assert sectors.loc["2021-06-01", moved] != sectors.loc["2023-06-01", moved]

    def test_group_rank_restarts_in_each_group(self, client, demo, dataset):
        got = wide(get_data(client, demo, node("group_rank", CLOSE, SECTOR, rank_method="dense")))
        day = got.index[-1]
        for sector in ("Energy", "Financials"):
            ids = [s for s in dataset.security_ids if dataset.sm_panel("GICS sector").at[day, s] == sector]
            assert sorted(got.loc[day, ids]) == list(range(1, len(ids) + 1))

    @pytest.mark.parametrize("name,k,direct", [
        ("__rsub__", 100, lambda k, x: k - x), ("__sub__", 100, lambda k, x: x - k),
        ("__rtruediv__", 1, lambda k, x: k / x), ("__rpow__", 2, lambda k, x: k ** (x / 100)),
    ])
    def test_reflected_operators_keep_the_written_order(self, client, demo, dataset, name, k, direct):
        scaled = node("__truediv__", CLOSE, value(100)) if name == "__rpow__" else CLOSE
        children = (value(k), scaled) if name.startswith("__r") else (scaled, value(k))
        got = wide(get_data(client, demo, node(name, *children)))
        pd.testing.assert_frame_equal(got, expected(direct(k, close(dataset))), check_names=False,
                                      check_freq=False)

    def test_logic_and_comparisons(self, client, demo, dataset):
        x = close(dataset)
        tree = node("__and__", node("__gt__", CLOSE, value(100)), node("__invert__", node("__ge__", CLOSE, value(200))))
        got = wide(get_data(client, demo, tree))
        want = (x > 100) & ~(x >= 200)
        assert got.astype(bool).equals(expected(want).astype(bool))

    def test_comparison_with_missing_data_is_missing(self, client, demo):
        # short interest starts mid-January: earlier days have no value, hence no row
        tree = node("__ne__", leaf("Short Interest", dataitemid=6001, package=None), value(-1))
        table = get_data(client, demo, tree, start="2021-01-04", end="2021-01-29", universe="Energy Sector")
        assert table["date"].min().isoformat() == "2021-01-15"
        assert table["value"].all()

    @pytest.mark.parametrize("name,args,direct", [
        ("log", {"base": 10}, np.log10), ("log", {}, np.log), ("sqrt", {}, np.sqrt),
        ("round", {"n": 1}, lambda x: x.round(1)), ("floor", {}, np.floor), ("absolute", {}, np.abs),
    ])
    def test_math_functions(self, client, demo, dataset, name, args, direct):
        got = wide(get_data(client, demo, node(name, CLOSE, **args)))
        pd.testing.assert_frame_equal(got, expected(direct(close(dataset))), check_names=False, check_freq=False)

    def test_map_replaces_values_through_the_mapping(self, client, demo, dataset):
        mapping = {"Energy": {"value": 1, "type": None},
                   "Financials": {"value": CLOSE, "type": "node"}}
        tree = node("map", SECTOR, CLOSE, **mapping)
        got = wide(get_data(client, demo, tree, start="2023-12-01", end="2023-12-29"))
        energy = sector_ids(dataset, "Energy")
        financials = sector_ids(dataset, "Financials")
        assert set(got.columns) == set(energy) | set(financials)  # other sectors map to nothing
        assert (got[energy] == 1).all().all()
        pd.testing.assert_frame_equal(got[financials], expected(close(dataset)[financials], "2023-12-01", "2023-12-29"),
                                      check_names=False, check_freq=False)

    def test_unadjusted_prices_show_the_split(self, client, demo, dataset):
        split = dataset.security_ids[3]  # split 2:1 on 2022-06-15
        raw = leaf("Close", package=None, adjustment=False, currency=None)
        got = wide(get_data(client, demo, node("__truediv__", raw, CLOSE), start="2022-06-10", end="2022-06-20"))
        assert set(got.loc[:"2022-06-14", split]) == {2.0} and set(got.loc["2022-06-15":, split]) == {1.0}

    def test_financials_are_point_in_time(self, client, demo, dataset):
        tree = leaf("Income Statement", dataitemid=2001, periodtype="Quarterly", package=None,
                    preliminary=False, currency=None)
        got = wide(get_data(client, demo, tree, start="2021-01-04", end="2023-12-29"))
        sid = dataset.security_ids[0]
        q = list(dataset.quarters).index(pd.Period("2022Q2"))
        filed = pd.Timestamp(dataset.final_date[q, 0])
        assert got.at[filed, sid] == pytest.approx(dataset.final[2001][q, 0])
        assert got.at[filed - pd.offsets.BDay(1), sid] == pytest.approx(dataset.final[2001][q - 1, 0])

    def test_screen_membership_follows_the_rebalancing_dates(self, client, demo, dataset):
        tree = node("__gt__", node("cross_sectional_rank", CLOSE, ascending=False), value(35))  # bottom five
        task = {"task_type": "screen", "task_params": {
            "universename": "ALL", "startdate": "2023-01-01", "enddate": "2023-06-30", "frequency": "Q",
            "newuniversename": "Cheap", "dataquery": tree}}
        assert client.post("/service/execute", data=json.dumps([task]), headers=demo).status_code == 200
        members = get_data(client, demo, CLOSE, universe="Cheap", start="2023-01-01", end="2023-12-29")
        x = close(dataset)
        # held from the end of March until the day before the end of June, then the June pick
        march = set(x.loc["2023-03-31"].nsmallest(5).index)
        june = set(x.loc["2023-06-30"].nsmallest(5).index)
        days = members.groupby("date")["securityid"].apply(set)
        assert days.index.min().isoformat() == "2023-03-31"
        assert days[pd.Timestamp("2023-05-15").date()] == march
        assert days.index.max().isoformat() == "2023-06-30" and days.iloc[-1] == june
