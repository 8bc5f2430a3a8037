"""Checking and evaluating query trees over the synthetic data set.

A tree evaluates to a panel (wide frame: dates x securities, or dates x
currencies for exchange rates) or to a plain number (value leaves). Leaves
are cut at the end date of the request before anything is computed, so no
result looks past it; the start date only filters what is shown.
"""
import functools
import math
import numbers
import operator

import numpy as np
import pandas as pd

from .data import CURRENCIES, ESTIMATE_LINKS, PERIOD_ALIASES, SM_TYPES
from .json_limits import MAX_DEPTH, json_kind
from .store import ServiceError

RANK_MAP = {"standard": "min", "modified": "max", "dense": "dense", "ordinal": "first",
            "fractional": "average"}
# frequency code -> coarseness (1 finest .. 13 coarsest); 8 and up is daily or coarser
FREQUENCIES = {"N": 1, "U": 2, "us": 2, "L": 3, "ms": 3, "S": 4, "T": 5, "min": 5, "H": 6,
               "BH": 7, "D": 8, "B": 9, "W": 10, "MS": 11, "BMS": 11, "SMS": 11, "SM": 11,
               "BM": 11, "M": 11, "Q": 12, "QS": 12, "BQ": 12, "BQS": 12, "AS": 13, "A": 13}
# frequencies whose periods are labelled by their last day; the others are labelled by their first
END_LABELLED = {"W", "SM", "BM", "M", "Q", "BQ", "A"}
# start-labelled frequencies whose periods end on a business day
BUSINESS_ENDS = {"B", "BMS", "BQS"}
PRICE_LEAVES = ("Open", "Close", "High", "Low", "Bid", "Ask", "VWAP")
FINANCIAL_LEAVES = ("Balance Sheet", "Income Statement", "Cash Flow", "Other Financial")
ESTIMATE_LEAVES = ("Consensus", "Guidance", "Actual", "Surprise")

ARITHMETIC = {"add": operator.add, "sub": operator.sub, "mul": operator.mul,
              "truediv": operator.truediv, "mod": operator.mod, "pow": operator.pow}
COMPARISON = {"__eq__": operator.eq, "__ne__": operator.ne, "__gt__": operator.gt,
              "__ge__": operator.ge, "__lt__": operator.lt, "__le__": operator.le}
BOOLEAN = {"__and__": operator.and_, "__or__": operator.or_, "__xor__": operator.xor}
LOGICAL = set(COMPARISON) | set(BOOLEAN)
UNARY = {"trunc": np.trunc, "floor": np.floor, "ceil": np.ceil, "tanh": np.tanh,
         "cosh": np.cosh, "sinh": np.sinh, "arctan": np.arctan, "arccos": np.arccos,
         "arcsin": np.arcsin, "tan": np.tan, "cos": np.cos, "sin": np.sin, "sqrt": np.sqrt,
         "ln": np.log, "exp": np.exp, "absolute": np.abs}
N_PERIODS = ("pct_change", "shift", "diff", "maximum", "minimum", "mean", "ewma", "median",
             "sum", "stderror", "std", "z_score")
CS_AGGREGATES = ("sum", "max", "min", "mean", "std", "median", "count")
GROUP_OPS = ("mean", "std", "min", "sum", "count", "median", "demean", "z_score", "rank",
             "percentile", "quantile")
# integer arguments (window lengths, offsets, bins, digits) stay where pandas and numpy take them as C ints
INT_RANGE = (-2**31, 2**31 - 1)


class QueryError(ServiceError):
    pass


# -- argument checks --------------------------------------------------------
def _is_int(v):
    return isinstance(v, int)  # JSON true/false arrive as bool, a subclass; accepted like the client does


def _is_number(v):
    return isinstance(v, numbers.Real)


KINDS = {"bool": (lambda v: isinstance(v, bool), "a boolean"), "int": (_is_int, "an integer"),
         "number": (_is_number, "a number"), "str": (lambda v: isinstance(v, str), "a text")}


