"""Cost of the argument validator: a validated two-parameter call against the plain one.

Run with the built extension on the path, e.g.
    PYTHONPATH=build/<name>/out /usr/bin/python3 bench/bench_validator.py
"""
import argparse
import inspect
import statistics
import time

import pandas as pd

from vemto._utils.validate_utils import _validate_args


def plain(universename: str, startdate: str = None):
    return universename


def named_rules(frequency, startdate=None):
    return frequency


CASES = [
    # (label, callable, positional values, keyword values)
    ("plain def, 2 params", plain, ("US", "2020-01-01"), {}),
    ("validated, universe name + date", _validate_args(plain), ("US", "2020-01-01"), {}),
    ("validated, keywords", _validate_args(plain), (), {"universename": "US", "startdate": "2020-01-01"}),
    ("validated, only annotations", _validate_args(plain), ("US",), {}),
    ("validated, frequency conversion", _validate_args(named_rules), ("D",), {}),
    # What the checker spends most of its time on, for reference.
    ("  inspect.signature alone", inspect.signature, (_validate_args(plain),), {}),
    ("  pd.to_datetime alone", pd.to_datetime, ("2020-01-01",), {}),
]


def per_call(fn, args, kwargs, loops):
    start = time.perf_counter()
    for _ in range(loops):
        fn(*args, **kwargs)
    return (time.perf_counter() - start) / loops


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--loops", type=int, default=2000, help="calls per round")
    parser.add_argument("--rounds", type=int, default=15, help="rounds; the median is shown")
    opts = parser.parse_args()

    base = None
    print(f"{'case':<34} {'median us/call':>15} {'x plain':>8}")
    for label, fn, args, kwargs in CASES:
        fn(*args, **kwargs)  # warm up
        median = statistics.median(per_call(fn, args, kwargs, opts.loops) for _ in range(opts.rounds))
        base = base or median
        print(f"{label:<34} {median * 1e6:>15.3f} {median / base:>8.1f}")


if __name__ == "__main__":
    main()


def figures():
    """Rows for ./dev bench: the validator's cost, reported without a target."""
    from common import Row, per_call as median_per_call

    base = median_per_call(lambda: plain("US", "2020-01-01"))
    checked = _validate_args(plain)
    only_ann = median_per_call(lambda: checked("US"))
    with_date = median_per_call(lambda: checked("US", "2020-01-01"))
    inf = float("inf")
    return [Row("validator: 2 params, annotations", base, only_ann, "reported", inf),
            Row("validator: 2 params, with a date", base, with_date, "reported", inf)]
