"""Table replies into DataFrames: the package's reply processing against the
plain path (json, DataFrame.from_dict, to_datetime(...).dt.date)."""
import json
import os
import subprocess
import sys
import tempfile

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


def memory(envelope):
    """{road: figures} of one reply in a fresh process per road, so each road starts from the same heap."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reply_memory.py")
    out = {}
    with tempfile.NamedTemporaryFile(suffix=".json") as f:
        f.write(json.dumps(envelope).encode())
        f.flush()
        for road, switch in (("plain", "1"), ("vemto", "0")):
            env = dict(os.environ, VEMTO_PLAIN_REPLIES=switch)
            text = subprocess.run([sys.executable, script, f.name], env=env, check=True, stdout=subprocess.PIPE,
                                  universal_newlines=True).stdout
            out[road] = json.loads(text.splitlines()[-1])
    return out


def memory_rows(name, envelope):
    """Resident memory kept after the frame is dropped (target: at most 32 MB above the plain road) and the
    peak during the call (no higher than the plain road's); the ratio column is vemto's over the plain road's,
the times are of that one call in each process."""
    m = memory(envelope)
    plain, ours = m["plain"], m["vemto"]
    print("{}: resident MB plain / vemto: before {:.0f} / {:.0f}, peak {:.0f} / {:.0f}, kept after the frame "
          "is dropped {:.0f} / {:.0f}".format(name, plain["before"], ours["before"], plain["peak"], ours["peak"],
                                             plain["kept"], ours["kept"]), file=sys.stderr)
    kept = Row("{} (memory): kept {:.0f} MB, plain {:.0f} MB".format(name, ours["kept"], plain["kept"]),
               plain["seconds"], ours["seconds"], "kept <= plain + 32 MB", (plain["kept"] + 32) / plain["kept"], ours["kept"] / plain["kept"])
    peak = Row("{} (memory): peak {:.0f} MB, plain {:.0f} MB".format(name, ours["peak"], plain["peak"]),
               plain["seconds"], ours["seconds"], "peak <= plain", 1.0, ours["peak"] / plain["peak"])
    return [kept, peak]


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
    rows.extend(memory_rows("reply: long 1.25M rows with dates", long()))
    return rows