def _check(where, name, value, kind, status):
    test, wanted = KINDS[kind]
    if not test(value):
        raise QueryError(f"{where}: argument '{name}' must be {wanted}, not {value!r}", status)
    if kind == "int" and not INT_RANGE[0] <= value <= INT_RANGE[1]:
        raise QueryError(f"{where}: argument '{name}' must lie between {INT_RANGE[0]} and {INT_RANGE[1]}, "
                         f"not {value}", status)


def _args(where, args, accepted, status):
    """Check component_args against {name: (kind, required, default)}; return filled args."""
    if not isinstance(args, dict):
        raise QueryError(f"{where}: component_args must be an object", status)
    unknown = [k for k in args if k not in accepted]
    if unknown:
        raise QueryError(f"{where}: unknown argument '{unknown[0]}' (accepted: "
                         f"{', '.join(accepted) or 'none'})", status)
    out = {}
    for name, (kind, required, default) in accepted.items():
        value = args.get(name)
        if value is None:
            if required:
                raise QueryError(f"{where}: argument '{name}' is required", status)
            out[name] = default
            continue
        if kind:
            _check(where, name, value, kind, status)
        out[name] = value
    return out


def _currency(where, value, status=422):
    if value is not None and value not in CURRENCIES:
        raise QueryError(f"{where}: unknown currency {value!r} in argument 'currency' "
                         f"(known: {', '.join(CURRENCIES)})", status)
    return value


def _opt(kind, default=None):
    return (kind, False, default)


def _req(kind):
    return (kind, True, None)


# accepted arguments of the market leaves: name -> (kind, required, default)
_PRICE_ARGS = {"package": _opt("str"), "adjustment": _opt("bool", True), "currency": _opt("str")}
MARKET_ARGS = {**{name: _PRICE_ARGS for name in PRICE_LEAVES},
               "Market Capitalization": {"currency": _opt("str"), "package": _opt("str")},
               "Volume": {"adjustment": _opt("bool", True), "package": _opt("str")},
               # the client annotates the dividend currency as a boolean; a code is accepted too
               "Dividend": {"adjustment": _opt("bool", True), "currency": _opt(None), "package": _opt("str")}}


