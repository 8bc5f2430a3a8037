"""Universes: membership intervals [(securityid, start, end), ...], predefined ones, saving, sharing, listing."""
import pandas as pd
from flask import Blueprint, request

from .data import merge_intervals
from .store import SYSTEM, ServiceError, now
from .params import arg, date_range, shown_ids
from .replies import message, table
from .shelves import delete, share
from .state import dataset, store, universes, user

bp = Blueprint("universes", __name__, url_prefix="/universe")
DEFAULT_UNIVERSE_IDS = ["securityid", "ticker", "companyname"]
LISTING_COLUMNS = ["universename", "owner", "securities", "startdate", "enddate", "writable"]


class Universes:
    """The universe shelf of a store, with the predefined universes of a data set installed on it."""

    def __init__(self, store, ds):
        self.shelf, self.ds = store.universes, ds
        everyone = [(sid, ds.dates[0], ds.dates[-1]) for sid in ds.security_ids]
        self._predefine("ALL", everyone)
        for name, sector in ds.sectors.items():
            self._predefine(name, [m for m in everyone if ds.securities.at[m[0], "GICS sector"] == sector])

    def _predefine(self, name, members):
        made = now()
        self.shelf.objects[(SYSTEM, name)] = {"owner": SYSTEM, "name": name, "shares": {}, "created": made,
                                              "updated": made, "payload": members}

    def get(self, user, name):
        return self.shelf.get(user, name)

    def mask(self, obj):
        """Membership as a bool panel, dates x securities."""
        mask = pd.DataFrame(False, index=self.ds.dates, columns=self.ds.security_ids)
        for sid, s, e in obj["payload"]:
            mask.loc[s:e, sid] = True
        mask.columns.name = "securityid"
        return mask

    def save(self, user, name, members):
        if not name:
            raise ServiceError("a universe needs a name")
        members = merge_intervals(members)
        self.shelf.put(user, name, members)
        return len({m[0] for m in members})


def clipped(members, start, end):
    """The intervals that overlap [start, end], cut to it; either end may be open (None)."""
    return [(sid, max(s, start) if start is not None else s, min(e, end) if end is not None else e)
            for sid, s, e in members
            if not ((end is not None and s > end) or (start is not None and e < start))]


def listing(objs, writable):
    rows = [{"universename": o["name"], "owner": o["owner"], "securities": len({m[0] for m in o["payload"]}),
             "startdate": min((m[1] for m in o["payload"]), default=None),
             "enddate": max((m[2] for m in o["payload"]), default=None), "writable": bool(writable(o))}
            for o in objs]
    return table(pd.DataFrame(rows, columns=LISTING_COLUMNS), ["startdate", "enddate"])


@bp.route("", methods=["GET"])
def get_universe():
    obj = universes().get(user(), arg("universename", required=True))
    start, end = date_range()
    kinds = shown_ids(DEFAULT_UNIVERSE_IDS)
    securities = dataset().securities
    rows = [dict({k: securities.at[sid, k] for k in kinds}, startdate=s, enddate=e)
            for sid, s, e in clipped(obj["payload"], start, end)]
    return table(pd.DataFrame(rows, columns=kinds + ["startdate", "enddate"]), ["startdate", "enddate"])


@bp.route("", methods=["DELETE"])
def delete_universe():
    return delete(store().universes, "universename", "Universe")


@bp.route("/universelist", methods=["GET"])
def list_universe():
    me, shelf = user(), store().universes
    return listing(shelf.owned(SYSTEM) + shelf.owned(me), lambda o: o["owner"] == me)


@bp.route("/universelist_shared", methods=["GET"])
def list_universe_shared():
    me = user()
    return listing(store().universes.shared_with(me), lambda o: o["shares"][me])


@bp.route("/share", methods=["POST"])
def share_universe():
    return share(store().universes, "universename", "Universe")


@bp.route("/combine", methods=["POST"])
def combine_universe():
    names = request.args.getlist("universenames")
    new = arg("newuniversename", required=True)
    if not names:
        raise ServiceError("query parameter 'universenames' is required (one per universe)")
    reg = universes()
    members = [m for n in names for m in reg.get(user(), n)["payload"]]
    count = reg.save(user(), new, members)
    return message(f"Universe '{new}' saved: {count} securities from {len(names)} universes.")


@bp.route("/save_index_as_universe", methods=["POST"])
def save_index_as_universe():
    raw = arg("dataitemid", required=True)
    try:
        item = int(raw)
    except ValueError:
        raise ServiceError(f"query parameter 'dataitemid' must be an integer, not {raw!r}") from None
    ds = dataset()
    if item not in ds.index_members:
        raise ServiceError(f"unknown index data item {item}", 404)
    start, end = date_range()
    index = ds.catalogue.indexes.set_index("dataitemid").loc[item]
    name = arg("universename") or index["indexname"]
    members = clipped(ds.index_members[item], start, end)
    if not members:
        raise ServiceError(f"index '{index['indexname']}' has no constituents in the date range "
                           "(query parameters 'startdate' and 'enddate')")
    count = universes().save(user(), name, members)
    return message(f"Universe '{name}' saved from index '{index['indexname']}': {count} securities.")
