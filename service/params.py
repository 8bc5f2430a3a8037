"""Query parameters: texts, flags, dates and identifier kinds, each refused by its name."""
import pandas as pd
from flask import request

from .data import SM_TYPES
from .json_limits import json_kind
from .store import ServiceError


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
