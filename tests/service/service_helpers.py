"""Helpers shared by the service tests: tree builders and reading replies like the client."""
import hashlib
import json

import pandas as pd

PASSWORDS = {"demo": "vemto-demo", "analyst": "vemto-analyst"}


def digest(password):
    return hashlib.sha512(password.encode("utf-8")).hexdigest()


def leaf(name, **args):
    return {"component_type": "datacomponent", "component_name": name, "component_args": args, "children": []}


def node(name, *children, **args):
    return {"component_type": "functioncomponent", "component_name": name, "component_args": args,
            "children": list(children)}


def value(number):
    return leaf("VemtoValue", data=number)


CLOSE = leaf("Close", package=None, adjustment=True, currency=None)
SECTOR = leaf("SM", attribute="GICS sector", offset=0)


def read_table(reply):
    """A table reply read the way the client reads it."""
    assert "DataFrame" in reply["dtype"]
    frame = pd.DataFrame.from_dict(json.loads(reply["data"]))
    for col in reply["metadata"].get("datecolumns") or []:
        frame[col] = pd.to_datetime(frame[col]).dt.date
    return frame


def login(client, user, password=None):
    reply = client.post("/auth/login", data=json.dumps(
        {"username": user, "password": digest(password or PASSWORDS[user])}))
    assert reply.status_code == 200, reply.json
    return {"Authorization": "Bearer " + reply.json["access_token"]}


def served(client, headers, tree, start=None, end=None, universe="ALL"):
    """What the service answers for `tree`, as a wide panel: dates x securities."""
    query = [(k, v) for k, v in (("universename", universe), ("startdate", start), ("enddate", end))
             if v is not None]
    reply = client.post("/service/query", query_string=query + [("view", "True")], data=json.dumps([tree]),
                        headers=headers)
    assert reply.status_code == 200, reply.json
    frame = read_table(reply.json).pivot(index="date", columns="securityid", values="value")
    frame.index = pd.DatetimeIndex(frame.index)
    return frame
