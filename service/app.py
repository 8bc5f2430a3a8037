"""The Flask application: every endpoint the vemto client calls.

Replies follow the client's envelope: {"dtype", "data", "metadata"} on
success, where table replies carry the frame as JSON text; {"detail"} with
a 4xx/5xx status on failure.
"""
import datetime as dt
import json
import logging
import math
import urllib.parse

import numpy as np
import pandas as pd
from flask import Flask, g, request
from werkzeug.exceptions import HTTPException

from .data import SM_TYPES, get_dataset, merge_intervals
from .evaluate import FREQUENCIES, LOGICAL, MAX_DEPTH, Evaluator, QueryError, check_leaf, check_shape
from .store import DBINFO_FIELDS, SYSTEM, ServiceError, Store, now

log = logging.getLogger("vemto.service")
DEFAULT_UNIVERSE_IDS = ["securityid", "ticker", "companyname"]
# a query tree of the evaluator's greatest depth nests about twice as deep, one object and one list a level
MAX_NESTING = 2 * MAX_DEPTH + 16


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


def stamp(ts):
    return ts.isoformat() if ts is not None else None


# -- request parsing ---------------------------------------------------------------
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


def parse_date(value, where):
    """A calendar date or time without a time zone, as the data's own dates are."""
    if not isinstance(value, str):
        raise ServiceError(f"{where} must be a date text, not {json_kind(value)}")
    try:
        stamp = pd.Timestamp(value)
    except (ValueError, TypeError, OverflowError):
        stamp = pd.NaT
    if stamp is pd.NaT:
        raise ServiceError(f"{where} is not a date: {value!r}")
    if stamp.tzinfo is not None:
        raise ServiceError(f"{where} must be a date without a time zone, not {value!r}")
    return stamp


def shown_ids(default):
    kinds = request.args.getlist("shownid") or default
    unknown = [k for k in kinds if k not in SM_TYPES]
    if unknown:
        raise ServiceError(f"unknown identifier kind {unknown[0]!r} in shownid")
    return list(dict.fromkeys(kinds))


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


