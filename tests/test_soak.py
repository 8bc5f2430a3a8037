"""Soak runs: every family of calls repeated many thousands of times, showing
the process's resident memory flat after warm-up and the shared objects'
reference counts unchanged. Run with `./dev test -m soak`."""
import contextlib
import gc
import io
import json
import os
import sys

import pytest
import requests

import vemto
import vemto._common.config as config
import vemto._common.const as const
import vemto._core.execute as execute
from vemto._utils.validate_utils import _validate_args
from vemto._vemtocomponent.vemtocomponent import _VemtoComponent

pytestmark = pytest.mark.soak

ROUNDS = int(os.environ.get("VEMTO_SOAK_ROUNDS", "3000"))


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def leaf(name="Close"):
    return _VemtoComponent(component_type=const.VemtoComponentType.DATA_COMPONENT, component_name=name,
                           component_args={}, children=[])


def response(status, envelope):
    res = requests.models.Response()
    res.status_code = status
    res._content = (envelope if isinstance(envelope, bytes) else json.dumps(envelope).encode())
    res.encoding = "utf-8"
    res.url = config.URL_SERVICE
    return res


def expect(exc, fn, *args, **kwargs):
    try:
        fn(*args, **kwargs)
    except exc:
        return
    raise AssertionError("no {} from {}".format(exc.__name__, fn))


def build_nodes():
    a, b, g = leaf(), leaf("Open"), leaf("SM")
    nodes = [a + b, a + 3, 2 - a, a * b, a / 2, a % 3, a ** 2, a == b, a != 1, a > b, a >= 1, a < b, a <= 1,
             a & b, a | b, a ^ b, ~a, a.resample("M", 3), a.round(2), a.log(10), a.ln(), a.sqrt(),
             a.n_periods_mean(20), a.n_periods_shift(1), a.n_periods_z_score(5),
             a.cross_sectional_rank(), a.cross_sectional_quantile(5, "dense"), a.cross_sectional_mean(),
             a.group_mean(g), a.group_rank(g, "ordinal", False), a.group_quantile(g, 4),
             a.map({"x": b, "y": 3})]
    return nodes


def print_and_copy(node):
    with contextlib.redirect_stdout(io.StringIO()):
        repr(node)
        node.query()
    return node.copy()


def validator_failures():
    a = leaf()
    expect(TypeError, a.resample, 5)                        # annotation
    expect(ValueError, a.resample, "not a frequency")       # enumeration
    expect(AssertionError, vemto.get_data, a, startdate="1500-01-01")   # date range
    expect(TypeError, vemto.get_universe, "bad_name")       # universe name
    expect(Exception, a.log, 0)                             # log base
    expect(TypeError, a.n_periods_mean, 2.0)                # n type
    expect(Exception, a.n_periods_mean, 1)                  # n bound
    expect(TypeError, a.__add__, None)                      # operand
    expect(TypeError, a.__add__, "x")
    expect(Exception, a.group_mean, None)
    expect(TypeError, a.round)                              # binder


TABLE = {"dtype": "DataFrame", "data": json.dumps({"date": ["2023-01-02", "2023-01-03"], "v": [1.5, 2.5]}),
         "metadata": {"datecolumns": ["date"]}}
WIDE = {"dtype": "DataFrame", "data": json.dumps({"A": {"r1": 1, "r2": 2}, "B": {"r1": "x"}}), "metadata": {}}


def replies():
    execute._process_return(response(200, TABLE))
    execute._process_return(response(200, WIDE))
    execute._process_return(response(200, {"dtype": "list", "data": [1, 2]}))
    with contextlib.redirect_stdout(io.StringIO()):
        execute._process_return(response(200, {"dtype": "str", "data": "a message"}))
    expect(SystemExit, execute._process_return, response(404, {"detail": "no such thing"}))
    expect(ValueError, execute._process_return, response(500, b"not json"))
    expect(KeyError, execute._process_return, response(200, {"data": 1}))
    expect(KeyError, execute._process_return, response(200, {"dtype": "DataFrame", "data": "{}"}))
    expect(KeyError, execute._process_return,
           response(200, dict(TABLE, metadata={"datecolumns": ["missing"]})))


def requests_on_the_wire(wire):
    a = leaf()
    execute._authentication()
    vemto.list_universe()
    vemto.get_universe("Tech Sector", shownid=["ticker"])
    vemto.list_dataitem("close")
    vemto.share_dataquery("q", "analyst")
    vemto.get_data(a, universename="ALL", startdate="2023-01-02")
    vemto.screen(a > 1, "ALL", "M", "Top")
    wire.forget()


SHARED = lambda: [const.FrequencyType.MONTH_END, const.RankType.STANDARD, const.SMValueType.TICKER,
                  const.VemtoComponentType.FUNCTION_COMPONENT, config.HEADERS, const.FUNCTIONS["__add__"],
                  const.FUNCTIONS["__gt__"], execute.get_data, execute._process_return, execute._authentication,
                  _validate_args, _VemtoComponent]


def run_soak(body):
    for _ in range(ROUNDS // 10):   # warm-up: caches, interned names, allocator arenas
        body()
    gc.collect()
    shared = SHARED()
    counts = [sys.getrefcount(o) for o in shared]
    before = rss_bytes()
    for _ in range(ROUNDS):
        body()
    gc.collect()
    grown = rss_bytes() - before
    assert [sys.getrefcount(o) for o in shared] == counts
    # Under the sanitizer freed memory sits in quarantine, so only its own leak check applies there.
    if not os.environ.get("VEMTO_SANITIZED"):
        assert grown < 4 * 1024 * 1024, "resident memory grew by {} bytes".format(grown)


@pytest.mark.parametrize("family", [
    lambda: build_nodes(),
    lambda: [print_and_copy(n) for n in build_nodes()[:6]],
    validator_failures,
    replies,
], ids=["node building", "print and copy", "validator failures", "reply processing"])
def test_memory_and_refcounts_stay_flat(family, token_home):
    run_soak(family)


def test_requests_against_the_wire_stay_flat(wire, token_home):
    wire.table("GET", "/universe", {"securityid": ["S1"]})
    run_soak(lambda: requests_on_the_wire(wire))
