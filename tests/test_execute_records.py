"""Login and database records: requests on the wire, results, and record names that cannot escape their
address."""
import hashlib
import json
import os
import sys
import urllib.parse

import pandas as pd
import pytest
import responses

import vemto._core.execute as execute

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIELDS = ["dbname", "host", "port", "db", "dbusername", "dbpassword", "dialect", "vendor", "priority"]
RECORD = ["db1", "db.example", "5432", "prices", "reader", "s3cret", "postgresql", "pg", 2]


def digest(password):
    return hashlib.sha512(password.encode()).hexdigest()


# --- login -------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("password", ["pw", "pässwörd", ""])
def test_login_posts_the_name_and_the_password_digest_and_stores_the_token(password, token_home, wire, capsys):
    wire.reply("POST", "/auth/login", json={"access_token": "new-token", "token_type": "bearer"})
    assert execute.login("alice", password) == "Login success! Welcome alice"
    (call,) = wire.calls
    assert (call.method, call.path, call.raw_query) == ("POST", "/auth/login", "")
    assert call.body == json.dumps({"username": "alice", "password": digest(password)})
    assert len(json.loads(call.body)["password"]) == 128
    assert "Authorization" not in call.headers  # even with a token file present
    assert call.headers["Content-Type"] == "application/json; charset=utf-8"
    assert (token_home / "k7t2" / "token.txt").read_text() == "new-token"
    assert capsys.readouterr().out == ""


def test_a_refused_login_returns_the_detail_and_keeps_the_token(token_home, wire):
    token = (token_home / "k7t2" / "token.txt").read_text()
    wire.reply("POST", "/auth/login", json={"detail": "Incorrect username or password"}, status=401)
    assert execute.login("alice", "wrong") == "Incorrect username or password"
    assert (token_home / "k7t2" / "token.txt").read_text() == token


@pytest.mark.parametrize(
    "args, error, text",
    [
        ((5, "pw"), TypeError, "Type of username is <class 'int'> and not <class 'str'>"),
        (("alice", None), AttributeError, "'NoneType' object has no attribute 'encode'"),
    ],
)
def test_login_refuses_bad_arguments_before_any_request(args, error, text, token_home, wire):
    with pytest.raises(error) as info:
        execute.login(*args)
    assert str(info.value) == text
    assert wire.calls == []


def test_an_accepted_login_without_a_token_folder_fails_after_the_reply(no_token_home, wire):
    wire.reply("POST", "/auth/login", json={"access_token": "new-token"})
    with pytest.raises(FileNotFoundError):
        execute.login("alice", "pw")
    assert len(wire.calls) == 1


# --- records -----------------------------------------------------------------------------------------------

def quoted(name):
    return urllib.parse.quote(name, safe="")


@pytest.mark.parametrize(
    "op, args, method, path, query, body",
    [
        ("get_dbinfo", ("db1",), "GET", "/dbinfo/db1", "", None),
        ("delete_dbinfo", ("db1",), "DELETE", "/dbinfo/db1", quoted('{"dbname": "db1"}'), None),
        ("create_dbinfo", RECORD, "POST", "/dbinfo", "", json.dumps(dict(zip(FIELDS, RECORD)))),
        ("update_dbinfo", (), "PATCH", "/dbinfo/None", "", json.dumps(dict.fromkeys(FIELDS))),
        ("update_dbinfo", RECORD, "PATCH", "/dbinfo/db1", "", json.dumps(dict(zip(FIELDS, RECORD)))),
    ],
)
def test_record_requests_on_the_wire(op, args, method, path, query, body, token_home, wire):
    wire.default(json={"dtype": "dict", "data": "{}", "metadata": {}})
    getattr(execute, op)(*args)
    (call,) = wire.calls
    assert (call.method, call.path, call.raw_query, call.body) == (method, path, query, body)
    assert call.headers["Authorization"] == "Bearer " + (token_home / "k7t2" / "token.txt").read_text()


def test_update_dbinfo_sends_given_fields_and_nulls_in_field_order(token_home, wire):
    execute.update_dbinfo(dbname="db1", priority=3, host="h")
    assert list(wire.last.json().items()) == [("dbname", "db1"), ("host", "h"), *((f, None) for f in FIELDS[2:-1]),
                                              ("priority", 3)]


@pytest.mark.parametrize("record", [{"host": "h", "port": "5432", "priority": 2}, {}])
def test_get_dbinfo_gives_a_frame_of_name_and_value_rows(record, token_home, wire):
    wire.reply("GET", "/dbinfo/db1", json={"dtype": "ignored", "data": json.dumps(record)})
    frame = execute.get_dbinfo("db1")
    pd.testing.assert_frame_equal(frame, pd.DataFrame(list(record.items()), columns=["name", "value"]))
    assert list(frame.columns) == ["name", "value"]


