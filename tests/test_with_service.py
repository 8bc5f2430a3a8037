"""The package against the bundled data service, in process.

Every request the package sends is intercepted by `responses` and handed to
the service's Flask app (service.inprocess.attach); nothing leaves the
process. Results are checked against pandas computed directly on the
service's synthetic data.
"""
import datetime as dt
import json
import math
import os
import sys
import types

import numpy as np
import pandas as pd
import pytest
import responses

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)

import vemto  # noqa: E402
from vemto import estimate, financial, index, market, precalculated, securitymaster  # noqa: E402
from vemto._vemtocomponent.vemtocomponent import _VemtoComponent  # noqa: E402
from service.app import create_app  # noqa: E402
from service.data import get_dataset  # noqa: E402
from service.inprocess import attach  # noqa: E402
from service.store import Store, configured_users  # noqa: E402

PASSWORDS = {"demo": "vemto-demo", "analyst": "vemto-analyst"}
# an end before the data ends, so anything that looked past it would show
START, END = "2023-11-01", "2023-12-15"


@pytest.fixture(scope="session")
def ds():
    return get_dataset()


@pytest.fixture
def app(ds, token_home):
    # the documented passwords, whatever the environment of the test run says
    app = create_app(Store(users=configured_users({})), ds)
    with responses.RequestsMock(assert_all_requests_are_fired=False) as rsps:
        attach(rsps, app)
        yield app


def login(user):
    assert vemto.login(user, PASSWORDS[user]) == "Login success! Welcome " + user


@pytest.fixture
def demo(app):
    login("demo")
    return app


def refusal(call):
    """The service's detail text for a call that it refuses."""
    with pytest.raises(SystemExit) as info:
        call()
    return info.value.code


def assert_same(frame, expected, start=START):
    """`frame` (date, identifier, value rows) shows exactly the values of the wide `expected`."""
    ident = frame.columns[1]
    assert list(frame.columns) == ["date", ident, "value"]
    assert len(frame) and all(type(d) is dt.date for d in frame["date"])
    expected = expected.loc[start:].sort_index(axis=1)  # rows come ordered by date, then identifier
    if all(pd.api.types.is_numeric_dtype(t) for t in expected.dtypes):
        expected = expected.astype(float).replace([np.inf, -np.inf], np.nan)
    cells = expected.stack()  # missing cells give no row
    assert list(zip(frame["date"], frame[ident])) == [(d.date(), i) for d, i in cells.index]
    if cells.dtype == object:
        assert list(frame["value"]) == list(cells)
    else:
        np.testing.assert_allclose(frame["value"].astype(float), cells.to_numpy(), rtol=1e-12, atol=1e-12)


# -- every node operation -----------------------------------------------------------------
@pytest.fixture
def x(demo):
    """The operands, built through the package."""
    return types.SimpleNamespace(c=market.close(), o=market.open(), d=market.dividend(),
                                 s=securitymaster.attribute("GICS sector"))


@pytest.fixture(scope="session")
def P(ds):
    """The same operands as pandas panels, cut at the end date."""
    return types.SimpleNamespace(C=ds.prices["Close"].loc[:END], O=ds.prices["Open"].loc[:END],
                                 D=ds.dividend.loc[:END], S=ds.sm_panel("GICS sector").loc[:END])


def returns(P):
    return P.C / P.C.shift(1) - 1


def across(P, per_date):
    """One value per date, shown on every security."""
    return pd.DataFrame({sid: per_date for sid in P.C.columns})


def by_sector(P, how, values=None, **rank):
    cells = pd.DataFrame({"v": (P.C if values is None else values).stack(), "g": P.S.stack()})
    groups = cells.groupby([cells.index.get_level_values(0), "g"])["v"]
    if how == "rank":
        return groups.rank(**rank).unstack()
    if how == "z_score":
        return ((cells["v"] - groups.transform("mean")) / groups.transform("std")).unstack()
    if how == "demean":
        return (cells["v"] - groups.transform("mean")).unstack()
    return groups.transform(how).unstack()


def window(frame, n, stat):
    """`stat` of each window of n rows, every window computed on its own."""
    return frame.rolling(n).apply(stat, raw=True)


def sample_std(values):
    return np.std(values, ddof=1)


def truth(frame):
    return frame.astype(float)


