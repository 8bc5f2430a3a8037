"""Evaluation and jobs: query trees answered as tables, screens that save universes, the job list."""
import pandas as pd
from flask import Blueprint, request

from .evaluate import FREQUENCIES, LOGICAL, Evaluator, QueryError, check_shape, periods
from .store import ServiceError, now
from .json_limits import json_body, json_kind, single_item_list
from .params import arg, date_arg, date_range, parse_date, shown_ids
from .replies import message, stamp, table
from .state import dataset, store, universes, user

bp = Blueprint("jobs", __name__, url_prefix="/service")
JOB_COLUMNS = ["jobid", "tasktype", "status", "submitted", "finished", "universename", "newuniversename", "detail"]


@bp.route("/query", methods=["POST"])
def get_data():
    query = single_item_list(json_body(), "query tree")
    view = request.args.get("view", "True")
    if view.lower() != "true":
        raise ServiceError("query parameter 'view' must be True: the data is returned in the reply")
    start, end = date_range()
    if start is not None and end is not None and start > end:
        raise ServiceError("startdate lies after enddate")
    name = arg("universename")
    reg = universes()
    members = reg.mask(reg.get(user(), name)) if name else None
    kinds = shown_ids(["securityid"])
    result = Evaluator(dataset(), members, end).evaluate(query)
    if not isinstance(result, pd.DataFrame):
        raise QueryError("the query tree holds no data series, only a single value")
    if result.columns.name == "securityid" and members is None:
        raise ServiceError("query parameter 'universename' is required for security data")
    return table(long_form(result, members, start, kinds), ["date"])


@bp.route("/execute", methods=["POST"])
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
        text = screen(user(), params)
    except ServiceError as exc:
        store().add_job(user(), "screen", params, "failed", exc.detail, submitted)
        raise
    job = store().add_job(user(), "screen", params, "completed", text, submitted)
    return message(f"{text} (job {job['jobid']})")


@bp.route("/jobs/list", methods=["GET"])
def list_jobs():
    status = arg("jobstatus")
    types = request.args.getlist("taskquerytype")
    start, end_text = date_arg("startrange"), arg("endrange")
    end = date_arg("endrange")
    if end is not None and len(end_text) <= 10:
        end += pd.Timedelta(days=1)  # a date alone covers its whole day
    rows = []
    for job in store().jobs_of(user()):
        submitted = pd.Timestamp(job["submitted"]).tz_localize(None)
        if (status and job["status"] != status.lower()) or (types and job["tasktype"] not in types) \
                or (start is not None and submitted < start) or (end is not None and submitted >= end):
            continue
        rows.append({k: (stamp(v) if k in ("submitted", "finished") else v)
                     for k, v in job.items() if k != "username"})
    return table(pd.DataFrame(rows, columns=JOB_COLUMNS))


def members_only(panel, members):
    """The panel where its securities belong to the universe, the last membership carried forward."""
    return panel.where(members.reindex(panel.index, method="ffill").fillna(False).astype(bool))


def long_form(panel, members, start, kinds):
    """date, identifier columns, value; one row per member and date with a value."""
    if members is not None and panel.columns.name == "securityid":
        panel = members_only(panel, members.reindex(columns=panel.columns, fill_value=False))
    if start is not None:
        panel = panel.loc[start:]
    axis = panel.columns.name
    long = panel.stack().rename("value").reset_index()
    long.columns = ["date", axis, "value"]
    long = long.sort_values(["date", axis], kind="stable")
    if axis != "securityid":
        return long
    ids = dataset().securities.loc[long["securityid"], kinds].reset_index(drop=True)
    return pd.concat([long[["date"]].reset_index(drop=True), ids, long[["value"]].reset_index(drop=True)], axis=1)


def screen(user, params):
    """Rebalance on the last date of each period of the frequency; save who is true on each until the next."""
    for key in ("universename", "frequency", "newuniversename", "dataquery"):
        if params.get(key) in (None, ""):
            raise ServiceError(f"task_params needs '{key}'")
    for key in ("universename", "frequency", "newuniversename"):
        if not isinstance(params[key], str):
            raise ServiceError(f"task_params member '{key}' must be a text, not {json_kind(params[key])}")
    freq, tree = params["frequency"], params["dataquery"]
    if freq not in FREQUENCIES or FREQUENCIES[freq] < FREQUENCIES["D"]:
        raise ServiceError(f"screening frequency {freq!r} is unknown or finer than daily "
                           "(task_params member 'frequency')")
    check_shape(tree, "task_params member 'dataquery'")
    if tree["component_name"] not in LOGICAL:
        raise QueryError(f"screening needs a logical operation at the root, not '{tree['component_name']}' "
                         "(task_params member 'dataquery')")
    start, end = (parse_date(params[k], f"task_params member '{k}'") if params.get(k) not in (None, "") else None
                  for k in ("startdate", "enddate"))
    source, reg = params["universename"], universes()
    members = reg.mask(reg.get(user, source))
    truth = Evaluator(dataset(), members, end).evaluate(tree)
    if not isinstance(truth, pd.DataFrame) or truth.columns.name != "securityid":
        raise QueryError("screening needs a tree over security data (task_params member 'dataquery')")
    truth = members_only(truth, members).fillna(False).astype(bool)
    if start is not None:
        truth = truth.loc[start:]
    if truth.empty:
        raise ServiceError("no data in the screening date range (task_params members 'startdate' and 'enddate')")
    dates = periods(truth.index.to_series(), freq).max().dropna()
    rebal = list(dict.fromkeys(dates))
    last = truth.index[-1]
    chosen = []
    for i, day in enumerate(rebal):
        until = truth.index[truth.index < rebal[i + 1]][-1] if i + 1 < len(rebal) else last
        chosen += [(sid, day, until) for sid in truth.columns[truth.loc[day].to_numpy()]]
    count = reg.save(user, params["newuniversename"], chosen)
    current = int(truth.loc[rebal[-1]].sum())
    return (f"Screen of '{source}' saved universe '{params['newuniversename']}': {current} securities "
            f"on {rebal[-1]:%Y-%m-%d}, {count} over {len(rebal)} rebalancing dates")