def check_leaf(query, catalogue, status=422):
    """Normalised arguments of a data leaf, or QueryError saying what does not fit."""
    name = query.get("component_name")
    if not isinstance(name, str):
        raise QueryError("component_name must be a text", 400)
    where = f"'{name}'"
    if query.get("children"):
        raise QueryError(f"{where}: a data leaf has no children", status)
    args = query.get("component_args")
    if name in MARKET_ARGS:
        out = _args(where, args, MARKET_ARGS[name], status)
        if name == "Dividend":
            cur = out["currency"]
            if isinstance(cur, bool):
                out["currency"] = "USD" if cur else None  # true asks for US dollars
            elif cur is not None and not isinstance(cur, str):
                raise QueryError(f"{where}: argument 'currency' must be a boolean or a currency code", status)
        _currency(where, out.get("currency"), status)
    elif name == "Exchange Rate":
        out = _args(where, args, {"currency": _req(None), "to_convert": _opt("bool", False)}, status)
        codes = out["currency"]
        if not isinstance(codes, list) or not codes or not all(isinstance(c, str) for c in codes):
            raise QueryError(f"{where}: argument 'currency' must be a non-empty list of currency codes", status)
        for c in codes:
            _currency(where, c, status)
        if len(set(codes)) != len(codes):
            raise QueryError(f"{where}: argument 'currency' lists a currency twice", status)
    elif name == "Short Interest":
        out = _args(where, args, {"dataitemid": _req("int"), "package": _opt("str")}, status)
        _item(where, catalogue, out["dataitemid"], name, status)
    elif name in FINANCIAL_LEAVES or name in ESTIMATE_LEAVES:
        accepted = {"dataitemid": _req("int"), "periodtype": _req("str"), "package": _opt("str"),
                    "currency": _opt("str")}
        accepted.update({"preliminary": _opt("bool", True)} if name in FINANCIAL_LEAVES
                        else {"periodout": _opt("int", 0)})
        out = _args(where, args, accepted, status)
        row = _item(where, catalogue, out["dataitemid"], name, status)
        allowed = row["periodtypes"].split(";")
        if PERIOD_ALIASES.get(out["periodtype"]) not in allowed:
            raise QueryError(f"{where}: periodtype {out['periodtype']!r} is not offered for data item "
                             f"{out['dataitemid']} (offered: {', '.join(allowed)})", status)
        if name in ESTIMATE_LEAVES and not 0 <= out["periodout"] <= 4:
            raise QueryError(f"{where}: argument 'periodout' must lie between 0 and 4", status)
        _currency(where, out["currency"], status)
        out["convert"] = "currency" in row["unit"]
    elif name == "SM":
        out = _args(where, args, {"attribute": _req("str"), "offset": _opt("int", 0)}, status)
        if out["attribute"] not in SM_TYPES:
            raise QueryError(f"{where}: unknown attribute {out['attribute']!r} in argument 'attribute'", status)
        if out["offset"] < 0:
            raise QueryError(f"{where}: argument 'offset' must not be negative", status)
    elif name == "Alpha Factor Library":
        out = _args(where, args, {"dataitemid": _req("int")}, status)
        _item(where, catalogue, out["dataitemid"], name, status)
    elif name == "VemtoValue":
        out = _args(where, args, {"data": _req("number")}, status)
    else:
        raise QueryError(f"unknown data component {where} in component_name", status)
    package = out.get("package")
    if package is not None and package not in catalogue.packages_of(name):
        raise QueryError(f"{where}: package {package!r} does not offer this data (offered by: "
                         f"{', '.join(sorted(catalogue.packages_of(name)))})", status)
    return out


def _item(where, catalogue, dataitemid, component, status):
    row = catalogue.item(dataitemid, component)
    if row is None:
        raise QueryError(f"{where}: unknown data item {dataitemid} for this component in argument 'dataitemid'",
                         status)
    return row


def check_shape(node, where="the query tree", depth=0):
    """Structure of a query dictionary, recursively; evaluation checks the rest.

    `where` names the member that holds the node, as the error texts say it.
    """
    if depth > MAX_DEPTH:
        raise QueryError(f"query tree deeper than {MAX_DEPTH} levels")
    if not isinstance(node, dict):
        raise QueryError(f"{where} must be a query node (an object), not {json_kind(node)}")
    missing = [k for k in ("component_type", "component_name", "component_args", "children") if k not in node]
    if missing:
        raise QueryError(f"{where}: query node lacks '{missing[0]}'")
    if node["component_type"] not in ("functioncomponent", "datacomponent"):
        raise QueryError(f"{where}: unknown component_type {node['component_type']!r}")
    name = node["component_name"]
    if not isinstance(name, str):
        raise QueryError(f"{where}: component_name must be a text, not {json_kind(name)}")
    for member, kind, wanted in (("component_args", dict, "an object"), ("children", list, "a list")):
        if not isinstance(node[member], kind):
            raise QueryError(f"'{name}': {member} must be {wanted}, not {json_kind(node[member])}")
    for i, child in enumerate(node["children"]):
        check_shape(child, f"'{name}' children[{i}]", depth + 1)


# -- panel helpers ---------------------------------------------------------
def _is_panel(x):
    return isinstance(x, pd.DataFrame)


def _numeric(x, name):
    if not _is_panel(x):
        if isinstance(x, bool) or _is_number(x):
            return float(x)
        raise QueryError(f"'{name}' needs numeric values")
    if all(pd.api.types.is_numeric_dtype(t) or pd.api.types.is_bool_dtype(t) for t in x.dtypes):
        return x.astype("float64")
    try:
        return x.astype("float64")
    except (TypeError, ValueError):
        raise QueryError(f"'{name}' needs numeric values, but its input holds text") from None