# name -> (node built through the package from x, the same computed by pandas from P)
OPERATIONS = {
    "__add__": (lambda x: x.c + x.o, lambda P: P.C + P.O),
    "__sub__": (lambda x: x.c - x.o, lambda P: P.C - P.O),
    "__mul__": (lambda x: x.c * x.o, lambda P: P.C * P.O),
    "__truediv__": (lambda x: x.c / x.o, lambda P: P.C / P.O),
    "__mod__": (lambda x: x.c % x.o, lambda P: P.C % P.O),
    "__pow__": (lambda x: x.c ** 0.5, lambda P: P.C ** 0.5),
    "__radd__": (lambda x: 3 + x.c, lambda P: 3 + P.C),
    "__rsub__": (lambda x: 3 - x.c, lambda P: 3 - P.C),
    "__rmul__": (lambda x: 3 * x.c, lambda P: 3 * P.C),
    "__rtruediv__": (lambda x: 3 / x.c, lambda P: 3 / P.C),
    "__rmod__": (lambda x: 500 % x.c, lambda P: 500 % P.C),
    "__rpow__": (lambda x: 1.01 ** x.c, lambda P: 1.01 ** P.C),
    "__eq__": (lambda x: x.c.round(0) == x.o.round(0), lambda P: truth(P.C.round(0) == P.O.round(0))),
    "__ne__": (lambda x: x.c.round(0) != x.o.round(0), lambda P: truth(P.C.round(0) != P.O.round(0))),
    "__gt__": (lambda x: x.c > x.o, lambda P: truth(P.C > P.O)),
    "__ge__": (lambda x: x.c >= x.o.round(0), lambda P: truth(P.C >= P.O.round(0))),
    "__lt__": (lambda x: x.c < x.o, lambda P: truth(P.C < P.O)),
    "__le__": (lambda x: x.c <= x.o.round(0), lambda P: truth(P.C <= P.O.round(0))),
    # dividends are zero on most days, so the truth values vary
    "__and__": (lambda x: x.d & x.c, lambda P: truth(P.D != 0)),
    "__or__": (lambda x: x.d | x.d.n_periods_shift(1), lambda P: truth((P.D != 0) | (P.D.shift(1) != 0))),
    "__xor__": (lambda x: x.d ^ x.c, lambda P: truth(P.D == 0)),
    "__invert__": (lambda x: ~x.d, lambda P: truth(P.D == 0)),
    # negative returns tell trunc, floor and ceil apart
    "trunc": (lambda x: (x.c.n_periods_pct_change(2) * 100).trunc(), lambda P: np.trunc(returns(P) * 100)),
    "floor": (lambda x: (x.c.n_periods_pct_change(2) * 100).floor(), lambda P: np.floor(returns(P) * 100)),
    "ceil": (lambda x: (x.c.n_periods_pct_change(2) * 100).ceil(), lambda P: np.ceil(returns(P) * 100)),
    "tanh": (lambda x: x.c.n_periods_pct_change(2).tanh(), lambda P: np.tanh(returns(P))),
    "cosh": (lambda x: x.c.n_periods_pct_change(2).cosh(), lambda P: np.cosh(returns(P))),
    "sinh": (lambda x: x.c.n_periods_pct_change(2).sinh(), lambda P: np.sinh(returns(P))),
    "arctan": (lambda x: x.c.n_periods_pct_change(2).arctan(), lambda P: np.arctan(returns(P))),
    "arccos": (lambda x: x.c.n_periods_pct_change(2).arccos(), lambda P: np.arccos(returns(P))),
    "arcsin": (lambda x: x.c.n_periods_pct_change(2).arcsin(), lambda P: np.arcsin(returns(P))),
    "tan": (lambda x: x.c.n_periods_pct_change(2).tan(), lambda P: np.tan(returns(P))),
    "cos": (lambda x: x.c.n_periods_pct_change(2).cos(), lambda P: np.cos(returns(P))),
    "sin": (lambda x: x.c.n_periods_pct_change(2).sin(), lambda P: np.sin(returns(P))),
    "sqrt": (lambda x: x.c.sqrt(), lambda P: np.sqrt(P.C)),
    "ln": (lambda x: x.c.ln(), lambda P: np.log(P.C)),
    "exp": (lambda x: x.c.n_periods_pct_change(2).exp(), lambda P: np.exp(returns(P))),
    "absolute": (lambda x: x.c.n_periods_pct_change(2).absolute(), lambda P: returns(P).abs()),
    "resample": (lambda x: x.c.resample("M"), lambda P: P.C.resample("M").last()),
    "round": (lambda x: x.c.round(2), lambda P: P.C.round(2)),
    "log": (lambda x: x.c.log(10), lambda P: np.log10(P.C)),
    "n_periods_pct_change": (lambda x: x.c.n_periods_pct_change(5), lambda P: P.C / P.C.shift(4) - 1),
    "n_periods_shift": (lambda x: x.c.n_periods_shift(5), lambda P: P.C.shift(5)),
    "n_periods_diff": (lambda x: x.c.n_periods_diff(5), lambda P: P.C - P.C.shift(4)),
    "n_periods_maximum": (lambda x: x.c.n_periods_maximum(5), lambda P: P.C.rolling(5).max()),
    "n_periods_minimum": (lambda x: x.c.n_periods_minimum(5), lambda P: P.C.rolling(5).min()),
    "n_periods_mean": (lambda x: x.c.n_periods_mean(20), lambda P: P.C.rolling(20).mean()),
    "n_periods_ewma": (lambda x: x.c.n_periods_ewma(5), lambda P: P.C.ewm(span=5, adjust=False).mean()),
    "n_periods_median": (lambda x: x.c.n_periods_median(5), lambda P: P.C.rolling(5).median()),
    "n_periods_sum": (lambda x: x.c.n_periods_sum(5), lambda P: P.C.rolling(5).sum()),
    "n_periods_stderror": (lambda x: x.c.n_periods_stderror(5),
                           lambda P: window(P.C, 5, sample_std) / math.sqrt(5)),
    "n_periods_std": (lambda x: x.c.n_periods_std(5), lambda P: window(P.C, 5, sample_std)),
    "n_periods_z_score": (lambda x: x.c.n_periods_z_score(5),
                          lambda P: (P.C - window(P.C, 5, np.mean)) / window(P.C, 5, sample_std)),
    # prices rounded to tens tie, so the rank methods differ
    "cross_sectional_rank": (lambda x: x.c.round(-1).cross_sectional_rank("dense", False),
                             lambda P: P.C.round(-1).rank(axis=1, method="dense", ascending=False)),
    "cross_sectional_percentile": (lambda x: x.c.round(-1).cross_sectional_percentile(),
                                   lambda P: P.C.round(-1).rank(axis=1, method="min", pct=True)),
    "cross_sectional_quantile": (lambda x: x.c.round(-1).cross_sectional_quantile(5, "modified", right=False),
                                 lambda P: np.minimum(np.floor(P.C.round(-1).rank(axis=1, method="max", pct=True)
                                                               * 5) + 1, 5)),
    "cross_sectional_z_score": (lambda x: x.c.cross_sectional_z_score(),
                                lambda P: P.C.sub(P.C.mean(axis=1), axis=0).div(P.C.std(axis=1), axis=0)),
    "cross_sectional_demean": (lambda x: x.c.cross_sectional_demean(), lambda P: P.C.sub(P.C.mean(axis=1), axis=0)),
    "cross_sectional_sum": (lambda x: x.c.cross_sectional_sum(), lambda P: across(P, P.C.sum(axis=1))),
    "cross_sectional_max": (lambda x: x.c.cross_sectional_max(), lambda P: across(P, P.C.max(axis=1))),
    "cross_sectional_min": (lambda x: x.c.cross_sectional_min(), lambda P: across(P, P.C.min(axis=1))),
    "cross_sectional_mean": (lambda x: x.c.cross_sectional_mean(), lambda P: across(P, P.C.mean(axis=1))),
    "cross_sectional_std": (lambda x: x.c.cross_sectional_std(), lambda P: across(P, P.C.std(axis=1))),
    "cross_sectional_median": (lambda x: x.c.cross_sectional_median(), lambda P: across(P, P.C.median(axis=1))),
    "cross_sectional_count": (lambda x: x.c.cross_sectional_count(), lambda P: across(P, P.C.count(axis=1))),
    "group_mean": (lambda x: x.c.group_mean(x.s), lambda P: by_sector(P, "mean")),
    "group_std": (lambda x: x.c.group_std(x.s), lambda P: by_sector(P, "std")),
    "group_min": (lambda x: x.c.group_min(x.s), lambda P: by_sector(P, "min")),
    "group_sum": (lambda x: x.c.group_sum(x.s), lambda P: by_sector(P, "sum")),
    "group_count": (lambda x: x.c.group_count(x.s), lambda P: by_sector(P, "count")),
    "group_median": (lambda x: x.c.group_median(x.s), lambda P: by_sector(P, "median")),
    "group_demean": (lambda x: x.c.group_demean(x.s), lambda P: by_sector(P, "demean")),
    "group_z_score": (lambda x: x.c.group_z_score(x.s), lambda P: by_sector(P, "z_score")),
    "group_rank": (lambda x: x.c.round(-1).group_rank(x.s, "ordinal"),
                   lambda P: by_sector(P, "rank", P.C.round(-1), method="first")),
    "group_percentile": (lambda x: x.c.round(-1).group_percentile(x.s, ascending=False),
                         lambda P: by_sector(P, "rank", P.C.round(-1), method="min", ascending=False, pct=True)),
    "group_quantile": (lambda x: x.c.round(-1).group_quantile(x.s, 8, "fractional"),
                       lambda P: np.ceil(by_sector(P, "rank", P.C.round(-1), pct=True) * 8)),
    "map": (lambda x: x.s.map({"Energy": 1.5, "Financials": x.c}),
            lambda P: P.C.where(P.S == "Financials").mask(P.S == "Energy", 1.5)),
}
SERVICE_METHODS = {"__init__", "save_dataquery", "get_data", "screen"}