# -- the application ---------------------------------------------------------------
def create_app(store=None, dataset=None):
    app = Flask("vemto_service")
    # members in the order the service builds them (Flask 2.2 moved the setting onto a provider)
    if hasattr(app, "json"):
        app.json.sort_keys = False
    else:
        app.config["JSON_SORT_KEYS"] = False
    store = store or Store()
    ds = dataset or get_dataset()
    app.extensions["vemto_store"] = store
    app.extensions["vemto_dataset"] = ds
    reg = _Universes(store, ds)

    @app.errorhandler(ServiceError)
    def service_error(exc):
        return {"detail": exc.detail}, exc.status

    @app.errorhandler(HTTPException)
    def http_error(exc):
        return {"detail": exc.description or exc.name}, exc.code

    @app.errorhandler(Exception)
    def internal_error(exc):
        log.exception("unexpected failure in %s %s", request.method, request.path)
        return {"detail": f"internal error ({type(exc).__name__})"}, 500

    @app.before_request
    def authenticate():
        if request.path == "/auth/login":
            return None
        header = request.headers.get("Authorization", "")
        scheme, _, token = header.partition(" ")
        if scheme != "Bearer" or not token:
            raise ServiceError("Not authenticated: send 'Authorization: Bearer <token>'", 401)
        user = store.user_for(token)
        if user is None:
            raise ServiceError("Invalid or unknown token", 401)
        g.user = user
        return None

    # -- login -------------------------------------------------------------------
    @app.route("/auth/login", methods=["POST"])
    def login():
        body = json_body()
        if not isinstance(body, dict) or not isinstance(body.get("username"), str) \
                or not isinstance(body.get("password"), str):
            raise ServiceError("login needs 'username' and 'password' texts", 422)
        token = store.login(body["username"], body["password"])
        return {"access_token": token, "token_type": "bearer"}

    # -- database records --------------------------------------------------------------
    def records():
        return store.dbinfo.setdefault(g.user, {})

    def check_record(body, partial):
        if not isinstance(body, dict):
            raise ServiceError("body must be a JSON object of the record fields")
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

    @app.route("/dbinfo", methods=["GET"])
    def list_dbinfo():
        with store.lock:
            rows = [{k: v for k, v in r.items() if k != "dbpassword"} for _, r in sorted(records().items())]
        return table(pd.DataFrame(rows, columns=[f for f in DBINFO_FIELDS if f != "dbpassword"]))

    @app.route("/dbinfo", methods=["POST"])
    def create_dbinfo():
        body = json_body()
        check_record(body, partial=False)
        with store.lock:
            if body["dbname"] in records():
                raise ServiceError(f"database record '{body['dbname']}' already exists", 409)
            records()[body["dbname"]] = {k: body[k] for k in DBINFO_FIELDS}
        return message(f"Database record '{body['dbname']}' created.")

    def record(name):
        if name not in records():
            raise ServiceError(f"database record '{name}' not found", 404)
        return records()[name]

    @app.route("/dbinfo/<path:name>", methods=["GET"])
    def get_dbinfo(name):
        # the user's own record; the one place its password is given back
        return {"dtype": "dict", "data": json.dumps(record(name)), "metadata": {}}

    @app.route("/dbinfo/<path:name>", methods=["PATCH"])
    def update_dbinfo(name):
        body = json_body()
        check_record(body, partial=True)
        with store.lock:
            current = record(name)
            new_name = body.get("dbname") or name
            if new_name != name and new_name in records():
                raise ServiceError(f"database record '{new_name}' already exists", 409)
            updated = {k: (body[k] if body.get(k) is not None else current[k]) for k in DBINFO_FIELDS}
            updated["dbname"] = new_name
            del records()[name]
            records()[new_name] = updated
        return message(f"Database record '{new_name}' updated.")

    @app.route("/dbinfo/<path:name>", methods=["DELETE"])
    def delete_dbinfo(name):
        raw = urllib.parse.unquote(request.query_string.decode("ascii", "replace"))
        if raw:
            # the client repeats the name as the JSON text of {"dbname": name}
            named = parse_json(raw, "query string")
            if not isinstance(named, dict) or named.get("dbname", name) != name:
                raise ServiceError("the record name in the path and in the query string differ")
        with store.lock:
            record(name)
            del records()[name]
        return message(f"Database record '{name}' deleted.")

    # -- data queries ----------------------------------------------------------------------
    @app.route("/service/dataquery", methods=["POST"])
    def save_dataquery():
        name = arg("dataqueryname", required=True)
        query = json_body()
        check_shape(query)
        with store.lock:
            obj, created = store.dataqueries.put(g.user, name, query)
        return message(f"Data query '{name}' {'saved' if created else 'updated'}.")

    @app.route("/service/dataquery", methods=["GET"])
    def load_dataquery():
        obj = store.dataqueries.get(g.user, arg("dataqueryname", required=True))
        return {"dtype": "dict", "data": json.dumps(obj["payload"]), "metadata": {}}

    @app.route("/service/dataquery", methods=["DELETE"])
    def delete_dataquery():
        name = arg("dataqueryname", required=True)
        with store.lock:
            store.dataqueries.delete(g.user, name)
        return message(f"Data query '{name}' deleted.")

    @app.route("/service/dataquery/list", methods=["GET"])
    def list_dataquery():
        rows = [{"dataqueryname": o["name"], "owner": o["owner"],
                 "component_name": o["payload"]["component_name"], "created": stamp(o["created"]),
                 "updated": stamp(o["updated"]), "sharedwith": ", ".join(sorted(o["shares"]))}
                for o in store.dataqueries.owned(g.user)]
        return table(pd.DataFrame(rows, columns=["dataqueryname", "owner", "component_name", "created",
                                                 "updated", "sharedwith"]))

    @app.route("/service/dataquery/shared", methods=["GET"])
    def list_dataquery_shared():
        rows = [{"dataqueryname": o["name"], "owner": o["owner"], "writable": o["shares"][g.user],
                 "component_name": o["payload"]["component_name"], "updated": stamp(o["updated"])}
                for o in store.dataqueries.shared_with(g.user)]
        return table(pd.DataFrame(rows, columns=["dataqueryname", "owner", "writable", "component_name",
                                                 "updated"]))

    @app.route("/service/dataquery/share", methods=["POST"])
    def share_dataquery():
        name, target = arg("dataqueryname", True), arg("username", True)
        writable = flag("writable", False)
        with store.lock:
            store.dataqueries.share(g.user, name, target, writable, store.users)
        return message(f"Data query '{name}' shared with '{target}' "
                       f"({'writable' if writable else 'read-only'}).")

    # -- evaluation ------------------------------------------------------------------------
    @app.route("/service/query", methods=["POST"])
    def get_data():
        query = single_item_list(json_body(), "query tree")
        view = request.args.get("view", "True")
        if view.lower() != "true":
            raise ServiceError("only view=True is supported: the data is returned in the reply")
        start, end = date_arg("startdate"), date_arg("enddate")
        if start is not None and end is not None and start > end:
            raise ServiceError("startdate lies after enddate")
        name = arg("universename")
        members = reg.mask(reg.get(g.user, name)) if name else None
        kinds = shown_ids(["securityid"])
        result = Evaluator(ds, members, end).evaluate(query)
        if not isinstance(result, pd.DataFrame):
            raise QueryError("the query tree holds no data series, only a single value")
        if result.columns.name == "securityid" and members is None:
            raise ServiceError("query parameter 'universename' is required for security data")
        return table(reg.long_form(result, members, start, kinds), ["date"])

    @app.route("/service/execute", methods=["POST"])
    def execute():
        task = single_item_list(json_body(), "task")
        if not isinstance(task, dict) or task.get("task_type") != "screen":
            raise ServiceError(f"unknown task_type {task.get('task_type') if isinstance(task, dict) else None!r}"
                               " (known: 'screen')")
        params = task.get("task_params")
        if not isinstance(params, dict):
            raise ServiceError("task_params must be an object")
        submitted = now()
        try:
            text = reg.screen(g.user, params)
        except ServiceError as exc:
            store.add_job(g.user, "screen", params, "failed", exc.detail, submitted)
            raise
        job = store.add_job(g.user, "screen", params, "completed", text, submitted)
        return message(f"{text} (job {job['jobid']})")

    @app.route("/service/jobs/list", methods=["GET"])
    def list_jobs():
        status = arg("jobstatus")
        types = request.args.getlist("taskquerytype")
        start, end_text = date_arg("startrange"), arg("endrange")
        end = date_arg("endrange")
        if end is not None and len(end_text) <= 10:
            end += pd.Timedelta(days=1)  # a date alone covers its whole day
        with store.lock:
            jobs = list(store.jobs)
        rows = []
        for job in jobs:
            submitted = pd.Timestamp(job["submitted"]).tz_localize(None)
            if job["username"] != g.user or (status and job["status"] != status.lower()) \
                    or (types and job["tasktype"] not in types) \
                    or (start is not None and submitted < start) or (end is not None and submitted >= end):
                continue
            rows.append({k: (stamp(v) if k in ("submitted", "finished") else v)
                         for k, v in job.items() if k != "username"})
        return table(pd.DataFrame(rows, columns=["jobid", "tasktype", "status", "submitted", "finished",
                                                 "universename", "newuniversename", "detail"]))

    # -- universes ------------------------------------------------------------------------
    @app.route("/universe", methods=["GET"])
    def get_universe():
        obj = reg.get(g.user, arg("universename", required=True))
        start, end = date_arg("startdate"), date_arg("enddate")
        kinds = shown_ids(DEFAULT_UNIVERSE_IDS)
        rows = []
        for sid, s, e in obj["payload"]:
            if (end is not None and s > end) or (start is not None and e < start):
                continue
            row = {k: ds.securities.at[sid, k] for k in kinds}
            row.update(startdate=max(s, start) if start is not None else s,
                       enddate=min(e, end) if end is not None else e)
            rows.append(row)
        return table(pd.DataFrame(rows, columns=kinds + ["startdate", "enddate"]), ["startdate", "enddate"])

    @app.route("/universe", methods=["DELETE"])
    def delete_universe():
        name = arg("universename", required=True)
        with store.lock:
            store.universes.delete(g.user, name)
        return message(f"Universe '{name}' deleted.")

    @app.route("/universe/universelist", methods=["GET"])
    def list_universe():
        objs = store.universes.owned(SYSTEM) + store.universes.owned(g.user)
        return table(reg.listing(objs, lambda o: o["owner"] == g.user), ["startdate", "enddate"])

    @app.route("/universe/universelist_shared", methods=["GET"])
    def list_universe_shared():
        objs = store.universes.shared_with(g.user)
        return table(reg.listing(objs, lambda o: o["shares"][g.user]), ["startdate", "enddate"])

    @app.route("/universe/share", methods=["POST"])
    def share_universe():
        name, target = arg("universename", True), arg("username", True)
        writable = flag("writable")
        with store.lock:
            store.universes.share(g.user, name, target, writable, store.users)
        return message(f"Universe '{name}' shared with '{target}' ({'writable' if writable else 'read-only'}).")

    @app.route("/universe/combine", methods=["POST"])
    def combine_universe():
        names = request.args.getlist("universenames")
        new = arg("newuniversename", required=True)
        if not names:
            raise ServiceError("query parameter 'universenames' is required (one per universe)")
        members = [m for n in names for m in reg.get(g.user, n)["payload"]]
        count = reg.save(g.user, new, members)
        return message(f"Universe '{new}' saved: {count} securities from {len(names)} universes.")

    @app.route("/universe/save_index_as_universe", methods=["POST"])
    def save_index_as_universe():
        raw = arg("dataitemid", required=True)
        try:
            item = int(raw)
        except ValueError:
            raise ServiceError(f"query parameter 'dataitemid' must be an integer, not {raw!r}") from None
        if item not in ds.index_members:
            raise ServiceError(f"unknown index data item {item}", 404)
        start, end = date_arg("startdate"), date_arg("enddate")
        index = ds.catalogue.indexes.set_index("dataitemid").loc[item]
        name = arg("universename") or index["indexname"]
        members = [(sid, max(s, start) if start is not None else s, min(e, end) if end is not None else e)
                   for sid, s, e in ds.index_members[item]
                   if not ((end is not None and s > end) or (start is not None and e < start))]
        if not members:
            raise ServiceError(f"index '{index['indexname']}' has no constituents in the date range")
        count = reg.save(g.user, name, members)
        return message(f"Universe '{name}' saved from index '{index['indexname']}': {count} securities.")

    # -- catalogues ----------------------------------------------------------------------
    def search(frame, columns):
        text = arg("search")
        if text:
            hit = np.zeros(len(frame), dtype=bool)
            for col in columns:
                hit |= frame[col].astype(str).str.contains(text, case=False, regex=False).to_numpy()
            frame = frame[hit]
        return frame

    @app.route("/indexlist", methods=["GET"])
    def list_index():
        frame = ds.catalogue.indexes.drop(columns=["rule"])
        frame = frame.assign(constituents=[len({m[0] for m in ds.index_members[i] if m[2] == ds.dates[-1]})
                                           for i in frame["dataitemid"]])
        return table(search(frame, ["indexname", "indexdescription"]))

    @app.route("/packagelist", methods=["GET"])
    def list_package():
        return table(ds.catalogue.packages)

    def dataitems(category=None):
        frame = ds.catalogue.dataitems
        if category is not None:
            frame = frame[frame["category"] == category]
        comp = arg("datacomponent")
        if comp:
            frame = frame[frame["datacomponent"].str.lower() == comp.lower()]
        package = arg("package")
        if package:
            frame = frame[frame["package"] == package]
        return table(search(frame, ["dataitemname", "dataitemdescription", "datacomponent"]))

    @app.route("/dataitemlist", methods=["GET"])
    def list_dataitem():
        return dataitems()

    @app.route("/dataitemlist/<category>", methods=["GET"])
    def list_dataitem_category(category):
        if category not in ("financial", "estimate", "market", "precalculated", "index"):
            raise ServiceError(f"unknown data item category '{category}'", 404)
        return dataitems(category)

    @app.route("/validate", methods=["POST"])
    def validate():
        leaf = json_body()
        if not isinstance(leaf, dict) or leaf.get("component_type") != "datacomponent":
            raise ServiceError("validate takes one data leaf (component_type 'datacomponent')", 422)
        check_leaf(leaf, ds.catalogue)
        # not a message reply: the client prints those, and it validates every new leaf
        return {"dtype": "bool", "data": True, "metadata": {}}

    return app


