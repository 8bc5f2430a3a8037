"""Bad input to every route: a 4xx whose detail names what was wrong, never an internal error."""
import json

import pytest
from service_helpers import CLOSE, SECTOR, leaf, node, value

TZ = "2023-01-02T00:00:00%2B02:00"  # a date with a time zone, percent-encoded for a query string
DEEP = "[" * 3000 + "]" * 3000  # past what the service accepts, and past the decoder's own limit
NESTED = json.dumps([[[[["x"]]]]]).replace('"x"', "[" * 500 + "]" * 500)  # decodes, but nests too deeply


def deep_tree(levels):
    tree = CLOSE
    for _ in range(levels):
        tree = node("absolute", tree)
    return tree


def screen(**change):
    params = {"universename": "ALL", "frequency": "M", "newuniversename": "Picked", "startdate": None,
              "enddate": None, "dataquery": node("__gt__", CLOSE, value(100))}
    params.update(change)
    return json.dumps([{"task_type": "screen", "task_params": params}])


def query(tree):
    return json.dumps([tree])


def validate(**change):
    return json.dumps(dict(leaf("Close", package=None, adjustment=True, currency=None), **change))


# (method, path, query string, body, status, words the detail must hold)
CASES = [
    # bodies nested past the bound, on every route that reads one
    *[(m, p, q, body, 400, "nests lists and objects deeper than")
      for m, p, q in [("POST", "/auth/login", ""), ("POST", "/service/query", "universename=ALL"),
                      ("POST", "/service/dataquery", "dataqueryname=q"), ("POST", "/service/execute", ""),
                      ("POST", "/validate", ""), ("POST", "/dbinfo", ""), ("PATCH", "/dbinfo/x", "")]
      for body in (DEEP, NESTED)],
    ("DELETE", "/dbinfo/x", "%5B" * 3000, None, 400, "query string nests lists and objects deeper than"),
    ("POST", "/service/query", "universename=ALL", query(deep_tree(201)), 400, "query tree deeper than 200 levels"),
    # dates with a time zone, or not dates at all
    ("POST", "/service/query", f"universename=ALL&startdate={TZ}&enddate=2023-06-01", query(CLOSE), 400,
     "query parameter 'startdate' must be a date without a time zone"),
    ("POST", "/service/query", "universename=ALL&enddate=2023-06-01T00:00:00Z", query(CLOSE), 400,
     "query parameter 'enddate' must be a date without a time zone"),
    ("POST", "/service/query", "universename=ALL&startdate=NaT", query(CLOSE), 400,
     "query parameter 'startdate' is not a date: 'NaT'"),
    ("GET", "/universe", f"universename=ALL&startdate={TZ}&enddate=2023-06-01", None, 400,
     "query parameter 'startdate' must be a date without a time zone"),
    ("GET", "/universe", "universename=ALL&enddate=nan", None, 400, "query parameter 'enddate' is not a date"),
    ("GET", "/service/jobs/list", f"startrange={TZ}&endrange=2023-06-01", None, 400,
     "query parameter 'startrange' must be a date without a time zone"),
    ("GET", "/service/jobs/list", f"endrange={TZ}", None, 400,
     "query parameter 'endrange' must be a date without a time zone"),
    ("POST", "/universe/save_index_as_universe", f"dataitemid=9001&startdate={TZ}&enddate=2023-06-01", None, 400,
     "query parameter 'startdate' must be a date without a time zone"),
    ("POST", "/service/execute", "", screen(startdate="2023-01-02T00:00:00+02:00", enddate="2023-06-01"), 400,
     "task_params member 'startdate' must be a date without a time zone"),
    ("POST", "/service/execute", "", screen(enddate=20230601), 400,
     "task_params member 'enddate' must be a date text, not a number"),
    # members of the wrong type or shape
    ("POST", "/service/execute", "", screen(frequency=["M"]), 400,
     "task_params member 'frequency' must be a text, not a list"),
    ("POST", "/service/execute", "", screen(universename=["ALL"]), 400,
     "task_params member 'universename' must be a text, not a list"),
    ("POST", "/service/execute", "", screen(newuniversename={"name": "x"}), 400,
     "task_params member 'newuniversename' must be a text, not an object"),
    ("POST", "/service/execute", "", screen(dataquery=[1]), 400,
     "task_params member 'dataquery' must be a query node (an object), not a list"),
    ("POST", "/service/execute", "", screen(dataquery=node("__gt__", CLOSE, None)), 400,
     "'__gt__' children[1] must be a query node (an object), not null"),
    ("POST", "/service/execute", "", json.dumps([{"task_type": "screen", "task_params": [1]}]), 400,
     "task_params must be an object"),
    ("POST", "/validate", "", validate(component_name=["Close"]), 400, "component_name must be a text"),
    ("POST", "/validate", "", validate(component_name={"name": "Close"}), 400, "component_name must be a text"),
    ("POST", "/validate", "", validate(component_args=[]), 422, "'Close': component_args must be an object"),
    ("POST", "/service/query", "universename=ALL", query(dict(CLOSE, component_name=7)), 400,
     "component_name must be a text"),
    ("POST", "/service/query", "universename=ALL", query(dict(CLOSE, children={})), 400,
     "'Close': children must be a list, not an object"),
    ("POST", "/service/query", "universename=ALL", query(node("absolute", dict(CLOSE, component_args=[]))), 400,
     "'Close': component_args must be an object, not a list"),
    ("POST", "/service/query", "universename=ALL", query(5), 400,
     "the query tree must be a query node (an object), not a number"),
    ("POST", "/service/query", "universename=ALL", query(node("absolute", node("__add__", CLOSE, "x"))), 400,
     "'__add__' children[1] must be a query node (an object), not a text"),
    ("POST", "/service/query", "universename=ALL", query(node("absolute", node("colour", CLOSE))), 400,
     "unknown component 'colour' in component_name"),
    ("POST", "/service/query", "universename=ALL", query(node("absolute", leaf("Colour"))), 400,
     "unknown data component 'Colour' in component_name"),
    ("POST", "/service/query", "universename=ALL", query(node("absolute", dict(CLOSE, component_name=None))), 400,
     "'absolute' children[0]: component_name must be a text, not null"),
    ("POST", "/service/dataquery", "dataqueryname=q", json.dumps([CLOSE]), 400,
     "the request body must be a query node (an object), not a list"),
    ("POST", "/validate", "", validate(component_name="Colour"), 422,
     "unknown data component 'Colour' in component_name"),
    ("POST", "/service/dataquery", "dataqueryname=q", json.dumps(dict(CLOSE, component_type=["x"])), 400,
     "unknown component_type ['x']"),
    ("POST", "/auth/login", "", json.dumps({"username": ["demo"], "password": "x"}), 422,
     "login needs 'username' and 'password' texts"),
    ("PATCH", "/dbinfo/x", "", json.dumps({"dbname": ["b"]}), 422, "record field 'dbname' must be a text"),
    ("DELETE", "/dbinfo/x", "%7B", None, 400, "query string is not JSON"),
    # integers past what the evaluation holds, at the root and below it
    ("POST", "/service/query", "universename=ALL", query(leaf("SM", attribute="GICS sector", offset=2 ** 70)), 400,
     "'SM': argument 'offset' must lie between -2147483648 and 2147483647"),
    ("POST", "/service/query", "universename=ALL", query(node("n_periods_shift", CLOSE, n=2 ** 62)), 400,
     "'n_periods_shift': argument 'n' must lie between"),
    ("POST", "/service/query", "universename=ALL", query(node("group_quantile", CLOSE, SECTOR, bins=-2 ** 40)), 400,
     "'group_quantile': argument 'bins' must lie between"),
    ("POST", "/service/execute", "", screen(dataquery=node("__gt__", leaf("SM", attribute="GICS sector",
                                                                         offset=2 ** 70), value(1))), 400,
     "'SM': argument 'offset' must lie between"),
    ("POST", "/universe/save_index_as_universe", "dataitemid=1e3", None, 400,
     "query parameter 'dataitemid' must be an integer"),
]


