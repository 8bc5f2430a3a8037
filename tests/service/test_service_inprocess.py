"""requests intercepted by responses and answered by the Flask app."""
import hashlib
import json

import pytest
import requests
import responses
from service.inprocess import attach
from service_helpers import CLOSE, node, read_table

BASE = "https://localhost:443"
JSON = {"Content-Type": "application/json; charset=utf-8"}


@pytest.fixture
def served(app):
    with responses.RequestsMock(assert_all_requests_are_fired=False) as rsps:
        attach(rsps, app)
        yield rsps


def token():
    body = json.dumps({"username": "demo", "password": hashlib.sha512(b"vemto-demo").hexdigest()})
    reply = requests.post(BASE + "/auth/login", data=body, headers=JSON)
    assert reply.ok and reply.json()["token_type"] == "bearer"
    return dict(JSON, Authorization="Bearer " + reply.json()["access_token"])


def test_every_verb_reaches_the_app_with_query_and_body(served):
    headers = token()
    record = dict(dbname="a/b c", host="h", port="1", db="d", dbusername="u", dbpassword="p", dialect="x",
                  vendor="v", priority=2)
    assert requests.post(BASE + "/dbinfo", params=None, data=json.dumps(record), headers=headers).ok
    # the record name travels as one percent-encoded segment, the query as raw JSON text
    url = BASE + "/dbinfo/a%2Fb%20c"
    assert json.loads(requests.get(url, headers=headers).json()["data"]) == record
    patched = requests.patch(url, data=json.dumps(dict.fromkeys(record) | {"priority": 5}), headers=headers)
    assert patched.ok
    deleted = requests.delete(url, params=json.dumps({"dbname": "a/b c"}), headers=headers)
    assert deleted.ok, deleted.text
    assert requests.get(url, headers=headers).status_code == 404


def test_repeated_query_parameters_and_error_bodies(served):
    headers = token()
    reply = requests.post(BASE + "/service/query", headers=headers,
                          params={"universename": "Energy Sector", "startdate": "2023-12-27",
                                  "enddate": None, "shownid": ["ticker", "country"], "view": True},
                          data=json.dumps([node("n_periods_mean", CLOSE, n=5)]))
    assert reply.status_code == 200
    table = read_table(reply.json())
    assert list(table.columns) == ["date", "ticker", "country", "value"] and len(table) == 3 * 8
    refused = requests.get(BASE + "/universe", params={"universename": "Energy Sector"})
    assert refused.status_code == 401 and "detail" in refused.json()


def test_attach_without_an_app_makes_a_fresh_one():
    with responses.RequestsMock(assert_all_requests_are_fired=False) as rsps:
        app = attach(rsps)
        assert app.extensions["vemto_store"].dataqueries.objects == {}
        assert requests.get(BASE + "/packagelist", headers=token()).status_code == 200