@pytest.mark.parametrize(
    "reply, status, error",
    [
        ({"detail": "database record 'db1' not found"}, 404, SystemExit),
        ({"dtype": "dict"}, 200, KeyError),
        ({"dtype": "dict", "data": "[1, 2]"}, 200, AttributeError),
        ({"dtype": "dict", "data": "{oops"}, 200, json.JSONDecodeError),
    ],
)
def test_get_dbinfo_reply_failures(reply, status, error, token_home, wire):
    wire.reply("GET", "/dbinfo/db1", json=reply, status=status)
    with pytest.raises(error) as info:
        execute.get_dbinfo("db1")
    if error is SystemExit:
        assert info.value.code == "database record 'db1' not found"


@pytest.mark.parametrize("op", ["delete_dbinfo", "create_dbinfo", "update_dbinfo"])
@pytest.mark.parametrize(
    "envelope, result, printed",
    [
        ({"dtype": "str", "data": "Database record 'db1' deleted.", "metadata": {}}, None,
         "Database record 'db1' deleted.\n"),
        ({"dtype": "bool", "data": True}, True, ""),
        ({"dtype": "DataFrame", "data": json.dumps({"a": [1]}), "metadata": {}}, pd.DataFrame({"a": [1]}), ""),
    ],
)
def test_record_changes_give_the_processed_reply(op, envelope, result, printed, token_home, wire, capsys):
    wire.default(json=envelope)
    out = getattr(execute, op)(*(RECORD if op == "create_dbinfo" else ("db1",)))
    if isinstance(result, pd.DataFrame):
        pd.testing.assert_frame_equal(out, result)
    else:
        assert out == result
    assert capsys.readouterr().out == printed


@pytest.mark.parametrize("op", ["get_dbinfo", "delete_dbinfo", "update_dbinfo"])
@pytest.mark.parametrize("name", ["a/b", "../other", "x?y=1", "frag#ment", "a/../../b", "100%", "with space",
                                  "ümlaut", ".hidden", "..."])
def test_a_record_name_is_one_path_segment(op, name, token_home, wire):
    wire.default(json={"dtype": "dict", "data": "{}", "metadata": {}})
    getattr(execute, op)(name)
    call = wire.last
    assert call.path == "/dbinfo/" + quoted(name)
    assert urllib.parse.unquote(call.path) == "/dbinfo/" + name
    if op != "delete_dbinfo":
        assert call.raw_query == ""


@pytest.mark.parametrize("op", ["get_dbinfo", "delete_dbinfo", "update_dbinfo"])
@pytest.mark.parametrize("name", [".", ".."])
def test_dot_segments_are_refused_before_the_token_is_read(op, name, no_token_home, wire):
    with pytest.raises(ValueError, match=r"^dbname cannot be '\.' or '\.\.'$"):
        getattr(execute, op)(name)
    assert wire.calls == []


@pytest.mark.parametrize("name", ["db1", "a#b", "a&dbname=b", "a+b", "50%", 'quote"d', "a b", "ü/€", "None"])
def test_delete_dbinfo_query_decodes_to_the_json_text_of_the_name(name, token_home, wire):
    execute.delete_dbinfo(name)
    call = wire.last
    assert "#" not in call.raw_query and "&" not in call.raw_query and "+" not in call.raw_query
    assert urllib.parse.unquote(call.raw_query) == json.dumps({"dbname": name})


@pytest.fixture
def service(token_home):
    """The bundled data service, answering in process; logged in as the demo user."""
    sys.path.insert(0, ROOT)
    from service.inprocess import attach
    from service.store import Store, configured_users

    with responses.RequestsMock(assert_all_requests_are_fired=False) as rsps:
        from service.app import create_app

        attach(rsps, create_app(Store(users=configured_users({}))))
        assert execute.login("demo", "vemto-demo") == "Login success! Welcome demo"
        yield


@pytest.mark.parametrize("name", ["plain", "a/b", "a#b&c+d", "50% ?x=1", "../dbinfo"])
def test_records_with_awkward_names_round_trip_through_the_service(name, service, capsys):
    record = [name, *RECORD[1:]]
    assert execute.create_dbinfo(*record) is None
    frame = execute.get_dbinfo(name)
    assert dict(zip(frame["name"], frame["value"])) == dict(zip(FIELDS, record))
    assert execute.update_dbinfo(name, host="other") is None
    assert execute.get_dbinfo(name).set_index("name")["value"]["host"] == "other"
    assert execute.delete_dbinfo(name) is None
    with pytest.raises(SystemExit, match="not found"):
        execute.get_dbinfo(name)
    assert capsys.readouterr().out.splitlines() == [
        f"Database record '{name}' created.", f"Database record '{name}' updated.",
        f"Database record '{name}' deleted."]
