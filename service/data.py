"""Synthetic market, fundamental and reference data, and the catalogues.

Everything is generated from one fixed seed, so every start of the service
answers the same numbers. Panels are wide frames: index = business dates,
columns = security ids (or currency codes for exchange rates).
"""
import csv
import functools
import os

import numpy as np
import pandas as pd

SEED = 20240607
START, END = "2021-01-01", "2023-12-29"
DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")

SECTORS = [
    # sector, group, industries (two), suffix, predefined universe name
    ("Information Technology", "Software & Services", ("Software", "IT Services"), "Systems", "Tech Sector"),
    ("Financials", "Banks", ("Banks", "Insurance"), "Financial", "Financials Sector"),
    ("Health Care", "Pharmaceuticals & Biotechnology", ("Pharmaceuticals", "Biotechnology"), "Therapeutics", "Health Care Sector"),
    ("Energy", "Energy", ("Oil & Gas", "Energy Equipment"), "Energy", "Energy Sector"),
    ("Consumer Discretionary", "Retailing", ("Specialty Retail", "Hotels & Leisure"), "Brands", "Consumer Sector"),
]
NAMES = [
    "Alder", "Birch", "Cedar", "Dover", "Elmsworth", "Fjordline", "Granite", "Harbor",
    "Iris", "Juniper", "Kestrel", "Linden", "Maple", "Northgate", "Oakridge", "Pinecrest",
    "Quarry", "Ridgeway", "Summit", "Tidewater", "Upland", "Valemont", "Willow", "Yarrow",
    "Zephyr", "Ashford", "Brookfield", "Clearwater", "Driftwood", "Eastbrook", "Foxglove", "Glenrock",
    "Hollow", "Ironwood", "Jasper", "Kingsley", "Lakeshore", "Meadow", "Nettle", "Orchard",
]
# country, currency, exchange MIC
COUNTRIES = [("US", "USD", "XNYS"), ("US", "USD", "XNAS"), ("GB", "GBP", "XLON"),
             ("DE", "EUR", "XETR"), ("JP", "JPY", "XTKS")]
CURRENCIES = {"USD": 1.0, "EUR": 1.12, "GBP": 1.30, "JPY": 0.0088, "CHF": 1.08}
# security position -> (split date, ratio): shares split, so unadjusted figures differ
SPLITS = {3: ("2022-06-15", 2.0), 17: ("2021-09-01", 3.0), 28: ("2023-03-10", 2.0)}

SM_TYPES = [
    "tradingitemid", "securityid", "companyid", "tradecurrency", "MIC", "ticker",
    "CIQ primary", "country", "companyname", "gvkey", "gvkeyiid", "ISIN", "SEDOL",
    "VALOR", "WKN", "Share Class FIGI", "CUSIP", "CINS", "BarraID", "FIGI",
    "Composite FIGI", "SIC", "NAICS", "IBES ticker", "Compustat primary",
    "GICS sector", "GICS group", "GICS industry", "GICS subind", "LEI",
    "SNL Institution Id", "Moody's Issuer Number", "RatingsXpress EntityId",
    "MarkIt Red Code", "Fitch Issuer Id", "CMA EntityID", "fsym_listingid",
    "fsym_securityid", "fsym_companyid", "fsym_entityid",
]
# earlier values of a reclassified sector and a changed ticker: (position,
# attribute, first date of the current value, value before it)
SM_CHANGES = [(5, "GICS sector", "2022-04-01", "Health Care"),
              (12, "ticker", "2022-10-03", "MPL")]

FLOW_ITEMS = {2001, 2002, 2003, 2004, 3001, 3002, 3003}
STOCK_ITEMS = {1001, 1002, 1003, 1004, 4001, 4002}
ESTIMATE_LINKS = {5001: 2001, 5002: 2004, 5003: 2003}
PERIOD_ALIASES = {"A": "Annual", "Annual": "Annual", "SA": "Semi-Annual",
                  "Semi-Annual": "Semi-Annual", "Q": "Quarterly", "Quarterly": "Quarterly",
                  "YTD": "YTD", "LTM": "LTM"}


def _isin(country, body):
    digits = "".join(str(int(c, 36)) for c in country + body)
    total = 0
    for i, d in enumerate(reversed(digits)):
        n = int(d) * (2 if i % 2 == 0 else 1)
        total += n // 10 + n % 10
    return country + body + str((10 - total % 10) % 10)


def read_table(name):
    with open(os.path.join(DATA_DIR, name), newline="", encoding="utf-8") as fh:
        return pd.DataFrame(list(csv.DictReader(fh)))


