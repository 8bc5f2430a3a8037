"""The service's endpoints: envelope, authentication, ownership and refusals."""
import json

import pytest
from service.store import Store, configured_users
from service_helpers import CLOSE, SECTOR, digest, leaf, login, node, read_table, value

RECORD = dict(dbname="prod db", host="db.example", port="5432", db="prices", dbusername="reader",
              dbpassword="s3cret", dialect="postgresql", vendor="pg", priority=1)


def screen_task(tree, newname="Expensive", universe="ALL", frequency="M", **dates):
    params = {"universename": universe, "startdate": dates.get("startdate"), "enddate": dates.get("enddate"),
              "frequency": frequency, "newuniversename": newname, "dataquery": tree}
    return json.dumps([{"task_type": "screen", "task_params": params}])


class TestLogin:
    def test_login_gives_distinct_bearer_tokens(self, client):
        first, second = login(client, "demo"), login(client, "demo")
        assert first != second
        assert client.get("/packagelist", headers=first).status_code == 200

    @pytest.mark.parametrize("user,password", [("demo", "wrong"), ("nobody", "vemto-demo"), ("demo", "vemto-analyst")])
    def test_refused_login_is_401_with_detail(self, client, user, password):
        reply = client.post("/auth/login", data=json.dumps({"username": user, "password": digest(password)}))
        assert reply.status_code == 401
        assert reply.json == {"detail": "Incorrect username or password"}

    def test_plain_password_instead_of_digest_is_refused(self, client):
        reply = client.post("/auth/login", data=json.dumps({"username": "demo", "password": "vemto-demo"}))
        assert reply.status_code == 401

    def test_passwords_come_from_the_environment(self, dataset):
        from service.app import create_app
        users = configured_users({"VEMTO_SERVICE_DEMO_PASSWORD": "changed"})
        client = create_app(Store(users=users), dataset).test_client()
        login(client, "demo", "changed")
        refused = client.post("/auth/login", data=json.dumps({"username": "demo", "password": digest("vemto-demo")}))
        assert refused.status_code == 401

    @pytest.mark.parametrize("body", ["not json", json.dumps(["demo"]), json.dumps({"username": "demo"})])
    def test_malformed_login_body(self, client, body):
        reply = client.post("/auth/login", data=body)
        assert reply.status_code in (400, 422) and reply.json["detail"]


@pytest.mark.parametrize("method,path", [
    ("GET", "/packagelist"), ("GET", "/dbinfo/x"), ("POST", "/service/query"), ("POST", "/validate"),
    ("GET", "/universe/universelist"), ("DELETE", "/service/dataquery"), ("GET", "/service/jobs/list"),
])
@pytest.mark.parametrize("header", [None, "Bearer not-a-token", "Basic ZGVtbzp4", "Bearer "])
def test_requests_without_a_valid_token_are_401(client, method, path, header):
    headers = {"Authorization": header} if header else {}
    reply = client.open(path, method=method, headers=headers)
    assert reply.status_code == 401
    assert reply.json["detail"]


@pytest.mark.parametrize("header,detail", [
    (None, "Not authenticated: send 'Authorization: Bearer <token>'"),
    ("Bearer ", "Not authenticated: send 'Authorization: Bearer <token>'"),
    ("Basic ZGVtbzp4", "Not authenticated: send 'Authorization: Bearer <token>'"),
    ("Bearer not-a-token", "Invalid or unknown token"),
])
def test_a_missing_token_and_an_unknown_one_are_told_apart(client, header, detail):
    headers = {"Authorization": header} if header is not None else {}
    reply = client.get("/packagelist", headers=headers)
    assert (reply.status_code, reply.json["detail"]) == (401, detail)


