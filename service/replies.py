"""Reply envelopes, as the client reads them.

{"dtype", "data", "metadata"} on success, where table replies carry the
frame as JSON text; errors are {"detail"} with a 4xx/5xx status (the app's
error handlers).
"""
import datetime as dt
import json
import math

import numpy as np
import pandas as pd


def table(frame, datecolumns=()):
    frame = frame.reset_index(drop=True).copy()
    for col in datecolumns:
        frame[col] = pd.to_datetime(frame[col]).dt.strftime("%Y-%m-%d")
    # lists, not row-label objects, so the client's frame gets a plain 0..n-1 index; cells through
    # json itself, since pandas' writer keeps a fixed number of decimals and small values lose digits
    data = {str(col): [_json_cell(v) for v in frame[col].tolist()] for col in frame.columns}
    return {"dtype": "DataFrame", "data": json.dumps(data), "metadata": {"datecolumns": list(datecolumns)}}


def _json_cell(v):
    """A table cell as JSON: missing and non-finite numbers become null."""
    if v is None or v is pd.NA or v is pd.NaT:
        return None
    if isinstance(v, np.generic):
        v = v.item()
    if isinstance(v, float) and not math.isfinite(v):
        return None
    if isinstance(v, (pd.Timestamp, dt.date)):
        return v.isoformat()
    return v


def message(text):
    return {"dtype": "str", "data": text, "metadata": {}}


def json_text(value):
    """A stored object handed back as the JSON text of a dict reply."""
    return {"dtype": "dict", "data": json.dumps(value), "metadata": {}}


def stamp(ts):
    return ts.isoformat() if ts is not None else None