def test_the_table_covers_every_node_operation():
    defined = {name for name, member in vars(_VemtoComponent).items() if callable(member)} - SERVICE_METHODS
    assert defined == set(OPERATIONS)


@pytest.mark.parametrize("name", OPERATIONS)
def test_operation_evaluates_like_pandas(name, x, P):
    build, direct = OPERATIONS[name]
    node = build(x)
    assert node._query["component_name"] == name
    assert_same(node.get_data("ALL", START, END), direct(P))


# -- every data catalogue function -------------------------------------------------------------
# "module.function" -> (leaf built through the package, the same panel taken from the data set)
LEAVES = {
    "market.open": (lambda: market.open(), lambda ds: ds.prices["Open"]),
    "market.close": (lambda: market.close(adjustment=False), lambda ds: ds.prices["Close"] * ds.split_factor()),
    "market.high": (lambda: market.high(currency="EUR"), lambda ds: ds.prices["High"] * ds.fx_to("EUR")),
    "market.low": (lambda: market.low(package="Vemto Market Data"), lambda ds: ds.prices["Low"]),
    "market.bid": (lambda: market.bid(), lambda ds: ds.prices["Bid"]),
    "market.ask": (lambda: market.ask(), lambda ds: ds.prices["Ask"]),
    "market.vwap": (lambda: market.vwap(currency="JPY"), lambda ds: ds.prices["VWAP"] * ds.fx_to("JPY")),
    "market.market_cap": (lambda: market.market_cap("USD"), lambda ds: ds.market_cap("USD")),
    "market.volume": (lambda: market.volume(False), lambda ds: (ds.volume / ds.split_factor()).round()),
    "market.dividend": (lambda: market.dividend(currency=True), lambda ds: ds.dividend * ds.fx_to("USD")),
    "market.exchange_rate": (lambda: market.exchange_rate(["EUR", "JPY"], True),
                             lambda ds: 1 / ds.fx[["EUR", "JPY"]]),
    "market.short_interest": (lambda: market.short_interest(6002), lambda ds: ds.short_shares / ds.shares * 100),
    "financial.balance_sheet": (lambda: financial.balance_sheet(dataitemid=1003, periodtype="Q"),
                                lambda ds: ds.financial(1003, "Quarterly")),
    "financial.income_statement": (lambda: financial.income_statement(dataitemid=2001, periodtype="LTM",
                                                                      currency="USD"),
                                   lambda ds: ds.financial(2001, "LTM") * ds.fx_to("USD")),
    "financial.cash_flow": (lambda: financial.cash_flow(dataitemid=3001, periodtype="A", preliminary=False),
                            lambda ds: ds.financial(3001, "Annual", preliminary=False)),
    "financial.other": (lambda: financial.other(dataitemid=4001, periodtype="Semi-Annual"),
                        lambda ds: ds.financial(4001, "Semi-Annual")),
    "estimate.actual": (lambda: estimate.actual(dataitemid=5001, periodtype="Q"),
                        lambda ds: ds.estimate("Actual", 5001, "Quarterly", 0)),
    "estimate.consensus": (lambda: estimate.consensus(dataitemid=5002, periodtype="A", periodout=1),
                           lambda ds: ds.estimate("Consensus", 5002, "Annual", 1)),
    "estimate.guidance": (lambda: estimate.guidance(dataitemid=5003, periodtype="Quarterly"),
                          lambda ds: ds.estimate("Guidance", 5003, "Quarterly", 0)),
    "estimate.surprise": (lambda: estimate.surprise(dataitemid=5001, periodtype="SA"),
                          lambda ds: ds.estimate("Surprise", 5001, "Semi-Annual", 0)),
    "precalculated.alpha_factor_library": (lambda: precalculated.alpha_factor_library(7004),
                                           lambda ds: ds.factors[7004]),
    "securitymaster.attribute": (lambda: securitymaster.attribute("ticker"), lambda ds: ds.sm_panel("ticker")),
}
CATALOGUES = {"market": market, "financial": financial, "estimate": estimate, "precalculated": precalculated,
              "securitymaster": securitymaster}


