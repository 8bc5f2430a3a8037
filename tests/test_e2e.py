"""End to end: the real data service process over TLS on https://localhost:443,
and the unmodified package in interpreters of its own, the way a user runs them.

The package's base address is fixed, so the service needs port 443: as root
that always works; otherwise the tests are skipped when the port is refused.
"""
import json
import os
import secrets
import subprocess
import sys
import time
import types

import pandas as pd
import pytest

import vemto

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)

from service.data import get_dataset  # noqa: E402

pytestmark = pytest.mark.e2e

READY = "vemto data service listening on https://localhost:443"
START_LIMIT = 60   # seconds for one start of the service
BUSY_LIMIT = 120   # seconds to wait for port 443 when another program holds it
SESSION_LIMIT = 300

# One user's session, run by the package in its own interpreter from a working
# directory that holds the token folder; what it saw goes to report.json there.
SESSION = r'''
import contextlib, io, json, os, sys
import vemto
from vemto import market, securitymaster

user = sys.argv[1]
report = {"login": vemto.login(user, os.environ["E2E_PASSWORD"])}


def printed(call):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        call()
    return out.getvalue()


def rows(frame):
    return frame.assign(date=frame["date"].map(str)).values.tolist()


if user == "demo":
    close = market.close(currency="USD")
    factor = (close.n_periods_mean(20) / close).group_percentile(securitymaster.attribute("GICS sector"))
    report["tree"] = printed(factor.query)
    frame = factor.get_data("ALL", "2023-10-02", "2023-12-29", shownid=["ticker"])
    report["columns"] = list(frame.columns)
    report["date_types"] = sorted({type(d).__name__ for d in frame["date"]})
    report["rows"] = rows(frame)
    report["screen"] = printed(lambda: (factor > 0.8).screen("ALL", "M", "Sector Leaders", startdate="2023-10-02",
                                                             enddate="2023-12-29"))
    members = vemto.get_universe("Sector Leaders", "2023-12-29", "2023-12-29", shownid=["ticker"])
    report["members"] = sorted(members["ticker"])
    report["universes"] = vemto.list_universe()[["universename", "owner"]].values.tolist()
    report["saved"] = printed(lambda: factor.save_dataquery("Sector Trend"))
    loaded = vemto.load_dataquery("Sector Trend")
    report["loaded_tree_same"] = json.dumps(loaded._query) == json.dumps(factor._query)
    report["loaded_rows"] = rows(loaded.get_data("ALL", "2023-10-02", "2023-12-29", shownid=["ticker"]))
    report["shared"] = printed(lambda: (vemto.share_dataquery("Sector Trend", "analyst"),
                                        vemto.share_universe("Sector Leaders", "analyst", False)))
else:
    report["own_queries"] = len(vemto.list_dataquery())
    report["shared_queries"] = vemto.list_dataquery_shared()[["dataqueryname", "owner", "writable"]].values.tolist()
    report["shared_universes"] = vemto.list_universe_shared()[["universename", "owner", "writable"]].values.tolist()
    loaded = vemto.load_dataquery("Sector Trend")
    frame = loaded.get_data("Sector Leaders", "2023-12-29", "2023-12-29", shownid=["ticker"])
    report["rows_in_shared_universe"] = rows(frame)
    for name, call in {"overwrite": lambda: vemto.save_dataquery(loaded, "Sector Trend"),
                       "screen into": lambda: (loaded > 0.5).screen("ALL", "M", "Sector Leaders",
                                                                        "2023-12-01", "2023-12-29")}.items():
        try:
            call()
        except SystemExit as exc:
            report[name] = exc.code

with open("report.json", "w") as fh:
    json.dump(report, fh)
'''


def read(path):
    return path.read_text() if path.exists() else ""


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)


def start_service(state, env):
    """Starts the service; returns the process once it is ready, or None and its log when it ended."""
    out, err = state / "stdout.log", state / "stderr.log"
    with open(out, "w") as stdout, open(err, "w") as stderr:
        proc = subprocess.Popen(["/usr/bin/python3", "-m", "service", "--state", str(state), "--port", "443"],
                                cwd=ROOT, env=env, stdout=stdout, stderr=stderr)
    deadline = time.monotonic() + START_LIMIT
    while time.monotonic() < deadline:
        if READY in read(out):
            return proc, ""
        if proc.poll() is not None:
            return None, read(err)
        time.sleep(0.1)
    stop(proc)
    return None, f"no ready line within {START_LIMIT} s\n" + read(err)


@pytest.fixture(scope="module")
def service(tmp_path_factory):
    state = tmp_path_factory.mktemp("service-state")
    passwords = {"demo": secrets.token_hex(8), "analyst": secrets.token_hex(8)}
    # the service is not what is under test: keep a sanitizer preload of the test run away from it
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    env.update(VEMTO_SERVICE_DEMO_PASSWORD=passwords["demo"], VEMTO_SERVICE_ANALYST_PASSWORD=passwords["analyst"])
    busy_until = time.monotonic() + BUSY_LIMIT
    while True:
        proc, log = start_service(state, env)
        if proc is not None:
            break
        if "cannot listen" in log and os.geteuid() != 0:
            pytest.skip("the data service needs port 443, which this user may not bind "
                        "(run as root or grant CAP_NET_BIND_SERVICE): " + log.strip().splitlines()[0])
        if "Another program uses this port" in log and time.monotonic() < busy_until:
            time.sleep(2)  # another data service, e.g. a demo run, may still be stopping
            continue
        pytest.fail("the data service did not start:\n" + log)
    try:
        yield types.SimpleNamespace(ca=str(state / "ca.pem"), passwords=passwords, state=state)
    finally:
        stop(proc)