def _truth(x, name):
    """Truth values with missing kept missing (Kleene logic for & | ^)."""
    if not _is_panel(x):
        return bool(x)
    if all(str(t) == "boolean" for t in x.dtypes):
        return x
    num = _numeric(x, name)
    return (num != 0).astype("boolean").mask(num.isna())


def _align(a, b, name):
    if _is_panel(a) and _is_panel(b):
        if a.columns.name != b.columns.name:
            raise QueryError(f"'{name}' cannot combine {a.columns.name} data with {b.columns.name} data")
        return a.align(b, join="outer")
    return a, b


def _isna(x):
    return x.isna() if _is_panel(x) else (x is None or (isinstance(x, float) and math.isnan(x)))


def _finite(x):
    if _is_panel(x):
        return x.replace([np.inf, -np.inf], np.nan)
    return x if x is None or math.isfinite(x) else math.nan


def _rank_args(where, args, with_bins):
    accepted = {"rank_method": ("str", False, "standard"), "ascending": ("bool", False, True)}
    if with_bins:
        accepted = {"bins": ("int", True, None), **accepted, "right": ("bool", False, True)}
    out = _args(where, args, accepted, 400)
    if out["rank_method"] not in RANK_MAP:
        raise QueryError(f"{where}: unknown rank_method {out['rank_method']!r} "
                         f"(known: {', '.join(RANK_MAP)})")
    if with_bins and out["bins"] < 1:
        raise QueryError(f"{where}: argument 'bins' must be at least 1")
    return out