# (method, path, query, body, status, what the reply must show)
CASES = [
    ("GET", "/packagelist", "", None, 200, lambda t: "CIQ Premium Financials" in set(t["package"])),
    ("GET", "/dataitemlist/index", "", None, 200,
     lambda t: {"datacomponent", "dataitemdescription", "dataitemid"} <= set(t.columns)),
    ("GET", "/dataitemlist", "search=revenue&package=", None, 200,
     lambda t: len(t) > 0 and all("revenue" in (n + d).lower() for n, d in zip(t["dataitemname"], t["dataitemdescription"]))),
    ("GET", "/dataitemlist/estimate", "datacomponent=Consensus", None, 200,
     lambda t: len(t) == 3 and set(t["datacomponent"]) == {"Consensus"}),
    ("GET", "/dataitemlist/financial", "package=CIQ+Premium+Financials&datacomponent=Cash+Flow", None, 200,
     lambda t: set(t["dataitemid"]) == {3001, 3002, 3003}),
    ("GET", "/dataitemlist/market", "datacomponent=Short+Interest", None, 200, lambda t: len(t) == 3),
    ("GET", "/dataitemlist/market", "package=Nobody", None, 200, lambda t: t.empty),
    ("GET", "/indexlist", "search=dividend", None, 200, lambda t: list(t["indexname"]) == ["Vemto Dividend 10"]),
    ("GET", "/dataitemlist/bonds", "", None, 404, "unknown data item category 'bonds'"),
    ("GET", "/universe", "", None, 400, "query parameter 'universename' is required"),
    ("GET", "/universe", "universename=Nowhere", None, 404, "universe 'Nowhere' not found"),
    ("GET", "/universe", "universename=ALL&shownid=colour", None, 400, "unknown identifier kind 'colour' in shownid"),
    ("DELETE", "/universe", "universename=ALL", None, 403, "universe 'ALL' is predefined and read-only"),
    ("GET", "/service/dataquery", "dataqueryname=none", None, 404, "data query 'none' not found"),
    ("POST", "/service/dataquery", "dataqueryname=bad", json.dumps({"component_name": "x"}), 400,
     "the request body: query node lacks 'component_type'"),
    ("POST", "/service/query", "universename=ALL", json.dumps([node("foo", CLOSE)]), 400,
     "unknown component 'foo' in component_name"),
    ("POST", "/service/query", "universename=ALL", json.dumps(node("n_periods_mean", CLOSE, n=5)), 400,
     "request body must be a JSON list holding one query tree"),
    ("POST", "/service/query", "universename=ALL", json.dumps([node("n_periods_mean", CLOSE, n=1)]), 400,
     "'n_periods_mean': argument 'n' must be at least 2"),
    ("POST", "/service/query", "universename=ALL", json.dumps([node("__add__", CLOSE)]), 400,
     "'__add__' needs 2 child nodes, got 1 in children"),
    ("POST", "/service/query", "universename=ALL", json.dumps([node("__add__", CLOSE, SECTOR)]), 400,
     "'__add__' needs numeric values, but its input holds text"),
    ("POST", "/service/query", "universename=ALL", json.dumps([leaf("Close", colour="red")]), 400,
     "'Close': unknown argument 'colour' (accepted: package, adjustment, currency)"),
    ("POST", "/service/query", "universename=ALL", json.dumps([node("resample", CLOSE, frequency="H")]), 400,
     "'resample': frequency 'H' is finer than the daily data"),
    ("POST", "/service/query", "universename=ALL", json.dumps([node("cross_sectional_rank", CLOSE, rank_method="best")]),
     400, "'cross_sectional_rank': unknown rank_method 'best' (known: standard, modified, dense, ordinal, fractional)"),
    ("POST", "/service/query", "", json.dumps([CLOSE]), 400,
     "query parameter 'universename' is required for security data"),
    ("POST", "/service/query", "universename=ALL&startdate=2023-02-01&enddate=2023-01-01", json.dumps([CLOSE]), 400,
     "startdate lies after enddate"),
    ("POST", "/service/query", "universename=ALL", json.dumps([value(3)]), 400,
     "the query tree holds no data series, only a single value"),
    ("POST", "/service/query", "universename=ALL", "[{]", 400, None),
    ("POST", "/service/execute", "", screen_task(node("__add__", CLOSE, value(1))), 400,
     "screening needs a logical operation at the root, not '__add__' (task_params member 'dataquery')"),
    ("POST", "/service/execute", "", json.dumps([{"task_type": "backtest", "task_params": {}}]), 400,
     "unknown task_type 'backtest' (known: 'screen')"),
    ("GET", "/service/jobs/list", "", None, 200, lambda t: t.empty and "status" in t.columns),
]


