"""Table replies into DataFrames: the package's reply processing against the
plain path (json, DataFrame.from_dict, to_datetime(...).dt.date), and the large
replies against their decode floor."""
import datetime
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd
import requests

from common import Row, fmt_time, paired, per_call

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


def floor_module():
    """The bench's decode floor (bench/floor.cpp), built by ./dev bench into the folder it names."""
    folder = os.environ.get("VEMTO_BENCH_FLOOR_DIR")
    if folder and folder not in sys.path:
        sys.path.insert(0, folder)
    try:
        import reply_floor
    except ImportError as exc:
        raise RuntimeError("the decode floor (bench/floor.cpp) is not built; run the bench as ./dev bench") from exc
    return reply_floor


def wide_frame_from_columns(frame):
    """The cheapest construction of the wide frame from ready NumPy columns."""
    values = frame.to_numpy()
    dates = np.array(list(frame.index), dtype=object)
    names = np.array(list(frame.columns), dtype=object)
    return lambda: pd.DataFrame(values, index=pd.Index(dates), columns=pd.Index(names))


def long_frame_from_columns(frame):
    """The cheapest construction of the long frame from ready NumPy columns: the dates by `take` from one
    datetime.date per distinct date."""
    texts, codes = np.unique(np.array([d.isoformat() for d in frame["date"]]), return_inverse=True)
    days = np.array([datetime.date.fromisoformat(t) for t in texts], dtype=object)
    securities = frame["securityid"].to_numpy(dtype=object)
    values = frame["value"].to_numpy(dtype=np.float64)
    return lambda: pd.DataFrame({"date": days.take(codes), "securityid": securities, "value": values})


def floor_row(name, res, frame, from_columns, limit, repeat):
    """The reply's time as a multiple of its decode floor: simdjson's parse of the same body (the envelope,
    then the inner table text) into C++ columns (numbers into a double array, keys and texts into a string
    table; the parsers kept between runs), plus the frame's construction from ready NumPy columns."""
    decoder = floor_module().Floor()
    body = res.content
    build = from_columns(frame)
    pd.testing.assert_frame_equal(build(), frame, check_exact=True)

    def floor():
        decoder.decode(body)
        build()

    t_floor, t_ours, ratio = paired(floor, lambda: execute._process_return(res), repeat=repeat)
    print("{}: decode floor {} = simdjson to C++ columns {} (the parse alone {}) + frame from NumPy columns "
          "{}".format(name, fmt_time(t_floor), fmt_time(per_call(lambda: decoder.decode(body), repeat=3)),
                      fmt_time(per_call(lambda: decoder.parse_only(body), repeat=3)),
                      fmt_time(per_call(build, repeat=3))), file=sys.stderr)
    return Row(name + " vs its decode floor", t_floor, t_ours, "<= {}x its floor".format(limit), limit, ratio)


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
    for name, envelope, repeat, limit, target, from_columns in (
        ("reply: wide 2,500 x 500 floats", wide(), 3, 0.2, ">= 5x faster", wide_frame_from_columns),
        ("reply: long 1.25M rows with dates", long(), 3, 0.2, ">= 5x faster", long_frame_from_columns),
        ("reply: 10 rows", small(), 7, 1.0, "no slower", None),
    ):
        res = response(envelope)
        ours = execute._process_return(res)
        base = plain(res)
        pd.testing.assert_frame_equal(ours, base, check_exact=True)
        t_base, t_ours, ratio = paired(lambda: plain(res), lambda: execute._process_return(res), repeat=repeat)
        rows.append(Row(name, t_base, t_ours, target, limit, ratio))
        if from_columns:
            rows.append(floor_row(name, res, base, from_columns, 1.3, repeat=5))
    rows.extend(memory_rows("reply: long 1.25M rows with dates", long()))
    return rows