def test_the_table_covers_every_creating_function():
    creating = {f"{label}.{name}" for label, module in CATALOGUES.items() for name in module.__all__
                if not name.endswith("dataitems")}
    assert creating == set(LEAVES)


@pytest.mark.parametrize("name", LEAVES)
def test_catalogue_leaf_evaluates_to_its_data(name, demo, ds):
    build, direct = LEAVES[name]
    leaf = build()
    frame = vemto.get_data(leaf, START, END, "ALL")
    assert_same(frame, direct(ds).loc[:END])


def test_exchange_rates_are_fetched_over_dates_alone(demo, ds):
    rates = market.exchange_rate(["GBP", "CHF"])
    frame = rates.get_data(START, END)
    assert_same(frame, ds.fx[["GBP", "CHF"]].loc[:END])
    assert set(frame["currency"]) == {"GBP", "CHF"}


def test_attribute_offset_shows_the_value_of_earlier_days(demo, ds):
    # one security's ticker changed on 2022-10-03; three business days back it changes three days later
    frame = securitymaster.attribute("ticker", 3).get_data("ALL", "2022-09-26", "2022-10-14")
    assert_same(frame, ds.sm_panel("ticker").shift(3).loc[:"2022-10-14"], start="2022-09-26")
    changed = frame[frame["value"].isin(["MPL", "MAP"])].drop_duplicates("value")
    assert list(changed["date"]) == [dt.date(2022, 9, 26), dt.date(2022, 10, 6)]