@pytest.mark.parametrize("method,path,query,body,status,expect", CASES,
                         ids=[f"{c[0]} {c[1]}?{c[2][:30]} -> {c[4]}" for c in CASES])
def test_endpoint_cases(client, demo, method, path, query, body, status, expect):
    reply = client.open(path, method=method, query_string=query, data=body, headers=demo)
    assert reply.status_code == status, reply.json
    if status >= 400:
        assert set(reply.json) == {"detail"}
        if expect is not None:
            assert reply.json["detail"] == expect
    else:
        assert set(reply.json) == {"dtype", "data", "metadata"}
        assert isinstance(reply.json["data"], str)  # JSON text, not an object
        assert expect(read_table(reply.json))


VALID_LEAVES = [
    leaf("Close", package=None, adjustment=True, currency=None),
    leaf("Open", package="Vemto Market Data", adjustment=False, currency="EUR"),
    leaf("Market Capitalization", currency="USD", package=None),
    leaf("Volume", adjustment=False, package=None),
    leaf("Dividend", adjustment=True, currency=True, package=None),
    leaf("Exchange Rate", currency=["EUR", "JPY"], to_convert=False),
    leaf("Short Interest", dataitemid=6002, package=None),
    leaf("Balance Sheet", dataitemid=1001, periodtype="Annual", package="CIQ Premium Financials",
         preliminary=True, currency=None),
    leaf("Income Statement", dataitemid=2001, periodtype="LTM", package="CIQ Premium Financials",
         preliminary=False, currency="USD"),
    leaf("Consensus", dataitemid=5002, periodtype="Q", periodout=1, package="CIQ Estimate Consensus", currency=None),
    leaf("Surprise", dataitemid=5001, periodtype="A", periodout=0, package="CIQ Estimate Consensus", currency=None),
    leaf("SM", attribute="GICS sector", offset=0),
    leaf("Alpha Factor Library", dataitemid=7001),
    leaf("VemtoValue", data=2.5),
]
INVALID_LEAVES = [
    (leaf("Closing", package=None), "unknown data component 'Closing' in component_name"),
    (leaf("Close", adjustment="yes"), "'Close': argument 'adjustment' must be a boolean, not 'yes'"),
    (leaf("Close", currency="XYZ"),
     "'Close': unknown currency 'XYZ' in argument 'currency' (known: USD, EUR, GBP, JPY, CHF)"),
    (leaf("Close", package="CIQ Premium Financials"), "'Close': package 'CIQ Premium Financials' does not offer "
                                                      "this data (offered by: Vemto Market Data)"),
    (leaf("Exchange Rate", currency="EUR"), "'Exchange Rate': argument 'currency' must be a non-empty list of "
                                            "currency codes"),
    (leaf("Short Interest", package=None), "'Short Interest': argument 'dataitemid' is required"),
    (leaf("Short Interest", dataitemid=1001),
     "'Short Interest': unknown data item 1001 for this component in argument 'dataitemid'"),
    (leaf("Balance Sheet", dataitemid=2001, periodtype="Annual"),
     "'Balance Sheet': unknown data item 2001 for this component in argument 'dataitemid'"),
    (leaf("Consensus", dataitemid=5001, periodtype="LTM"),
     "'Consensus': periodtype 'LTM' is not offered for data item 5001 (offered: Annual, Semi-Annual, Quarterly)"),
    (leaf("Guidance", dataitemid=5001, periodtype="Q", periodout=9),
     "'Guidance': argument 'periodout' must lie between 0 and 4"),
    (leaf("SM", attribute="favourite colour"), "'SM': unknown attribute 'favourite colour' in argument 'attribute'"),
    (leaf("Alpha Factor Library", dataitemid="7001"),
     "'Alpha Factor Library': argument 'dataitemid' must be an integer, not '7001'"),
    (leaf("VemtoValue", data="three"), "'VemtoValue': argument 'data' must be a number, not 'three'"),
    (node("n_periods_mean", CLOSE, n=3), "validate takes one data leaf (component_type 'datacomponent')"),
]


