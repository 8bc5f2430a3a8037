"""Database records: private to their owner; the one place a password is given back is its owner's read."""
import urllib.parse

import pandas as pd
from flask import Blueprint, request

from .store import DBINFO_FIELDS, ServiceError
from .json_limits import json_body, parse_json
from .replies import json_text, message, table
from .state import store, user

bp = Blueprint("records", __name__)


def records():
    return store().dbinfo.setdefault(user(), {})


def record(name):
    if name not in records():
        raise ServiceError(f"database record '{name}' not found", 404)
    return records()[name]


def check_record(body, partial):
    if not isinstance(body, dict):
        raise ServiceError("request body must be a JSON object of the record fields")
    unknown = [k for k in body if k not in DBINFO_FIELDS]
    if unknown:
        raise ServiceError(f"unknown record field '{unknown[0]}'", 422)
    for name in DBINFO_FIELDS:
        value = body.get(name)
        if value is None:
            if not partial:
                raise ServiceError(f"record field '{name}' is required", 422)
            continue
        want = int if name == "priority" else str
        if not isinstance(value, want) or isinstance(value, bool):
            raise ServiceError(f"record field '{name}' must be {'an integer' if want is int else 'a text'}", 422)
    if body.get("dbname") == "":
        raise ServiceError("record field 'dbname' must not be empty", 422)


@bp.route("/dbinfo", methods=["GET"])
def list_dbinfo():
    with store().lock:
        rows = [{k: v for k, v in r.items() if k != "dbpassword"} for _, r in sorted(records().items())]
    return table(pd.DataFrame(rows, columns=[f for f in DBINFO_FIELDS if f != "dbpassword"]))


@bp.route("/dbinfo", methods=["POST"])
def create_dbinfo():
    body = json_body()
    check_record(body, partial=False)
    with store().lock:
        if body["dbname"] in records():
            raise ServiceError(f"database record '{body['dbname']}' already exists", 409)
        records()[body["dbname"]] = {k: body[k] for k in DBINFO_FIELDS}
    return message(f"Database record '{body['dbname']}' created.")


@bp.route("/dbinfo/<path:name>", methods=["GET"])
def get_dbinfo(name):
    return json_text(record(name))


@bp.route("/dbinfo/<path:name>", methods=["PATCH"])
def update_dbinfo(name):
    body = json_body()
    check_record(body, partial=True)
    with store().lock:
        current = record(name)
        new_name = body.get("dbname") or name
        if new_name != name and new_name in records():
            raise ServiceError(f"database record '{new_name}' already exists", 409)
        updated = {k: (body[k] if body.get(k) is not None else current[k]) for k in DBINFO_FIELDS}
        updated["dbname"] = new_name
        del records()[name]
        records()[new_name] = updated
    return message(f"Database record '{new_name}' updated.")


@bp.route("/dbinfo/<path:name>", methods=["DELETE"])
def delete_dbinfo(name):
    raw = urllib.parse.unquote(request.query_string.decode("ascii", "replace"))
    if raw:
        # the client repeats the name as the JSON text of {"dbname": name}
        named = parse_json(raw, "query string")
        if not isinstance(named, dict) or named.get("dbname", name) != name:
            raise ServiceError("the query string's 'dbname' differs from the record name in the path")
    with store().lock:
        record(name)
        del records()[name]
    return message(f"Database record '{name}' deleted.")