class _Universes:
    """Universe payloads are membership intervals: [(securityid, start, end), ...]."""

    def __init__(self, store, ds):
        self.store, self.ds = store, ds
        shelf = store.universes
        everyone = [(sid, ds.dates[0], ds.dates[-1]) for sid in ds.security_ids]
        shelf.objects[(SYSTEM, "ALL")] = self._predefined("ALL", everyone)
        for name, sector in ds.sectors.items():
            members = [m for m in everyone if ds.securities.at[m[0], "GICS sector"] == sector]
            shelf.objects[(SYSTEM, name)] = self._predefined(name, members)

    @staticmethod
    def _predefined(name, members):
        stamp = now()
        return {"owner": SYSTEM, "name": name, "shares": {}, "created": stamp, "updated": stamp,
                "payload": members}

    def get(self, user, name):
        return self.store.universes.get(user, name)

    def mask(self, obj):
        mask = pd.DataFrame(False, index=self.ds.dates, columns=self.ds.security_ids)
        for sid, s, e in obj["payload"]:
            mask.loc[s:e, sid] = True
        mask.columns.name = "securityid"
        return mask

    def save(self, user, name, members):
        if not name:
            raise ServiceError("a universe needs a name")
        members = merge_intervals(members)
        with self.store.lock:
            self.store.universes.put(user, name, members)
        return len({m[0] for m in members})

    def listing(self, objs, writable):
        rows = []
        for o in objs:
            ids = {m[0] for m in o["payload"]}
            rows.append({"universename": o["name"], "owner": o["owner"], "securities": len(ids),
                         "startdate": min((m[1] for m in o["payload"]), default=None),
                         "enddate": max((m[2] for m in o["payload"]), default=None),
                         "writable": bool(writable(o))})
        return pd.DataFrame(rows, columns=["universename", "owner", "securities", "startdate", "enddate",
                                           "writable"])

    def long_form(self, panel, members, start, kinds):
        """date, identifier columns, value; one row per member and date with a value."""
        if members is not None and panel.columns.name == "securityid":
            mask = members.reindex(columns=panel.columns, fill_value=False)
            panel = panel.where(mask.reindex(panel.index, method="ffill").fillna(False).astype(bool))
        if start is not None:
            panel = panel.loc[start:]
        axis = panel.columns.name
        long = panel.stack().rename("value").reset_index()
        long.columns = ["date", axis, "value"]
        long = long.sort_values(["date", axis], kind="stable")
        if axis != "securityid":
            return long
        ids = self.ds.securities.loc[long["securityid"], kinds].reset_index(drop=True)
        out = pd.concat([long[["date"]].reset_index(drop=True), ids, long[["value"]].reset_index(drop=True)], axis=1)
        return out

    def screen(self, user, params):
        for key in ("universename", "frequency", "newuniversename", "dataquery"):
            if params.get(key) in (None, ""):
                raise ServiceError(f"task_params needs '{key}'")
        for key in ("universename", "frequency", "newuniversename"):
            if not isinstance(params[key], str):
                raise ServiceError(f"task_params member '{key}' must be a text, not {json_kind(params[key])}")
        freq, tree = params["frequency"], params["dataquery"]
        if freq not in FREQUENCIES or FREQUENCIES[freq] < FREQUENCIES["D"]:
            raise ServiceError(f"screening frequency {freq!r} is unknown or finer than daily")
        check_shape(tree)
        if tree["component_name"] not in LOGICAL:
            raise QueryError(f"screening needs a logical operation at the root, not '{tree['component_name']}'")
        start, end = (parse_date(params[k], f"task_params member '{k}'") if params.get(k) not in (None, "")
                      else None for k in ("startdate", "enddate"))
        source = params["universename"]
        members = self.mask(self.get(user, source))
        truth = Evaluator(self.ds, members, end).evaluate(tree)
        if not isinstance(truth, pd.DataFrame) or truth.columns.name != "securityid":
            raise QueryError("screening needs a tree over security data")
        truth = truth.where(members.reindex(truth.index, method="ffill").fillna(False).astype(bool))
        truth = truth.fillna(False).astype(bool)
        if start is not None:
            truth = truth.loc[start:]
        if truth.empty:
            raise ServiceError("no data in the screening date range")
        # rebalance on the last date of each period of the frequency
        dates = truth.index.to_series().resample(freq).max().dropna()
        rebal = list(dict.fromkeys(dates))
        last = truth.index[-1]
        chosen = []
        for i, day in enumerate(rebal):
            until = truth.index[truth.index < rebal[i + 1]][-1] if i + 1 < len(rebal) else last
            chosen += [(sid, day, until) for sid in truth.columns[truth.loc[day].to_numpy()]]
        count = self.save(user, params["newuniversename"], chosen)
        current = int(truth.loc[rebal[-1]].sum())
        return (f"Screen of '{source}' saved universe '{params['newuniversename']}': {current} securities "
                f"on {rebal[-1]:%Y-%m-%d}, {count} over {len(rebal)} rebalancing dates")