class TestValidate:
    @pytest.mark.parametrize("query", VALID_LEAVES, ids=[q["component_name"] for q in VALID_LEAVES])
    def test_accepts_leaves_that_fit_the_catalogue(self, client, demo, query):
        reply = client.post("/validate", data=json.dumps(query), headers=demo)
        assert reply.status_code == 200, reply.json
        assert reply.json["dtype"] != "str"  # the client would print a message reply on every new leaf

    @pytest.mark.parametrize("query,detail", INVALID_LEAVES, ids=[d for _, d in INVALID_LEAVES])
    def test_refuses_other_leaves_with_detail(self, client, demo, query, detail):
        reply = client.post("/validate", data=json.dumps(query), headers=demo)
        assert reply.status_code == 422
        assert reply.json == {"detail": detail}

    @pytest.mark.parametrize("query", VALID_LEAVES[:-1], ids=[q["component_name"] for q in VALID_LEAVES[:-1]])
    def test_every_valid_leaf_evaluates(self, client, demo, query):
        reply = client.post("/service/query", query_string="universename=Energy Sector&startdate=2023-12-01",
                            data=json.dumps([query]), headers=demo)
        assert reply.status_code == 200, reply.json
        table = read_table(reply.json)
        assert len(table) > 0 and table["value"].notna().all()


class TestDbinfo:
    def test_create_read_update_delete(self, client, demo):
        assert client.post("/dbinfo", data=json.dumps(RECORD), headers=demo).json["dtype"] == "str"
        got = client.get("/dbinfo/prod%20db", headers=demo).json
        assert got["dtype"] == "dict" and json.loads(got["data"]) == RECORD
        patch = dict.fromkeys(RECORD) | {"host": "db2.example", "priority": 3}
        assert client.patch("/dbinfo/prod%20db", data=json.dumps(patch), headers=demo).status_code == 200
        assert json.loads(client.get("/dbinfo/prod%20db", headers=demo).json["data"]) == \
            RECORD | {"host": "db2.example", "priority": 3}
        # the client repeats the name as the percent-encoded JSON text {"dbname": name}
        query = "%7B%22dbname%22:%20%22prod%20db%22%7D"
        assert client.delete("/dbinfo/prod%20db", query_string=query, headers=demo).status_code == 200
        assert client.get("/dbinfo/prod%20db", headers=demo).status_code == 404

    def test_listing_never_shows_the_password(self, client, demo):
        client.post("/dbinfo", data=json.dumps(RECORD), headers=demo)
        reply = client.get("/dbinfo", headers=demo)
        assert "s3cret" not in reply.get_data(as_text=True)
        assert list(read_table(reply.json)["dbname"]) == ["prod db"]

    @pytest.mark.parametrize("change,status,detail", [
        ({"priority": "1"}, 422, "record field 'priority' must be an integer"),
        ({"port": 5432}, 422, "record field 'port' must be a text"),
        ({"vendor": None}, 422, "record field 'vendor' is required"),
        ({"extra": 1}, 422, "unknown record field 'extra'"),
    ])
    def test_bad_records_are_refused_and_nothing_is_stored(self, client, demo, change, status, detail):
        reply = client.post("/dbinfo", data=json.dumps(RECORD | change), headers=demo)
        assert (reply.status_code, reply.json["detail"]) == (status, detail)
        assert client.get("/dbinfo/prod%20db", headers=demo).status_code == 404

    def test_records_are_private_and_names_unique(self, client, demo, analyst):
        client.post("/dbinfo", data=json.dumps(RECORD), headers=demo)
        assert client.post("/dbinfo", data=json.dumps(RECORD), headers=demo).status_code == 409
        assert client.get("/dbinfo/prod%20db", headers=analyst).status_code == 404
        assert client.delete("/dbinfo/prod%20db", headers=analyst).status_code == 404
        mismatch = client.delete("/dbinfo/prod%20db", query_string="%7B%22dbname%22:%20%22other%22%7D", headers=demo)
        assert mismatch.status_code == 400
        assert client.get("/dbinfo/prod%20db", headers=demo).status_code == 200


