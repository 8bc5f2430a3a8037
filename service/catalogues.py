"""Catalogues: indexes, packages and data items from the shipped tables, and the check of a data leaf."""
import numpy as np
from flask import Blueprint

from .evaluate import check_leaf
from .store import ServiceError
from .json_limits import json_body
from .params import arg
from .replies import table
from .state import dataset

bp = Blueprint("catalogues", __name__)
CATEGORIES = ("financial", "estimate", "market", "precalculated", "index")


def search(frame, columns):
    """The rows holding the `search` text in any of the columns, ignoring case."""
    text = arg("search")
    if text:
        hit = np.zeros(len(frame), dtype=bool)
        for col in columns:
            hit |= frame[col].astype(str).str.contains(text, case=False, regex=False).to_numpy()
        frame = frame[hit]
    return frame


def dataitems(category=None):
    frame = dataset().catalogue.dataitems
    if category is not None:
        frame = frame[frame["category"] == category]
    comp = arg("datacomponent")
    if comp:
        frame = frame[frame["datacomponent"].str.lower() == comp.lower()]
    package = arg("package")
    if package:
        frame = frame[frame["package"] == package]
    return table(search(frame, ["dataitemname", "dataitemdescription", "datacomponent"]))


@bp.route("/indexlist", methods=["GET"])
def list_index():
    ds = dataset()
    frame = ds.catalogue.indexes.drop(columns=["rule"])
    frame = frame.assign(constituents=[len({m[0] for m in ds.index_members[i] if m[2] == ds.dates[-1]})
                                       for i in frame["dataitemid"]])
    return table(search(frame, ["indexname", "indexdescription"]))


@bp.route("/packagelist", methods=["GET"])
def list_package():
    return table(dataset().catalogue.packages)


@bp.route("/dataitemlist", methods=["GET"])
def list_dataitem():
    return dataitems()


@bp.route("/dataitemlist/<category>", methods=["GET"])
def list_dataitem_category(category):
    if category not in CATEGORIES:
        raise ServiceError(f"unknown data item category '{category}'", 404)
    return dataitems(category)


@bp.route("/validate", methods=["POST"])
def validate():
    leaf = json_body()
    if not isinstance(leaf, dict) or leaf.get("component_type") != "datacomponent":
        raise ServiceError("validate takes one data leaf (component_type 'datacomponent')", 422)
    check_leaf(leaf, dataset().catalogue)
    # not a message reply: the client prints those, and it validates every new leaf
    return {"dtype": "bool", "data": True, "metadata": {}}
