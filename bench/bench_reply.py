"""Table replies into DataFrames: the package's reply processing against the
plain path (json, DataFrame.from_dict, to_datetime(...).dt.date)."""
import json

import numpy as np
import pandas as pd
import requests

from common import Row, paired

import vemto._core.execute as execute


def plain(res):
    """The plain path, step by step, as a baseline."""
    res.raise_for_status()
    body = res.json()
    frame = pd.DataFrame.from_dict(json.loads(body.get("data")))
    datecolumns = body["metadata"].get("datecolumns")
    if datecolumns is not None:
        for col in datecolumns:
            frame[col] = pd.to_datetime(frame[col]).dt.date
        if "period" in frame.columns:
            frame["period"] = pd.to_datetime(frame["period"]).dt.date
    return frame


def response(envelope):
    res = requests.models.Response()
    res.status_code = 200
    res._content = json.dumps(envelope).encode()
    res.encoding = "utf-8"
    return res


def wide(dates=2500, securities=500):
    rng = np.random.RandomState(7)
    days = [d.strftime("%Y-%m-%d") for d in pd.bdate_range("2014-01-01", periods=dates)]
    values = rng.normal(size=(securities, dates)).round(6)
    data = {"S{:04d}".format(s): dict(zip(days, values[s].tolist())) for s in range(securities)}
    return {"dtype": "DataFrame", "data": json.dumps(data), "metadata": {}}


def long(rows=1_250_000):
    rng = np.random.RandomState(8)
    days = [d.strftime("%Y-%m-%d") for d in pd.bdate_range("2014-01-01", periods=2500)]
    n_sec = rows // len(days)
    date_col = [days[i // n_sec] for i in range(rows)]
    sec_col = ["S{:04d}".format(i % n_sec) for i in range(rows)]
    data = {"date": date_col, "securityid": sec_col, "value": rng.normal(size=rows).round(6).tolist()}
    return {"dtype": "DataFrame", "data": json.dumps(data), "metadata": {"datecolumns": ["date"]}}


def small():
    data = {"date": {str(i): "2023-01-{:02d}".format(i + 1) for i in range(10)},
            "value": {str(i): i * 1.5 for i in range(10)}}
    return {"dtype": "DataFrame", "data": json.dumps(data), "metadata": {"datecolumns": ["date"]}}


def figures():
    rows = []
    for name, envelope, repeat, limit, target in (
        ("reply: wide 2,500 x 500 floats", wide(), 3, 0.2, ">= 5x faster"),
        ("reply: long 1.25M rows with dates", long(), 3, 0.2, ">= 5x faster"),
        ("reply: 10 rows", small(), 7, 1.0, "no slower"),
    ):
        res = response(envelope)
        ours = execute._process_return(res)
        base = plain(res)
        pd.testing.assert_frame_equal(ours, base, check_exact=True)
        t_base, t_ours, ratio = paired(lambda: plain(res), lambda: execute._process_return(res), repeat=repeat)
        rows.append(Row(name, t_base, t_ours, target, limit, ratio))
    return rows