# -- what the service refuses, with the detail the caller sees ------------------------------------
class Bogus:
    """Anything with a query dictionary, as the service client accepts it."""

    def __init__(self, name, *children, **args):
        self._query = {"component_type": "functioncomponent", "component_name": name, "component_args": args,
                       "children": [c._query for c in children]}


REFUSED = {
    "data item of another component": (lambda x: financial.balance_sheet(dataitemid=2001, periodtype="Q"),
                                       "'Balance Sheet': unknown data item 2001 for this component"),
    "period type not offered": (lambda x: estimate.consensus(dataitemid=5001, periodtype="YTD"),
                                "'Consensus': periodtype 'YTD' is not offered for data item 5001"),
    "periods out of range": (lambda x: estimate.actual(dataitemid=5001, periodtype="Q", periodout=7),
                             "'Actual': argument 'periodout' must lie between 0 and 4"),
    "unknown currency": (lambda x: market.close(currency="AUD"), "'Close': unknown currency 'AUD'"),
    "package of other data": (lambda x: market.close(package="CIQ Premium Financials"),
                              "'Close': package 'CIQ Premium Financials' does not offer this data"),
    "unknown factor": (lambda x: precalculated.alpha_factor_library(7999),
                       "'Alpha Factor Library': unknown data item 7999"),
    "unknown attribute": (lambda x: securitymaster.attribute("colour"), "'SM': unknown attribute 'colour'"),
    "negative offset": (lambda x: securitymaster.attribute("ticker", -1),
                        "'SM': argument 'offset' must not be negative"),
    "currency twice": (lambda x: market.exchange_rate(["EUR", "EUR"]),
                       "'Exchange Rate': argument 'currency' lists a currency twice"),
    "finer than daily": (lambda x: x.c.resample("H").get_data("ALL"),
                         "'resample': frequency 'H' is finer than the daily data"),
    "text where numbers are needed": (lambda x: (x.s + 1).get_data("ALL"),
                                      "'__add__' needs numeric values, but its input holds text"),
    "securities with currencies": (lambda x: (x.c + market.exchange_rate(["EUR"])).get_data("ALL"),
                                   "'__add__' cannot combine securityid data with currency data"),
    "group by currencies": (lambda x: x.c.group_mean(market.exchange_rate(["EUR"])).get_data("ALL"),
                            "'group_mean' cannot group securityid data by currency data"),
    "log base one": (lambda x: x.c.log(1).get_data("ALL"), "'log': argument 'base' must be positive and not 1"),
    "round to text": (lambda x: x.c.round("2").get_data("ALL"), "'round': argument 'n' must be an integer"),
    "no buckets": (lambda x: x.c.cross_sectional_quantile(0).get_data("ALL"),
                   "'cross_sectional_quantile': argument 'bins' must be at least 1"),
    "unknown operation": (lambda x: vemto.get_data(Bogus("n_periods_variance", x.c, n=5), universename="ALL"),
                          "unknown component 'n_periods_variance'"),
    "operator without its operand": (lambda x: vemto.get_data(Bogus("__add__", x.c), universename="ALL"),
                                     "'__add__' needs 2 child nodes, got 1"),
    "no universe": (lambda x: vemto.get_data(x.c), "query parameter 'universename' is required for security data"),
    "unknown universe": (lambda x: x.c.get_data("Nowhere"), "universe 'Nowhere' not found"),
    "dates reversed": (lambda x: x.c.get_data("ALL", "2023-12-01", "2023-11-01"), "startdate lies after enddate"),
    "screen by a number": (lambda x: vemto.screen(x.c + 1, "ALL", "M", "X"),
                           "screening needs a logical operation at the root, not '__add__'"),
    "screen intraday": (lambda x: (x.c > 1).screen("ALL", "H", "X"), "screening frequency 'H' is unknown"),
}