class TestDataQueries:
    TREE = node("n_periods_mean", CLOSE, n=20)

    def save(self, client, headers, name="momentum", tree=None):
        return client.post("/service/dataquery", query_string={"dataqueryname": name},
                           data=json.dumps(tree or self.TREE), headers=headers)

    def test_saved_query_comes_back_as_json_text(self, client, demo):
        assert self.save(client, demo).json["dtype"] == "str"
        reply = client.get("/service/dataquery", query_string="dataqueryname=momentum", headers=demo).json
        assert json.loads(reply["data"]) == self.TREE
        assert list(json.loads(reply["data"])) == ["component_type", "component_name", "component_args", "children"]
        listed = read_table(client.get("/service/dataquery/list", headers=demo).json)
        assert list(listed["dataqueryname"]) == ["momentum"]

    def test_other_users_queries_are_invisible(self, client, demo, analyst):
        self.save(client, demo)
        for method in ("GET", "DELETE"):
            reply = client.open("/service/dataquery", method=method, query_string="dataqueryname=momentum",
                                headers=analyst)
            assert reply.status_code == 404
        assert read_table(client.get("/service/dataquery/list", headers=analyst).json).empty

    def test_read_only_share_allows_reading_only(self, client, demo, analyst):
        self.save(client, demo)
        share = client.post("/service/dataquery/share", headers=demo,
                            query_string="dataqueryname=momentum&username=analyst&writable=False")
        assert share.status_code == 200
        got = client.get("/service/dataquery", query_string="dataqueryname=momentum", headers=analyst)
        assert json.loads(got.json["data"]) == self.TREE
        shared = read_table(client.get("/service/dataquery/shared", headers=analyst).json)
        assert shared[["dataqueryname", "owner", "writable"]].values.tolist() == [["momentum", "demo", False]]
        changed = self.save(client, analyst, tree=node("n_periods_sum", CLOSE, n=5))
        assert changed.status_code == 403
        assert changed.json["detail"] == "data query 'momentum' of user 'demo' is shared with you read-only"
        assert client.delete("/service/dataquery", query_string="dataqueryname=momentum",
                             headers=analyst).status_code == 403
        kept = client.get("/service/dataquery", query_string="dataqueryname=momentum", headers=demo)
        assert json.loads(kept.json["data"]) == self.TREE

    def test_writable_share_allows_changes(self, client, demo, analyst):
        self.save(client, demo)
        client.post("/service/dataquery/share", headers=demo,
                    query_string="dataqueryname=momentum&username=analyst&writable=True")
        new_tree = node("n_periods_sum", CLOSE, n=5)
        assert self.save(client, analyst, tree=new_tree).status_code == 200
        got = client.get("/service/dataquery", query_string="dataqueryname=momentum", headers=demo)
        assert json.loads(got.json["data"]) == new_tree
        # sharing further stays with the owner
        reshare = client.post("/service/dataquery/share", headers=analyst,
                              query_string="dataqueryname=momentum&username=demo&writable=True")
        assert reshare.status_code == 403

    @pytest.mark.parametrize("query,status", [
        ("dataqueryname=momentum&username=ghost&writable=False", 404),
        ("dataqueryname=momentum&username=demo&writable=False", 400),
        ("dataqueryname=momentum&username=analyst&writable=maybe", 400),
        ("dataqueryname=absent&username=analyst&writable=False", 404),
    ])
    def test_share_refusals(self, client, demo, query, status):
        self.save(client, demo)
        reply = client.post("/service/dataquery/share", query_string=query, headers=demo)
        assert reply.status_code == status and reply.json["detail"]