@pytest.mark.parametrize("method,path,query,body,status,words", CASES,
                         ids=[f"{c[0]} {c[1]} {c[5][:50]}" for c in CASES])
def test_bad_input_is_refused_with_a_detail_naming_it(client, demo, method, path, query, body, status, words):
    reply = client.open(path, method=method, query_string=query, data=body, headers=demo)
    assert (reply.status_code, set(reply.json)) == (status, {"detail"}), reply.json
    assert words in reply.json["detail"]


def test_refused_input_changes_nothing(client, demo):
    for body in (screen(newuniversename={"name": "x"}), screen(startdate="2023-01-02T00:00:00Z")):
        assert client.post("/service/execute", data=body, headers=demo).status_code == 400
    assert client.post("/service/dataquery", query_string="dataqueryname=q", data=DEEP, headers=demo).status_code == 400
    assert client.get("/service/dataquery", query_string="dataqueryname=q", headers=demo).status_code == 404
    listed = client.get("/universe/universelist", headers=demo).json
    assert "Picked" not in listed["data"]


def test_the_deepest_tree_the_evaluator_takes_still_evaluates(client, demo):
    reply = client.post("/service/query", query_string="universename=Energy Sector&startdate=2023-12-28",
                        data=query(deep_tree(200)), headers=demo)
    assert reply.status_code == 200, reply.json
