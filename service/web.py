"""What every route shares: the state it reaches through the app, reading requests, building replies.

Replies follow the client's envelope: {"dtype", "data", "metadata"} on
success, where table replies carry the frame as JSON text; {"detail"} with
a 4xx/5xx status on failure.
"""
import datetime as dt
import json
import math

import numpy as np
import pandas as pd
from flask import current_app, g, request

from .data import SM_TYPES
from .evaluate import MAX_DEPTH
from .store import ServiceError

# a query tree of the evaluator's greatest depth nests about twice as deep, one object and one list a level
MAX_NESTING = 2 * MAX_DEPTH + 16


# -- the app's state -------------------------------------------------------------
def store():
    return current_app.extensions["vemto_store"]


def dataset():
    return current_app.extensions["vemto_dataset"]


def universes():
    return current_app.extensions["vemto_universes"]


def user():
    """The caller, set by the authentication hook before any route runs."""
    return g.user


# -- replies ------------------------------------------------------------------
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


# -- query parameters ------------------------------------------------------------
def arg(name, required=False):
    value = request.args.get(name)
    if required and (value is None or value == ""):
        raise ServiceError(f"query parameter '{name}' is required")
    return value


def flag(name, default=None):
    value = request.args.get(name)
    if value is None:
        if default is None:
            raise ServiceError(f"query parameter '{name}' is required")
        return default
    if value.lower() in ("true", "1"):
        return True
    if value.lower() in ("false", "0"):
        return False
    raise ServiceError(f"query parameter '{name}' must be True or False, not {value!r}")


def date_arg(name):
    value = request.args.get(name)
    if value in (None, ""):
        return None
    return parse_date(value, f"query parameter '{name}'")


def date_range(first="startdate", last="enddate"):
    return date_arg(first), date_arg(last)


def parse_date(value, where):
    """A calendar date or time without a time zone, as the data's own dates are."""
    if not isinstance(value, str):
        raise ServiceError(f"{where} must be a date text, not {json_kind(value)}")
    try:
        when = pd.Timestamp(value)
    except (ValueError, TypeError, OverflowError):
        when = pd.NaT
    if when is pd.NaT:
        raise ServiceError(f"{where} is not a date: {value!r}")
    if when.tzinfo is not None:
        raise ServiceError(f"{where} must be a date without a time zone, not {value!r}")
    return when


def shown_ids(default):
    kinds = request.args.getlist("shownid") or default
    unknown = [k for k in kinds if k not in SM_TYPES]
    if unknown:
        raise ServiceError(f"unknown identifier kind {unknown[0]!r} in shownid")
    return list(dict.fromkeys(kinds))


# -- bodies ---------------------------------------------------------------------
def json_body():
    return parse_json(request.get_data(as_text=True), "request body")


def parse_json(text, what):
    """Decoded JSON text, refused when it is not JSON or nests past MAX_NESTING."""
    try:
        value = json.loads(text)
    except RecursionError:
        value = None
        deep = True
    except ValueError as exc:
        raise ServiceError(f"{what} is not JSON: {exc}") from None
    else:
        deep = nesting(value) > MAX_NESTING
    if deep:
        raise ServiceError(f"{what} nests lists and objects deeper than {MAX_NESTING} levels")
    return value


def nesting(value):
    """How deeply lists and objects nest in a decoded JSON value; walked without recursion."""
    deepest, stack = 0, [(value, 1)]
    while stack:
        item, depth = stack.pop()
        if isinstance(item, dict):
            item = item.values()
        elif not isinstance(item, list):
            continue
        deepest = max(deepest, depth)
        stack.extend((child, depth + 1) for child in item if isinstance(child, (list, dict)))
    return deepest


def json_kind(value):
    """The JSON name of a decoded value's type, for error texts."""
    for kind, name in ((bool, "a boolean"), (str, "a text"), (int, "a number"), (float, "a number"),
                       (list, "a list"), (dict, "an object")):
        if isinstance(value, kind):
            return name
    return "null"


def single_item_list(body, what):
    if not isinstance(body, list) or len(body) != 1:
        raise ServiceError(f"request body must be a JSON list holding one {what}")
    return body[0]


# -- steps that several families take ------------------------------------------------
def share(shelf, param, title, writable_default=None):
    """Share the caller's object named by `param` with the user named by `username`."""
    name, target = arg(param, True), arg("username", True)
    writable = flag("writable", writable_default)
    shelf.share(user(), name, target, writable, store().users)
    return message(f"{title} '{name}' shared with '{target}' ({'writable' if writable else 'read-only'}).")


def delete(shelf, param, title):
    name = arg(param, required=True)
    shelf.delete(user(), name)
    return message(f"{title} '{name}' deleted.")