class TestUniverses:
    def test_predefined_universes_are_listed_read_only(self, client, demo):
        listed = read_table(client.get("/universe/universelist", headers=demo).json)
        assert {"ALL", "Tech Sector", "Financials Sector", "Health Care Sector", "Energy Sector",
                "Consumer Sector"} <= set(listed["universename"])
        assert not listed["writable"].any()

    def test_get_universe_shows_requested_identifiers(self, client, demo, dataset):
        reply = client.get("/universe", headers=demo,
                           query_string="universename=Energy Sector&startdate=2022-01-03&shownid=ticker&shownid=ISIN")
        table = read_table(reply.json)
        assert list(table.columns) == ["ticker", "ISIN", "startdate", "enddate"]
        energy = dataset.securities[dataset.securities["GICS sector"] == "Energy"]
        assert sorted(table["ISIN"]) == sorted(energy["ISIN"])
        assert set(table["startdate"].astype(str)) == {"2022-01-03"}

    def test_share_combine_and_delete(self, client, demo, analyst):
        combined = client.post("/universe/combine", headers=demo,
                               query_string="universenames=Tech Sector&universenames=Energy Sector&newuniversename=Mix")
        assert combined.status_code == 200
        ids = read_table(client.get("/universe", query_string="universename=Mix", headers=demo).json)
        assert len(ids) == 16
        assert client.get("/universe", query_string="universename=Mix", headers=analyst).status_code == 404
        client.post("/universe/share", query_string="universename=Mix&username=analyst&writable=False", headers=demo)
        assert client.get("/universe", query_string="universename=Mix", headers=analyst).status_code == 200
        shared = read_table(client.get("/universe/universelist_shared", headers=analyst).json)
        assert list(shared["universename"]) == ["Mix"]
        assert client.delete("/universe", query_string="universename=Mix", headers=analyst).status_code == 403
        overwrite = client.post("/universe/combine", headers=analyst,
                                query_string="universenames=ALL&newuniversename=Mix")
        assert overwrite.status_code == 403
        assert client.delete("/universe", query_string="universename=Mix", headers=demo).status_code == 200
        assert client.get("/universe", query_string="universename=Mix", headers=analyst).status_code == 404

    def test_share_universe_needs_writable(self, client, demo):
        client.post("/universe/combine", query_string="universenames=ALL&newuniversename=Mine", headers=demo)
        reply = client.post("/universe/share", query_string="universename=Mine&username=analyst", headers=demo)
        assert reply.status_code == 400
        assert reply.json["detail"] == "query parameter 'writable' is required"

    def test_save_index_as_universe_keeps_the_rebalancing_history(self, client, demo, dataset):
        reply = client.post("/universe/save_index_as_universe", headers=demo,
                            query_string="dataitemid=9001&startdate=2022-01-01&enddate=2022-12-31&universename=Large")
        assert reply.status_code == 200
        table = read_table(client.get("/universe", query_string="universename=Large&enddate=2022-06-30",
                                      headers=demo).json)
        day = "2022-06-15"
        on_day = table[(table["startdate"].astype(str) <= day) & (table["enddate"].astype(str) >= day)]
        top = dataset.market_cap("USD").loc["2022-03-31"].nlargest(20).index  # last rebalancing before
        assert sorted(on_day["securityid"]) == sorted(top)

    @pytest.mark.parametrize("query,status", [("dataitemid=5", 404), ("dataitemid=abc", 400),
                                              ("dataitemid=9001&startdate=2030-01-01", 400)])
    def test_save_index_refusals(self, client, demo, query, status):
        reply = client.post("/universe/save_index_as_universe", query_string=query, headers=demo)
        assert reply.status_code == status and reply.json["detail"]


