"""Saved data queries: query trees kept by name, owned by a user and possibly shared."""
import pandas as pd
from flask import Blueprint

from .evaluate import check_shape
from .json_limits import json_body
from .params import arg
from .replies import json_text, message, stamp, table
from .shelves import delete, share
from .state import store, user

bp = Blueprint("queries", __name__, url_prefix="/service/dataquery")


@bp.route("", methods=["POST"])
def save_dataquery():
    name = arg("dataqueryname", required=True)
    query = json_body()
    check_shape(query, "the request body")
    _, created = store().dataqueries.put(user(), name, query)
    return message(f"Data query '{name}' {'saved' if created else 'updated'}.")


@bp.route("", methods=["GET"])
def load_dataquery():
    return json_text(store().dataqueries.get(user(), arg("dataqueryname", required=True))["payload"])


@bp.route("", methods=["DELETE"])
def delete_dataquery():
    return delete(store().dataqueries, "dataqueryname", "Data query")


@bp.route("/list", methods=["GET"])
def list_dataquery():
    rows = [{"dataqueryname": o["name"], "owner": o["owner"], "component_name": o["payload"]["component_name"],
             "created": stamp(o["created"]), "updated": stamp(o["updated"]),
             "sharedwith": ", ".join(sorted(o["shares"]))}
            for o in store().dataqueries.owned(user())]
    return table(pd.DataFrame(rows, columns=["dataqueryname", "owner", "component_name", "created", "updated",
                                             "sharedwith"]))


@bp.route("/shared", methods=["GET"])
def list_dataquery_shared():
    me = user()
    rows = [{"dataqueryname": o["name"], "owner": o["owner"], "writable": o["shares"][me],
             "component_name": o["payload"]["component_name"], "updated": stamp(o["updated"])}
            for o in store().dataqueries.shared_with(me)]
    return table(pd.DataFrame(rows, columns=["dataqueryname", "owner", "writable", "component_name", "updated"]))


@bp.route("/share", methods=["POST"])
def share_dataquery():
    return share(store().dataqueries, "dataqueryname", "Data query", writable_default=False)