@pytest.mark.parametrize("case", REFUSED)
def test_refused_with_a_clear_detail(case, x):
    call, detail = REFUSED[case]
    assert refusal(lambda: call(x)).startswith(detail)


# -- a session: factor, data, screen, universes ------------------------------------------------------
def test_factor_screened_into_a_universe_holds_the_members_above_the_bar(demo, ds, capsys):
    close = market.close(currency="USD")
    factor = (close.n_periods_mean(20) / close).group_percentile(securitymaster.attribute("GICS sector"))
    frame = factor.get_data("ALL", "2023-10-02", "2023-12-29", shownid=["ticker", "GICS sector"])
    assert list(frame.columns) == ["date", "ticker", "GICS sector", "value"]

    usd = ds.prices["Close"] * ds.fx_to("USD")
    trend = (usd.rolling(20).mean() / usd).loc["2023-12-29"]
    sectors = ds.securities["GICS sector"]
    want = trend.groupby(sectors).rank(method="min", pct=True).set_axis(ds.securities["ticker"])
    last = frame[frame["date"] == dt.date(2023, 12, 29)].set_index("ticker")
    pd.testing.assert_series_equal(last["value"], want.loc[last.index], check_names=False)
    assert (last["GICS sector"] == sectors.set_axis(ds.securities["ticker"]).loc[last.index]).all()

    capsys.readouterr()
    assert (factor > 0.8).screen("ALL", "M", "Sector Leaders", startdate="2023-10-02", enddate="2023-12-29") is None
    on_last = int((last["value"] > 0.8).sum())
    assert f"saved universe 'Sector Leaders': {on_last} securities on 2023-12-29" in capsys.readouterr().out

    members = vemto.get_universe("Sector Leaders", shownid=["ticker"])
    assert list(members.columns) == ["ticker", "startdate", "enddate"]
    for day in (dt.date(2023, 10, 31), dt.date(2023, 11, 30), dt.date(2023, 12, 29)):
        held = members[(members["startdate"] <= day) & (members["enddate"] >= day)]["ticker"]
        chosen = frame[(frame["date"] == day) & (frame["value"] > 0.8)]["ticker"]
        assert sorted(held) == sorted(chosen), day

    listed = vemto.list_universe().set_index("universename")
    assert {"ALL", "Tech Sector", "Energy Sector", "Sector Leaders"} <= set(listed.index)
    mine = listed.loc["Sector Leaders"]
    assert (mine["owner"], mine["securities"], mine["writable"]) == ("demo", members["ticker"].nunique(), True)
    assert listed.loc["ALL", "writable"] == False  # noqa: E712 (a numpy bool)