def _buckets(ranks, of, bins, right):
    """Quantile bucket 1..bins of the percentile ranks / of, in whole numbers.

    Twice a rank is whole (fractional ranks end in .5), so the bucket is a ratio of integers; the
    percentile's float would put a member that sits on a bucket edge into the next bucket.
    """
    r = ranks.to_numpy(dtype="float64")
    ok = ~np.isnan(r)
    num = np.where(ok, np.rint(2 * r), 0).astype(np.int64) * bins
    den = np.where(ok, 2 * np.asarray(of, dtype="float64"), 1).astype(np.int64)
    if right:  # buckets closed on the right: (0, 1/b], (1/b, 2/b], ...
        b = -(-num // den)
    else:
        b = np.minimum(num // den + 1, bins)
    b = np.where(ok, b, np.nan)
    if isinstance(ranks, pd.DataFrame):
        return pd.DataFrame(b, index=ranks.index, columns=ranks.columns)
    return pd.Series(b, index=ranks.index)


def _window_spread(x, n):
    """For each window of n rows: its last value less its mean, and its sample std.

    A window with a missing value gives neither. Each window is summed on its own, about its last
    value and in a fixed order, so a result depends on the window's values alone (a running update
    would carry rounding from all the rows before it), and a window of equal values has std 0 exactly.
    """
    a = x.to_numpy(dtype="float64")
    deviation, std = np.full(a.shape, np.nan), np.full(a.shape, np.nan)
    rows = a.shape[0]
    if n <= rows:
        last = a[n - 1:]
        offset = np.zeros(last.shape)
        for k in range(1, n):
            offset += a[n - 1 - k:rows - k] - last
        offset /= n
        squares = offset ** 2
        for k in range(1, n):
            squares += (a[n - 1 - k:rows - k] - last - offset) ** 2
        deviation[n - 1:] = -offset
        std[n - 1:] = np.sqrt(squares / (n - 1))
    frame = functools.partial(pd.DataFrame, index=x.index, columns=x.columns)
    return frame(deviation), frame(std)


def periods(frame, freq):
    """`frame` resampled into periods of `freq`, each holding the days up to its end and none after."""
    side = "right" if freq in END_LABELLED else "left"
    return frame.resample(freq, closed=side, label=side)


def period_end(label, freq):
    """The last day of the period of `freq` that `label` names."""
    if freq in END_LABELLED:
        return label
    following = label + pd.tseries.frequencies.to_offset(freq)
    return following - (pd.offsets.BDay(1) if freq in BUSINESS_ENDS else pd.Timedelta(days=1))


# -- the evaluator ----------------------------------------------------------
class Evaluator:
    """Evaluates one tree. `members` is a bool panel (dates x securities)."""

    def __init__(self, dataset, members=None, end=None):
        self.ds = dataset
        self.members = members
        self.end = end
        self._leaves = {}

    def evaluate(self, node, depth=0):
        if depth == 0:
            check_shape(node)
        name = node["component_name"]
        if node["component_type"] == "datacomponent":
            return self._leaf(node)
        children = node["children"]
        args = node["component_args"]
        try:
            method = self._dispatch(name)
        except KeyError:
            raise QueryError(f"unknown component '{name}' in component_name") from None
        with np.errstate(all="ignore"):
            try:
                return method(name, args, children, depth)
            except (QueryError, RecursionError):
                raise
            except (TypeError, ValueError, ArithmeticError) as exc:
                raise QueryError(f"'{name}' cannot be evaluated on its inputs: {exc}") from None

    def _child(self, children, name, count, depth):
        if len(children) != count:
            raise QueryError(f"'{name}' needs {count} child node{'s' if count != 1 else ''}, "
                             f"got {len(children)} in children")
        return [self.evaluate(c, depth + 1) for c in children]

    def _panel(self, x, name):
        if not _is_panel(x):
            raise QueryError(f"'{name}' needs a data series in children, not a single value")
        return x

    def _dispatch(self, name):
        if name in COMPARISON or name in BOOLEAN:
            return self._logical
        stem = name[2:-2] if name.startswith("__") and name.endswith("__") else None
        if stem is not None and (stem in ARITHMETIC or (stem[:1] == "r" and stem[1:] in ARITHMETIC)):
            return self._arithmetic
        if name == "__invert__":
            return self._invert
        if name in UNARY or name in ("round", "log"):
            return self._math
        if name.startswith("n_periods_") and name[10:] in N_PERIODS:
            return self._n_periods
        if name.startswith("cross_sectional_"):
            if name[16:] in ("rank", "percentile", "quantile", "z_score", "demean") + CS_AGGREGATES:
                return self._cross_sectional
        if name.startswith("group_") and name[6:] in GROUP_OPS:
            return self._group
        if name == "resample":
            return self._resample
        if name == "map":
            return self._map
        raise KeyError(name)

    # -- operators -------------------------------------------------------
    def _no_args(self, name, args):
        if args:
            raise QueryError(f"'{name}': unknown argument '{next(iter(args))}' (accepted: none)")

    def _arithmetic(self, name, args, children, depth):
        self._no_args(name, args)
        stem = name[2:-2]
        op = ARITHMETIC[stem if stem in ARITHMETIC else stem[1:]]
        # children stand in written order for forward and reflected names alike
        a, b = self._child(children, name, 2, depth)
        a, b = _align(_numeric(a, name), _numeric(b, name), name)
        return _finite(op(a, b))

    def _logical(self, name, args, children, depth):
        self._no_args(name, args)
        a, b = self._child(children, name, 2, depth)
        if name in BOOLEAN:
            a, b = _align(_truth(a, name), _truth(b, name), name)
            return BOOLEAN[name](a, b)
        a, b = _align(a, b, name)
        if not _is_panel(a) and not _is_panel(b):
            return COMPARISON[name](a, b)
        frame = a if _is_panel(a) else b
        result = COMPARISON[name](a, b)
        missing = frame.isna()
        if _is_panel(a) and _is_panel(b):
            missing = a.isna() | b.isna()
        # a comparison with a missing value is unknown, not false (or true, for !=)
        return result.astype("boolean").mask(missing)

    def _invert(self, name, args, children, depth):
        self._no_args(name, args)
        (a,) = self._child(children, name, 1, depth)
        return ~_truth(a, name) if _is_panel(a) else (not a)

    def _math(self, name, args, children, depth):
        (a,) = self._child(children, name, 1, depth)
        a = _numeric(a, name)
        if name == "round":
            n = _args(f"'{name}'", args, {"n": ("int", True, None)}, 400)["n"]
            return a.round(n) if _is_panel(a) else round(a, n)
        if name == "log":
            base = _args(f"'{name}'", args, {"base": ("number", False, math.e)}, 400)["base"]
            if base <= 0 or base == 1:
                raise QueryError("'log': argument 'base' must be positive and not 1")
            return _finite(np.log(a) / math.log(base))
        self._no_args(name, args)
        return _finite(UNARY[name](a))

    # -- time series -------------------------------------------------------
    def _n_periods(self, name, args, children, depth):
        kind = name[10:]
        n = _args(f"'{name}'", args, {"n": ("int", True, None)}, 400)["n"]
        if n < (1 if kind == "shift" else 2):
            raise QueryError(f"'{name}': argument 'n' must be at least {1 if kind == 'shift' else 2}")
        (x,) = self._child(children, name, 1, depth)
        x = self._panel(x, name)
        if kind == "shift":
            return x.shift(n)
        x = _numeric(x, name)
        # n counts the periods of the window, both ends included
        roll = x.rolling(n, min_periods=n)
        if kind == "pct_change":
            out = x / x.shift(n - 1) - 1
        elif kind == "diff":
            out = x - x.shift(n - 1)
        elif kind == "maximum":
            out = roll.max()
        elif kind == "minimum":
            out = roll.min()
        elif kind == "ewma":
            out = x.ewm(span=n, min_periods=n, adjust=False).mean()
        elif kind in ("std", "stderror", "z_score"):
            deviation, std = _window_spread(x, n)
            out = {"std": std, "stderror": std / math.sqrt(n), "z_score": deviation / std}[kind]
        else:
            out = getattr(roll, kind)()
        return _finite(out)

    # -- cross sections --------------------------------------------------------
    def _member_mask(self, x):
        if self.members is None or x.columns.name != "securityid":
            return pd.DataFrame(True, index=x.index, columns=x.columns)
        mask = self.members.reindex(columns=x.columns, fill_value=False)
        mask = mask.reindex(x.index, method="ffill")
        return mask.fillna(False).astype(bool)

    def _cross_sectional(self, name, args, children, depth):
        kind = name[16:]
        (x,) = self._child(children, name, 1, depth)
        x = self._panel(x, name)
        mask = self._member_mask(x)
        x = _numeric(x, name).where(mask)
        if kind in ("rank", "percentile", "quantile"):
            a = _rank_args(f"'{name}'", args, kind == "quantile")
            method = RANK_MAP[a["rank_method"]]
            ranks = x.rank(axis=1, method=method, ascending=a["ascending"])
            if kind == "rank":
                return ranks
            # the percentile is the rank over the values ranked (over the distinct values, for dense ranks)
            of = ranks.max(axis=1) if method == "dense" else x.count(axis=1)
            if kind == "percentile":
                return ranks.div(of, axis=0)
            return _buckets(ranks, np.repeat(of.to_numpy()[:, None], x.shape[1], axis=1), a["bins"], a["right"])
        self._no_args(name, args)
        if kind == "z_score":
            return _finite(x.sub(x.mean(axis=1), axis=0).div(x.std(axis=1), axis=0))
        if kind == "demean":
            return x.sub(x.mean(axis=1), axis=0)
        # a date without values has a count of 0 and no other aggregate (pandas would sum it to 0)
        valued = x.notna().any(axis=1)
        stat = x.count(axis=1) if kind == "count" else getattr(x[valued], kind)(axis=1).reindex(x.index)
        # one value per date, shown for every member of that date
        return pd.DataFrame(np.repeat(stat.to_numpy()[:, None], x.shape[1], axis=1),
                            index=x.index, columns=x.columns).where(mask)

    def _group(self, name, args, children, depth):
        kind = name[6:]
        x, groups = self._child(children, name, 2, depth)
        x, groups = self._panel(x, name), self._panel(groups, name)
        if x.columns.name != groups.columns.name:
            raise QueryError(f"'{name}' cannot group {x.columns.name} data by {groups.columns.name} data")
        if kind in ("rank", "percentile", "quantile"):
            a = _rank_args(f"'{name}'", args, kind == "quantile")
        else:
            self._no_args(name, args)
        values = _numeric(x, name).where(self._member_mask(x))
        # the group valid at each date of the values (their dates may differ after a resample)
        groups = groups.reindex(columns=values.columns).reindex(values.index, method="ffill")
        flat = pd.DataFrame({"v": values.stack(dropna=False), "g": groups.stack(dropna=False)})
        flat = flat[flat["g"].notna()]
        keys = [flat.index.get_level_values(0), flat["g"]]
        by = flat.groupby(keys)["v"]
        if kind == "demean":
            res = flat["v"] - by.transform("mean")
        elif kind == "z_score":
            res = (flat["v"] - by.transform("mean")) / by.transform("std")
        elif kind in ("rank", "percentile", "quantile"):
            method = RANK_MAP[a["rank_method"]]
            res = by.rank(method=method, ascending=a["ascending"])
            if kind != "rank":
                of = res.groupby(keys).transform("max") if method == "dense" else by.transform("count")
                res = res / of if kind == "percentile" else _buckets(res, of, a["bins"], a["right"])
        else:
            # an aggregate is shown on every member of the group; a group without values has no sum
            res = by.transform(kind)
            if kind == "sum":
                res = res.where(by.transform("count") > 0)
        if kind not in CS_AGGREGATES:
            res = res.where(flat["v"].notna())
        out = res.unstack().reindex(index=values.index, columns=values.columns)
        out.columns.name = values.columns.name
        return _finite(out.where(self._member_mask(x)).astype("float64"))

    # -- frequency -----------------------------------------------------------
    def _resample(self, name, args, children, depth):
        a = _args("'resample'", args, {"frequency": ("str", True, None), "lookback": ("int", False, None),
                                       "beyond": ("bool", False, True)}, 400)
        freq = a["frequency"]
        if freq not in FREQUENCIES:
            raise QueryError(f"'resample': unknown frequency {freq!r} in argument 'frequency'")
        if FREQUENCIES[freq] < FREQUENCIES["D"]:
            raise QueryError(f"'resample': frequency {freq!r} is finer than the daily data")
        if a["lookback"] is not None and a["lookback"] < 0:
            raise QueryError("'resample': argument 'lookback' must not be negative")
        (x,) = self._child(children, name, 1, depth)
        x = self._panel(x, name)
        out = periods(x, freq).last()
        if a["lookback"]:
            out = out.ffill(limit=a["lookback"])  # fill a period without data from earlier ones
        # a period is still open when it ends after the end date (without one, after the data set's end)
        horizon = (self.end if self.end is not None else self.ds.dates[-1]).normalize()
        if not a["beyond"] and len(out) and period_end(out.index[-1], freq) > horizon:
            out = out.iloc[:-1]
        out.index.name, out.columns.name = "date", x.columns.name
        return out

    def _map(self, name, args, children, depth):
        if not children:
            raise QueryError("'map' needs the node to map as children[0]")
        entries = []
        for key, entry in args.items():
            if not isinstance(entry, dict) or set(entry) != {"value", "type"} or entry["type"] not in ("node", None):
                raise QueryError(f"'map': component_args entry {key!r} must be an object with 'value' and "
                                 f"'type' ('node' or null)")
            entries.append((key, entry))
        nodes = sum(1 for _, e in entries if e["type"] == "node")
        if len(children) != 1 + nodes:
            raise QueryError(f"'map' needs {1 + nodes} children (the mapped node and one per node value), "
                             f"got {len(children)}")
        source = self._panel(self.evaluate(children[0], depth + 1), name)
        replacements, i = [], 1
        for key, entry in entries:
            if entry["type"] == "node":
                replacements.append((key, self.evaluate(children[i], depth + 1)))
                i += 1
            else:
                replacements.append((key, entry["value"]))
        out = pd.DataFrame(np.nan, index=source.index, columns=source.columns, dtype=object)
        for key, repl in replacements:
            hit = _matches(source, key)
            if _is_panel(repl):
                repl = repl.reindex(index=source.index, columns=source.columns)
            out = out.mask(hit, repl)
        if all(_is_panel(r) or (_is_number(r) and not isinstance(r, bool)) for _, r in replacements):
            out = out.astype("float64")
        out.columns.name = source.columns.name
        return out

    # -- leaves ----------------------------------------------------------------
    def _leaf(self, node):
        name = node["component_name"]
        args = check_leaf(node, self.ds.catalogue, status=400)
        if name == "VemtoValue":
            return args["data"]
        key = (name, tuple(sorted((k, str(v)) for k, v in args.items())))
        panel = self.ds.cached(key, lambda: self._build_leaf(name, args))
        if self.end is not None:
            panel = panel.loc[:self.end]
        return panel

    def _build_leaf(self, name, a):
        ds = self.ds
        if name in PRICE_LEAVES or name == "Dividend":
            x = ds.prices[name] if name != "Dividend" else ds.dividend
            if not a["adjustment"]:
                x = x * ds.split_factor()
            if a["currency"]:
                x = x * ds.fx_to(a["currency"])
        elif name == "Market Capitalization":
            x = ds.market_cap(a["currency"])
        elif name == "Volume":
            x = ds.volume if a["adjustment"] else (ds.volume / ds.split_factor()).round()
        elif name == "Exchange Rate":
            x = ds.fx[a["currency"]]
            x = 1 / x if a["to_convert"] else x.copy()
        elif name == "Short Interest":
            item = a["dataitemid"]
            x = {6001: lambda: ds.short_shares,
                 6002: lambda: ds.short_shares / ds.shares * 100,
                 6003: lambda: ds.short_shares * 1e6 / ds.volume.rolling(20, min_periods=1).mean()}[item]()
        elif name in FINANCIAL_LEAVES:
            x = ds.financial(a["dataitemid"], a["periodtype"], a["preliminary"])
        elif name in ESTIMATE_LEAVES:
            if a["dataitemid"] not in ESTIMATE_LINKS:
                raise QueryError(f"'{name}': no estimates for data item {a['dataitemid']} in argument 'dataitemid'")
            x = ds.estimate(name, a["dataitemid"], a["periodtype"], a["periodout"])
        elif name == "SM":
            x = ds.sm_panel(a["attribute"])
            if a["offset"]:
                # the value `offset` business days earlier; before the first day, the first value
                x = x.shift(a["offset"]).bfill()
        else:  # Alpha Factor Library
            x = ds.factors[a["dataitemid"]]
        if name in FINANCIAL_LEAVES + ESTIMATE_LEAVES and a["currency"] and a["convert"] \
                and name != "Surprise":
            x = x * ds.fx_to(a["currency"])
        x = x.copy()
        x.index.name = "date"
        x.columns.name = "currency" if name == "Exchange Rate" else "securityid"
        return x


def _matches(source, key):
    """Cells of `source` equal to a map key (a JSON object key, so always text)."""
    hit = source.applymap(lambda v: isinstance(v, str) and v == key)
    number = None
    try:
        number = float(key)
    except ValueError:
        pass
    truth = {"true": True, "false": False}.get(key.lower())
    if number is not None or truth is not None:
        def same(v):
            if isinstance(v, (bool, np.bool_)):
                return truth is not None and bool(v) == truth or number is not None and float(v) == number
            if isinstance(v, numbers.Real) and not isinstance(v, bool):
                return number is not None and v == number
            return False
        hit |= source.applymap(same)
    return hit