class Catalogue:
    """The shipped tables of data items, packages and indexes."""

    def __init__(self):
        items = read_table("dataitems.csv")
        items["dataitemid"] = items["dataitemid"].astype(int)
        # an estimate item serves several components: one listing row each
        items["datacomponent"] = items["datacomponent"].str.split(";")
        self.dataitems = items.explode("datacomponent", ignore_index=True)
        self.packages = read_table("packages.csv")
        idx = read_table("indexes.csv")
        idx[["indexid", "dataitemid"]] = idx[["indexid", "dataitemid"]].astype(int)
        self.indexes = idx

    def item(self, dataitemid, component):
        rows = self.dataitems[(self.dataitems["dataitemid"] == dataitemid)
                              & (self.dataitems["datacomponent"] == component)]
        return None if rows.empty else rows.iloc[0]

    def packages_of(self, component):
        return set(self.dataitems.loc[self.dataitems["datacomponent"] == component, "package"])


class Dataset:
    """The generated data set; read-only once built."""

    def __init__(self, seed=SEED):
        self.rng = np.random.RandomState(seed)
        self._cache = {}
        self.catalogue = Catalogue()
        self.dates = pd.bdate_range(START, END, name="date")
        self._securities()
        self._market()
        self._fundamentals()
        self._factors()
        self._indexes()

    def cached(self, key, build):
        """Memoise derived panels; the data never changes, so entries never go stale."""
        if key not in self._cache:
            self._cache[key] = build()
        return self._cache[key]

    # -- reference data -------------------------------------------------
    def _securities(self):
        rows = []
        for i, name in enumerate(NAMES):
            sector, group, industries, suffix, _ = SECTORS[i % len(SECTORS)]
            country, currency, mic = COUNTRIES[(i // len(SECTORS)) % len(COUNTRIES)]
            sid = 100001 + i
            industry = industries[(i // len(SECTORS)) % 2]
            ticker = (name[:3] + name[-1]).upper() if i >= 26 else name[:3].upper()
            rows.append({
                "securityid": sid, "tradingitemid": 200001 + i, "companyid": 300001 + i,
                "tradecurrency": currency, "MIC": mic, "ticker": ticker,
                "CIQ primary": True, "country": country,
                "companyname": f"{name} {suffix} {'Inc.' if country == 'US' else 'plc' if country == 'GB' else 'AG' if country == 'DE' else 'K.K.'}",
                "gvkey": f"{10000 + 37 * i:06d}", "gvkeyiid": f"{10000 + 37 * i:06d}01",
                "ISIN": _isin(country, f"{7 * sid % 10**9:09d}"),
                "SEDOL": f"B{sid * 13 % 10**6:06d}", "VALOR": str(40000000 + 911 * i),
                "WKN": f"A{i:02d}V{sid % 1000:03d}"[:6], "Share Class FIGI": f"BBG00{sid:07d}",
                "CUSIP": f"{sid * 7 % 10**8:08d}{i % 10}", "CINS": f"G{sid * 3 % 10**7:07d}{i % 10}",
                "BarraID": f"VB{i:04d}", "FIGI": f"BBG01{sid:07d}", "Composite FIGI": f"BBG02{sid:07d}",
                "SIC": str(7000 + 100 * (i % 5) + i % 7), "NAICS": str(510000 + 1000 * (i % 5) + i),
                "IBES ticker": "@" + ticker, "Compustat primary": True,
                "GICS sector": sector, "GICS group": group, "GICS industry": industry,
                "GICS subind": industry + (" Leaders" if i % 2 else " Specialists"),
                "LEI": f"5493{sid:06d}VEMTO{i:04d}"[:20], "SNL Institution Id": str(4000000 + i),
                "Moody's Issuer Number": str(800000 + 17 * i), "RatingsXpress EntityId": str(110000 + i),
                "MarkIt Red Code": f"V{i:02d}R{sid % 1000:03d}", "Fitch Issuer Id": str(80000000 + i),
                "CMA EntityID": str(2000 + i), "fsym_listingid": f"L{sid:07d}-L",
                "fsym_securityid": f"S{sid:07d}-S", "fsym_companyid": f"C{sid:07d}-E",
                "fsym_entityid": f"E{sid:07d}-E",
            })
        self.securities = pd.DataFrame(rows).set_index("securityid", drop=False)
        self.security_ids = list(self.securities["securityid"])
        self.sectors = {s[4]: s[0] for s in SECTORS}

    def sm_panel(self, attribute):
        """Attribute values over time (object panel)."""
        values = self.securities[attribute]
        panel = pd.DataFrame(np.repeat([values.to_numpy(dtype=object)], len(self.dates), axis=0),
                             index=self.dates, columns=self.security_ids, dtype=object)
        for pos, attr, since, old in SM_CHANGES:
            if attr == attribute:
                panel.loc[panel.index < since, self.security_ids[pos]] = old
        return panel

    def split_factor(self):
        """Factor by which unadjusted per-share figures exceed adjusted ones."""
        f = pd.DataFrame(1.0, index=self.dates, columns=self.security_ids)
        for pos, (when, ratio) in SPLITS.items():
            f.loc[f.index < when, self.security_ids[pos]] = ratio
        return f

    # -- market data ----------------------------------------------------
    def _market(self):
        rng, n, m = self.rng, len(self.dates), len(self.security_ids)
        local = self.securities["tradecurrency"].to_numpy()
        start = rng.uniform(15, 220, m) * np.where(local == "JPY", 110.0, 1.0)
        sigma = rng.uniform(0.15, 0.45, m) / np.sqrt(252)
        mu = rng.normal(0.06, 0.05, m) / 252
        beta = rng.uniform(0.6, 1.4, m)
        market = rng.normal(0.0002, 0.009, n)
        rets = mu + beta * market[:, None] + sigma * rng.normal(size=(n, m))
        close = start * np.exp(np.cumsum(rets, axis=0))
        frame = functools.partial(pd.DataFrame, index=self.dates, columns=self.security_ids)
        opn = np.vstack([start, close[:-1]]) * np.exp(rng.normal(0, 0.004, (n, m)))
        high = np.maximum(opn, close) * (1 + np.abs(rng.normal(0, 0.006, (n, m))))
        low = np.minimum(opn, close) * (1 - np.abs(rng.normal(0, 0.006, (n, m))))
        spread = rng.uniform(0.0005, 0.002, m)
        self.prices = {  # adjusted, local currency
            "Open": frame(opn), "Close": frame(close), "High": frame(high), "Low": frame(low),
            "Bid": frame(close * (1 - spread / 2)), "Ask": frame(close * (1 + spread / 2)),
            "VWAP": frame((high + low + 2 * close) / 4),
        }
        self.shares = pd.Series(rng.uniform(50, 3000, m), index=self.security_ids)  # millions, adjusted
        base_volume = self.shares * rng.uniform(0.002, 0.01, m) * 1e6
        self.volume = frame(np.round(base_volume.to_numpy() * rng.lognormal(0, 0.35, (n, m))))
        # quarterly dividends for about two thirds of the companies
        yields = np.where(rng.uniform(size=m) < 0.65, rng.uniform(0.01, 0.06, m), 0.0)
        div = frame(0.0)
        for month in (3, 6, 9, 12):
            for year in (2021, 2022, 2023):
                day = self.dates[(self.dates.year == year) & (self.dates.month == month)][9]
                div.loc[day] = np.round(yields / 4 * div.columns.map(self.prices["Close"].loc[day]), 4)
        self.dividend = div
        codes = list(CURRENCIES)
        fx = np.array([CURRENCIES[c] for c in codes]) * np.exp(
            np.cumsum(rng.normal(0, 0.005, (n, len(codes))) * (np.array(codes) != "USD"), axis=0))
        self.fx = pd.DataFrame(fx, index=self.dates, columns=pd.Index(codes, name="currency"))
        days = self.dates[(self.dates.day >= 15) & (self.dates.to_series().shift(1).dt.day < 15)]
        reports = days.union(self.dates.to_series().groupby(self.dates.to_period("M")).max())
        si_frac = rng.uniform(0.005, 0.08, m) * np.exp(rng.normal(0, 0.25, (len(reports), m)))
        si = frame(np.nan)
        si.loc[reports] = si_frac * self.shares.to_numpy()
        self.short_shares = si.ffill()
        self.local_currency = self.securities["tradecurrency"]

    def fx_to(self, target):
        """Per security: factor that turns local amounts into `target`."""
        usd_per_local = self.fx[list(self.local_currency)].set_axis(self.security_ids, axis=1)
        return usd_per_local.div(self.fx[target], axis=0)

    # -- fundamentals -----------------------------------------------------
    def _fundamentals(self):
        rng = self.rng
        quarters = pd.period_range("2019Q1", "2024Q4", freq="Q")
        nq, m = len(quarters), len(self.security_ids)
        shares = self.shares.to_numpy()
        revenue0 = shares * rng.uniform(5, 40, m) / 4
        growth = rng.normal(0.015, 0.02, m)
        margin = rng.uniform(0.05, 0.3, m)
        assets0 = revenue0 * rng.uniform(3, 8, m)
        leverage = rng.uniform(0.3, 0.8, m)
        employees0 = revenue0 * rng.uniform(2, 10, m)
        k = np.arange(nq)[:, None]
        season = 1 + 0.05 * np.sin(2 * np.pi * quarters.quarter.to_numpy()[:, None] / 4)
        rev = revenue0 * (1 + growth) ** k * season * np.exp(rng.normal(0, 0.04, (nq, m)))
        opinc = rev * margin * np.exp(rng.normal(0, 0.1, (nq, m)))
        net = opinc * 0.75
        cfo = net * rng.uniform(1.0, 1.4, (nq, m))
        capex = -rev * rng.uniform(0.03, 0.08, (nq, m))
        assets = assets0 * (1 + growth) ** k * np.exp(rng.normal(0, 0.01, (nq, m)))
        liab = assets * leverage
        self.final = {2001: rev, 2002: opinc, 2003: net, 2004: net / shares, 3001: cfo,
                      3002: capex, 3003: cfo + capex, 1001: assets, 1002: liab,
                      1003: assets - liab, 1004: assets * rng.uniform(0.05, 0.15, (nq, m)),
                      4001: np.round(employees0 * (1 + growth / 2) ** k),
                      4002: np.repeat(shares[None, :], nq, axis=0)}
        # the preliminary announcement of a flow is revised slightly in the final filing
        revision = np.exp(rng.normal(0, 0.01, (nq, m)))
        self.prelim = {i: (v if i in STOCK_ITEMS else v / revision) for i, v in self.final.items()}
        ends = quarters.end_time.normalize()
        prelim_lag = rng.randint(20, 30, (nq, m))
        final_lag = prelim_lag + rng.randint(15, 30, (nq, m))
        bday = lambda lags: np.array([[np.datetime64(e + pd.offsets.BDay(int(x)), "ns") for x in row]
                                      for e, row in zip(ends, lags)])
        self.prelim_date, self.final_date = bday(prelim_lag), bday(final_lag)
        self.quarters = quarters
        self.consensus_error = rng.normal(0, 0.08, (nq, m, 3))
        self.guidance_bias = rng.normal(-0.02, 0.04, (nq, m, 3))
        self.guides = rng.uniform(size=m) < 0.5

    def _period_length(self, periodtype):
        """Per quarter: number of quarters in the period of `periodtype` ending there (0: none)."""
        q = self.quarters.quarter.to_numpy()
        length = {"Quarterly": np.ones_like(q), "LTM": np.full_like(q, 4), "YTD": q,
                  "Semi-Annual": np.where(q % 2 == 0, 2, 0), "Annual": np.where(q == 4, 4, 0)}[periodtype]
        return np.where(np.arange(len(q)) - length + 1 >= 0, length, 0)

    @staticmethod
    def _window_sum(values, length):
        """Sum of the `length[k]` quarters ending at k (rows), through cumulative sums."""
        c = np.vstack([np.zeros((1, values.shape[1])), np.cumsum(values, axis=0)])
        k = np.arange(values.shape[0])
        return c[k + 1] - c[np.maximum(k + 1 - length, 0)]

    def financial(self, item, periodtype, preliminary=True):
        """Point-in-time panel of a financial item: the latest known figure each day."""
        length = self._period_length(PERIOD_ALIASES[periodtype])
        final = self.final[item]
        if item in STOCK_ITEMS:
            versions = {"final": final, "prelim": self.prelim[item]}
        else:
            earlier = self._window_sum(final, length) - final  # final figures of earlier quarters
            versions = {"final": earlier + final, "prelim": earlier + self.prelim[item]}
        kinds = [("prelim", self.prelim_date), ("final", self.final_date)] if preliminary \
            else [("final", self.final_date)]
        keep = length > 0
        out = {}
        for j, sid in enumerate(self.security_ids):
            when = np.concatenate([d[keep, j] for _, d in kinds])
            vals = np.concatenate([versions[v][keep, j] for v, _ in kinds])
            s = pd.Series(vals, index=pd.DatetimeIndex(when)).sort_index(kind="stable")
            s = s[~s.index.duplicated(keep="last")]
            out[sid] = s.reindex(s.index.union(self.dates)).ffill().reindex(self.dates)
        return pd.DataFrame(out, index=self.dates)

    def estimate(self, component, item, periodtype, periodout=0):
        """Estimate panels; the period in view rolls forward as companies report."""
        step = {"Quarterly": 1, "Semi-Annual": 2, "Annual": 4}[PERIOD_ALIASES[periodtype]]
        base, slot = ESTIMATE_LINKS[item], list(ESTIMATE_LINKS).index(item)
        nq, m = len(self.quarters), len(self.security_ids)
        dates = self.dates.to_numpy()
        done = np.column_stack([np.searchsorted(self.prelim_date[:, j], dates, side="right")
                                for j in range(m)])  # quarters reported so far
        if component in ("Consensus", "Guidance"):
            end_k = done + (step - (done + 1) % step) % step + step * periodout
        else:
            end_k = done - 1 - done % step - step * periodout
        valid = (end_k - step + 1 >= 0) & (end_k < nq)
        kc = np.clip(end_k, 0, nq - 1)
        cols = np.broadcast_to(np.arange(m), kc.shape)
        length = np.full(nq, step)
        actual = self._window_sum(self.final[base], length)[kc, cols]
        reported = (actual - self.final[base][kc, cols] + self.prelim[base][kc, cols])
        err = self.consensus_error[kc, cols, slot]
        if component == "Consensus":
            days = (self.prelim_date[kc, cols] - dates[:, None]) / np.timedelta64(1, "D")
            values = actual * (1 + err * (np.clip(days, 0, 500) / 365 + 0.25))
        elif component == "Guidance":
            values = actual * (1 + self.guidance_bias[kc, cols, slot])
            valid &= self.guides[None, :] & (periodout <= 1)
        elif component == "Actual":
            values = reported
        else:  # Surprise: percent against the last consensus before the report
            cons = actual * (1 + err * 0.25)
            values = (reported - cons) / np.abs(cons) * 100
        return pd.DataFrame(np.where(valid, values, np.nan), index=self.dates,
                            columns=self.security_ids)

    # -- derived data -----------------------------------------------------
    def market_cap(self, currency=None):
        cap = self.prices["Close"] * self.shares
        return cap * self.fx_to(currency) if currency else cap

    def _factors(self):
        close = self.prices["Close"]
        rets = close.pct_change()
        cap_usd = self.market_cap("USD")
        equity = self.financial(1003, "Quarterly") * self.fx_to("USD")
        net_ltm = self.financial(2003, "LTM") * self.fx_to("USD")
        self.factors = {
            7001: close.shift(21) / close.shift(252) - 1,
            7002: -rets.rolling(63).std(),
            7003: np.log(cap_usd),
            7004: equity / cap_usd,
            7005: net_ltm / equity,
        }

    def _indexes(self):
        """Constituent intervals per index data item: list of (securityid, start, end)."""
        cap = self.market_cap("USD")
        yld = (self.dividend.rolling(252, min_periods=1).sum() / self.prices["Close"])
        self.index_members = {}
        for _, row in self.catalogue.indexes.iterrows():
            kind, _, arg = row["rule"].partition(":")
            if kind == "sector":
                ids = [s for s in self.security_ids if self.securities.at[s, "GICS sector"] == arg]
                self.index_members[row["dataitemid"]] = [(s, self.dates[0], self.dates[-1]) for s in ids]
                continue
            score = cap if kind == "largest_market_cap" else yld
            freq = "Q" if row["rebalancing"] == "Q" else "6M"
            ends = self.dates.to_series().resample(freq).max()
            rebal = [self.dates[0]] + [d for d in ends if d != self.dates[-1] and d > self.dates[0]]
            top = int(arg)
            members = []
            for i, day in enumerate(rebal):
                until = rebal[i + 1] - pd.offsets.BDay(1) if i + 1 < len(rebal) else self.dates[-1]
                for sid in score.loc[day].nlargest(top).index:
                    members.append((sid, day, until))
            self.index_members[row["dataitemid"]] = merge_intervals(members)


def merge_intervals(members):
    """Join touching or overlapping intervals of the same security."""
    out = []
    for sid, start, end in sorted(members):
        if out and out[-1][0] == sid and start <= out[-1][2] + pd.offsets.BDay(1):
            out[-1] = (sid, out[-1][1], max(end, out[-1][2]))
        else:
            out.append((sid, start, end))
    return out


@functools.lru_cache(maxsize=1)
def get_dataset():
    return Dataset()