def test_data_query_saved_loaded_and_deleted(demo, capsys):
    close = market.close()
    rising = close.n_periods_mean(5) > close.n_periods_mean(20)
    vemto.save_dataquery(rising, "Rising")
    rising.save_dataquery("Rising")
    assert capsys.readouterr().out.splitlines() == ["Data query 'Rising' saved.", "Data query 'Rising' updated."]

    loaded = vemto.load_dataquery("Rising")
    assert type(loaded) is _VemtoComponent
    assert json.dumps(loaded._query) == json.dumps(rising._query)
    pd.testing.assert_frame_equal(loaded.get_data("Energy Sector", START, END),
                                  rising.get_data("Energy Sector", START, END))
    loaded.screen("Energy Sector", "W", "Rising Energy", START, END)
    assert "saved universe 'Rising Energy'" in capsys.readouterr().out

    listing = vemto.list_dataquery()
    assert list(listing["dataqueryname"]) == ["Rising"] and list(listing["component_name"]) == ["__gt__"]
    vemto.delete_dataquery("Rising")
    assert vemto.load_dataquery("Rising") == "data query 'Rising' not found"  # returned, not raised
    assert vemto.list_dataquery().empty


def test_objects_shared_between_the_two_users(demo, capsys):
    close = market.close()
    momentum = close.n_periods_pct_change(20) > 0
    momentum.save_dataquery("Momentum")
    momentum.screen("ALL", "M", "Picks", "2023-09-01", "2023-12-29")
    vemto.share_dataquery("Momentum", "analyst")
    vemto.share_universe("Picks", "analyst", True)
    assert refusal(lambda: vemto.share_universe("Picks", "nobody", False)) == "unknown user 'nobody'"
    picks = set(vemto.get_universe("Picks", "2023-12-29", "2023-12-29")["securityid"])

    login("analyst")
    assert vemto.list_dataquery().empty and "Picks" not in set(vemto.list_universe()["universename"])
    shared = vemto.list_dataquery_shared()
    assert list(zip(shared["dataqueryname"], shared["owner"], shared["writable"])) == [("Momentum", "demo", False)]
    shared = vemto.list_universe_shared()
    assert list(zip(shared["universename"], shared["owner"], shared["writable"])) == [("Picks", "demo", True)]

    loaded = vemto.load_dataquery("Momentum")
    frame = loaded.get_data("Picks", "2023-12-29", "2023-12-29")
    assert set(frame["securityid"]) == picks and frame["value"].all()
    assert refusal(lambda: vemto.save_dataquery(loaded, "Momentum")) == \
        "data query 'Momentum' of user 'demo' is shared with you read-only"
    assert refusal(lambda: vemto.share_universe("Picks", "demo", False)) == \
        "only the owner can share universe 'Picks'"
    # the universe is shared writable: the analyst may screen into it
    (market.close() > 100).screen("ALL", "M", "Picks", "2023-12-01", "2023-12-29")
    capsys.readouterr()

    login("demo")
    over_100 = market.close().get_data("ALL", "2023-12-29", "2023-12-29")
    now = vemto.get_universe("Picks", "2023-12-29", "2023-12-29")
    assert set(now["securityid"]) == set(over_100[over_100["value"] > 100]["securityid"])


def test_refused_login_returns_the_detail_and_keeps_the_token(app, token_home):
    assert refusal(vemto.list_universe) == "Invalid or unknown token"
    login("demo")
    token = (token_home / "k7t2" / "token.txt").read_text()
    assert vemto.login("demo", "wrong") == "Incorrect username or password"
    assert vemto.login("nobody", PASSWORDS["demo"]) == "Incorrect username or password"
    assert (token_home / "k7t2" / "token.txt").read_text() == token
    assert "ALL" in set(vemto.list_universe()["universename"])


def test_database_records_are_created_read_changed_and_deleted(demo, capsys):
    fields = dict(dbname="prices db", host="db.local", port="5432", db="prices", dbusername="reader",
                  dbpassword="s3cret", dialect="postgresql", vendor="pg", priority=1)
    vemto.create_dbinfo(**fields)
    record = vemto.get_dbinfo("prices db")
    assert list(zip(record["name"], record["value"])) == list(fields.items())
    vemto.update_dbinfo("prices db", priority=3)
    assert dict(zip(*vemto.get_dbinfo("prices db").to_dict("list").values()))["priority"] == 3
    vemto.delete_dbinfo("prices db")
    assert capsys.readouterr().out.splitlines() == [
        "Database record 'prices db' created.", "Database record 'prices db' updated.",
        "Database record 'prices db' deleted."]
    assert refusal(lambda: vemto.get_dbinfo("prices db")) == "database record 'prices db' not found"