class TestScreenAndJobs:
    def test_screen_saves_universe_and_records_a_job(self, client, demo, analyst, dataset):
        tree = node("__gt__", CLOSE, value(150))
        reply = client.post("/service/execute", data=screen_task(tree, startdate="2023-01-01"), headers=demo)
        assert reply.status_code == 200 and reply.json["dtype"] == "str"
        last = dataset.dates[-1]
        expected = dataset.prices["Close"].loc[last]
        members = read_table(client.get("/universe", headers=demo,
                                        query_string=f"universename=Expensive&startdate={last:%Y-%m-%d}").json)
        assert sorted(members["securityid"]) == sorted(expected[expected > 150].index)
        jobs = read_table(client.get("/service/jobs/list", headers=demo).json)
        assert jobs[["tasktype", "status", "newuniversename"]].values.tolist() == [["screen", "completed", "Expensive"]]
        assert read_table(client.get("/service/jobs/list", headers=analyst).json).empty

    def test_failed_screen_is_a_failed_job(self, client, demo):
        reply = client.post("/service/execute", data=screen_task(node("__gt__", CLOSE, SECTOR)), headers=demo)
        assert reply.status_code == 400
        assert client.get("/universe", query_string="universename=Expensive", headers=demo).status_code == 404
        jobs = read_table(client.get("/service/jobs/list", query_string="jobstatus=failed", headers=demo).json)
        assert len(jobs) == 1 and jobs["detail"][0] == reply.json["detail"]

    @pytest.mark.parametrize("query,count", [
        ("", 2), ("jobstatus=completed", 1), ("jobstatus=failed&taskquerytype=screen", 1),
        ("taskquerytype=backtest", 0), ("startrange=2000-01-01&endrange=2199-12-31", 2),
        ("endrange=2000-01-01", 0),
    ])
    def test_job_filters(self, client, demo, query, count):
        client.post("/service/execute", data=screen_task(node("__gt__", CLOSE, value(150))), headers=demo)
        client.post("/service/execute", data=screen_task(node("__lt__", CLOSE, SECTOR)), headers=demo)
        jobs = read_table(client.get("/service/jobs/list", query_string=query, headers=demo).json)
        assert len(jobs) == count

    @pytest.mark.parametrize("query,count", [
        ("endrange=2023-06-01", 1), ("endrange=2023-05-31", 0), ("startrange=2023-06-01&endrange=2023-06-01", 1),
        ("startrange=2023-06-02", 0), ("endrange=2023-06-01T15:30:00", 0), ("endrange=2023-06-01T15:30:01", 1),
    ])
    def test_a_date_alone_as_endrange_covers_its_whole_day(self, client, demo, monkeypatch, query, count):
        import datetime as dt
        import service.jobs
        submitted = dt.datetime(2023, 6, 1, 15, 30, tzinfo=dt.timezone.utc)
        monkeypatch.setattr(service.jobs, "now", lambda: submitted)
        client.post("/service/execute", data=screen_task(node("__gt__", CLOSE, value(150))), headers=demo)
        jobs = read_table(client.get("/service/jobs/list", query_string=query, headers=demo).json)
        assert len(jobs) == count

    def test_screen_into_a_predefined_universe_is_refused(self, client, demo):
        reply = client.post("/service/execute", headers=demo,
                            data=screen_task(node("__gt__", CLOSE, value(1)), newname="Tech Sector"))
        assert reply.status_code == 403
        members = read_table(client.get("/universe", query_string="universename=Tech Sector", headers=demo).json)
        assert len(members) == 8


def test_unknown_paths_and_verbs_answer_json_detail(client, demo):
    assert client.get("/nowhere", headers=demo).json["detail"]
    reply = client.put("/packagelist", headers=demo)
    assert reply.status_code == 405 and reply.json["detail"]