def client_env(**extra):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(vemto.__file__), NO_PROXY="localhost,127.0.0.1",
               no_proxy="localhost,127.0.0.1")
    env.update(extra)
    return env


def run_session(service, tmp_path, user):
    """Runs SESSION as `user` in a working directory of its own; returns its report and the folder."""
    script = tmp_path / "session.py"
    script.write_text(SESSION)
    work = tmp_path / user
    (work / "k7t2").mkdir(parents=True)
    done = subprocess.run([sys.executable, str(script), user], cwd=work, capture_output=True, text=True,
                          timeout=SESSION_LIMIT,
                          env=client_env(REQUESTS_CA_BUNDLE=service.ca, E2E_PASSWORD=service.passwords[user]))
    assert done.returncode == 0, done.stdout + done.stderr
    return json.loads((work / "report.json").read_text()), work


def expected_factor(day, tickers=None):
    """The demo factor on `day` over the universe of `tickers` (all when None), computed by pandas
    from the service's data: ticker -> value."""
    ds = get_dataset()
    usd = ds.prices["Close"] * ds.fx_to("USD")
    trend = (usd.rolling(20).mean() / usd).loc[day].set_axis(ds.securities["ticker"])
    sector = ds.sm_panel("GICS sector").loc[day].set_axis(ds.securities["ticker"])
    if tickers is not None:
        trend, sector = trend[tickers], sector[tickers]
    return trend.groupby(sector).rank(method="min", pct=True).to_dict()


TREE = """\
 ==== group_percentile
\t parameters: {
\t\t rank_method : RankType.STANDARD
\t\t }
\t ==== __truediv__
\t\t parameters: {}
\t\t ==== n_periods_mean
\t\t\t parameters: {
\t\t\t\t n : 20
\t\t\t\t }
\t\t\t ==== MarketDataComponentType.CLOSE
\t\t\t\t parameters: {
\t\t\t\t\t package : None
\t\t\t\t\t adjustment : True
\t\t\t\t\t currency : USD
\t\t\t\t\t }
\t\t ==== MarketDataComponentType.CLOSE
\t\t\t parameters: {
\t\t\t\t package : None
\t\t\t\t adjustment : True
\t\t\t\t currency : USD
\t\t\t\t }
\t ==== OtherDataComponentType.SM
\t\t parameters: {
\t\t\t attribute : GICS sector
\t\t\t offset : 0
\t\t\t }
"""


def test_two_users_work_with_the_service_over_tls(service, tmp_path):
    demo, work = run_session(service, tmp_path, "demo")
    assert demo["login"] == "Login success! Welcome demo"
    token = (work / "k7t2" / "token.txt").read_text()
    assert token and token.strip() == token

    assert demo["tree"] == TREE
    assert demo["columns"] == ["date", "ticker", "value"] and demo["date_types"] == ["date"]
    got = pd.DataFrame(demo["rows"], columns=demo["columns"])
    assert (got["date"].min(), got["date"].max()) == ("2023-10-02", "2023-12-29")
    for day in ("2023-10-02", "2023-11-15", "2023-12-29"):
        shown = got[got["date"] == day]
        want = expected_factor(day)
        assert dict(zip(shown["ticker"], shown["value"])) == pytest.approx(want, rel=1e-12), day

    leaders = sorted(t for t, v in expected_factor("2023-12-29").items() if v > 0.8)
    assert f"saved universe 'Sector Leaders': {len(leaders)} securities on 2023-12-29" in demo["screen"]
    assert demo["members"] == leaders
    assert ["Sector Leaders", "demo"] in demo["universes"] and ["ALL", "system"] in demo["universes"]
    assert demo["saved"] == "Data query 'Sector Trend' saved.\n"
    assert demo["loaded_tree_same"] and demo["loaded_rows"] == demo["rows"]
    assert demo["shared"].splitlines() == ["Data query 'Sector Trend' shared with 'analyst' (read-only).",
                                           "Universe 'Sector Leaders' shared with 'analyst' (read-only)."]

    analyst, _ = run_session(service, tmp_path, "analyst")
    assert analyst["login"] == "Login success! Welcome analyst"
    assert analyst["own_queries"] == 0
    assert analyst["shared_queries"] == [["Sector Trend", "demo", False]]
    assert analyst["shared_universes"] == [["Sector Leaders", "demo", False]]
    # within the shared universe, the sectors' percentiles count its members only
    shown = pd.DataFrame(analyst["rows_in_shared_universe"], columns=demo["columns"])
    assert sorted(shown["ticker"]) == leaders
    assert dict(zip(shown["ticker"], shown["value"])) == pytest.approx(expected_factor("2023-12-29", leaders))
    assert analyst["overwrite"] == "data query 'Sector Trend' of user 'demo' is shared with you read-only"
    assert analyst["screen into"] == "universe 'Sector Leaders' of user 'demo' is shared with you read-only"


def test_the_package_refuses_the_service_without_its_ca(service, tmp_path):
    (tmp_path / "k7t2").mkdir()
    env = client_env(E2E_PASSWORD=service.passwords["demo"])
    for name in ("REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"):
        env.pop(name, None)
    done = subprocess.run([sys.executable, "-c", "import os, vemto; vemto.login('demo', os.environ['E2E_PASSWORD'])"],
                          cwd=tmp_path, capture_output=True, text=True, timeout=SESSION_LIMIT, env=env)
    assert done.returncode != 0 and "SSLError" in done.stderr and "CERTIFICATE_VERIFY_FAILED" in done.stderr
    assert not (tmp_path / "k7t2" / "token.txt").exists()