# -- catalogues and jobs -----------------------------------------------------------------------------------
LISTINGS = {
    "market.dataitems": (market.dataitems, "market", None),
    "market.short_interest_dataitems": (market.short_interest_dataitems, "market", "Short Interest"),
    "financial.dataitems": (financial.dataitems, "financial", None),
    "financial.balance_sheet_dataitems": (financial.balance_sheet_dataitems, "financial", "Balance Sheet"),
    "financial.income_statement_dataitems": (financial.income_statement_dataitems, "financial", "Income Statement"),
    "financial.cash_flow_dataitems": (financial.cash_flow_dataitems, "financial", "Cash Flow"),
    "financial.other_dataitems": (financial.other_dataitems, "financial", "Other Financial"),
    "estimate.dataitems": (estimate.dataitems, "estimate", None),
    "estimate.actual_dataitems": (estimate.actual_dataitems, "estimate", "Actual"),
    "estimate.consensus_dataitems": (estimate.consensus_dataitems, "estimate", "Consensus"),
    "estimate.guidance_dataitems": (estimate.guidance_dataitems, "estimate", "Guidance"),
    "estimate.surprise_dataitems": (estimate.surprise_dataitems, "estimate", "Surprise"),
    "precalculated.dataitems": (precalculated.dataitems, "precalculated", None),
    "precalculated.afl_dataitems": (precalculated.afl_dataitems, "precalculated", "Alpha Factor Library"),
    "index.dataitems": (index.dataitems, "index", None),
}


@pytest.mark.parametrize("name", LISTINGS)
def test_listing_shows_the_catalogue_rows_of_its_kind(name, demo, ds):
    lister, category, component = LISTINGS[name]
    items = ds.catalogue.dataitems
    rows = items[(items["category"] == category) & ((items["datacomponent"] == component) | (component is None))]
    frame = lister()
    assert list(frame["dataitemid"]) == list(rows["dataitemid"])
    dropped = ("datacomponent", "dataitemdescription") if name == "index.dataitems" else ()
    kept = [c for c in items.columns if c not in dropped]
    assert list(frame.columns) == kept


def test_listings_search_and_packages(demo, ds):
    found = vemto.list_dataitem("EPS")
    assert set(found["dataitemid"]) == {2004, 5002}
    assert list(vemto.list_dataitem(package="Vemto Short Interest")["dataitemid"]) == [6001, 6002, 6003]
    assert list(vemto.list_package()["package"]) == list(ds.catalogue.packages["package"])
    assert list(vemto.list_index("dividend")["indexname"]) == ["Vemto Dividend 10"]
    assert len(vemto.get_sm_types()) == 40


def test_index_saved_as_a_universe(demo, ds, capsys):
    index.save_as_universe(9003)
    assert "Universe 'Vemto Technology' saved from index 'Vemto Technology': 8 securities." in capsys.readouterr().out
    tech = [s for s in ds.security_ids if ds.securities.at[s, "GICS sector"] == "Information Technology"]
    assert sorted(vemto.get_universe("Vemto Technology")["securityid"]) == tech
    index.save_as_universe(9001, "2023-10-02", "2023-12-29", "Large Caps")
    held = vemto.get_universe("Large Caps", "2023-12-29", "2023-12-29")
    cap = ds.market_cap("USD").loc["2023-09-29"]  # chosen at the end of the quarter before
    assert sorted(held["securityid"]) == sorted(cap.nlargest(20).index)


def test_jobs_record_screens_that_ran_and_failed(demo, capsys):
    close = market.close()
    (close > 100).screen("ALL", "M", "Over 100", "2023-10-02", "2023-12-29")
    refusal(lambda: (close > 100).screen("Nowhere", "M", "Never", "2023-10-02", "2023-12-29"))
    jobs = vemto.list_jobs()
    assert list(zip(jobs["status"], jobs["newuniversename"])) == [("completed", "Over 100"), ("failed", "Never")]
    assert list(vemto.list_jobs("failed")["detail"]) == ["universe 'Nowhere' not found"]
    assert list(vemto.list_jobs(taskquerytype=["screen"])["jobid"]) == [1, 2]
    assert vemto.list_jobs(taskquerytype=["backtest"]).empty
