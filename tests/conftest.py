"""Shared fixtures: the intercepted wire and a working directory with a token."""
import json
import re
import os
import sys
import urllib.parse
from dataclasses import dataclass, field

import pytest
import responses

BASE = "https://localhost:443"
TOKEN = "test-token-0123456789"


@dataclass
class Call:
    method: str
    path: str                 # path after the base address, percent-encoding kept
    query: list               # [(key, value)] in wire order, decoded
    raw_query: str            # the query string exactly as sent
    body: object              # request body as text (None when there is none)
    headers: dict = field(default_factory=dict)

    def json(self):
        return json.loads(self.body)


class Wire:
    """Intercepts every request that requests sends and answers it.

    Replies are looked up by (method, path); a request without a canned reply
    gets a plain success envelope whose data is null."""

    def __init__(self, rsps):
        self.calls = []
        self._replies = {}
        self._default = (200, json.dumps({"dtype": "NoneType", "data": None, "metadata": {}}))
        self._rsps = rsps
        for verb in ("GET", "POST", "PATCH", "DELETE", "PUT"):
            rsps.add_callback(verb, re.compile(r".*"), callback=self._answer)

    def reply(self, method, path, json=None, status=200, body=None):
        """Cans the reply to METHOD path; `body` (text) overrides `json`."""
        if body is None:
            body = __import__("json").dumps(json)
        self._replies[(method.upper(), path)] = (status, body)

    def default(self, json=None, status=200, body=None):
        """Cans the reply to every request that has no reply of its own."""
        if body is None:
            body = __import__("json").dumps(json)
        self._default = (status, body)

    def table(self, method, path, frame_dict, datecolumns=None, dtype="DataFrame", status=200):
        """Cans a table reply built from a column-oriented dict."""
        metadata = {} if datecolumns is None else {"datecolumns": datecolumns}
        self.reply(method, path, {"dtype": dtype, "data": json.dumps(frame_dict), "metadata": metadata}, status)

    def _answer(self, request):
        url = urllib.parse.urlsplit(request.url)
        base_path = urllib.parse.urlsplit(BASE).path
        path = url.path[len(base_path):] if url.path.startswith(base_path) else url.path
        body = request.body
        if isinstance(body, bytes):
            body = body.decode("utf-8")
        call = Call(
            method=request.method,
            path=path,
            query=urllib.parse.parse_qsl(url.query, keep_blank_values=True),
            raw_query=url.query,
            body=body,
            headers=dict(request.headers),
        )
        self.calls.append(call)
        status, text = self._replies.get((request.method, path), self._default)
        return status, {"Content-Type": "application/json"}, text

    def forget(self):
        """Drops the recorded calls (ours and the mock library's)."""
        self.calls.clear()
        self._rsps.calls.reset()

    @property
    def last(self):
        return self.calls[-1]

    def paths(self):
        return [(c.method, c.path) for c in self.calls]


@pytest.fixture
def wire():
    with responses.RequestsMock(assert_all_requests_are_fired=False) as rsps:
        yield Wire(rsps)


@pytest.fixture
def restore_sys_path():
    saved = list(sys.path)
    yield
    sys.path[:] = saved


@pytest.fixture
def token_home(tmp_path, monkeypatch, restore_sys_path):
    """A working directory holding the token folder "k7t2" with a token file."""
    folder = tmp_path / "k7t2"
    folder.mkdir()
    (folder / "token.txt").write_text(TOKEN)
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def empty_token_home(tmp_path, monkeypatch, restore_sys_path):
    """A working directory holding the token folder but no token file."""
    (tmp_path / "k7t2").mkdir()
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def no_token_home(tmp_path, monkeypatch, restore_sys_path):
    """A working directory without any token folder."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture(scope="session")
def probe():
    """The runtime's test harness (built beside the extension by CMake)."""
    folder = os.environ.get("PYRT_PROBE_DIR")
    if not folder:
        pytest.skip("PYRT_PROBE_DIR names no runtime test harness")
    sys.path.insert(0, folder)
    try:
        import pyrt_probe
    finally:
        sys.path.remove(folder)
    return pyrt_probe
