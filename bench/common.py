"""Timing helpers: medians of repeated runs, reported as ratios. As timeit does, the cycle collector is
off while a run is timed: when it runs depends on everything else alive in the process."""
import gc
import statistics
import time


def _calls_for(fn, min_time):
    number = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        if time.perf_counter() - t0 >= min_time:
            return number
        number *= 2


def _run(fn, number):
    enabled = gc.isenabled()
    gc.disable()
    try:
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        return (time.perf_counter() - t0) / number
    finally:
        if enabled:
            gc.enable()


def per_call(fn, number=None, repeat=7, min_time=0.05):
    """Median seconds per call of fn() over `repeat` runs."""
    number = number or _calls_for(fn, min_time)
    gc.collect()
    return statistics.median(_run(fn, number) for _ in range(repeat))


def paired(baseline, fn, repeat=9, min_time=0.03):
    """Median seconds per call of baseline() and of fn(), run in alternation so that both see the same
    machine, and the median of the ratios of each round."""
    nb, nf = _calls_for(baseline, min_time), _calls_for(fn, min_time)
    gc.collect()
    base, ours = [], []
    for _ in range(repeat):
        base.append(_run(baseline, nb))
        ours.append(_run(fn, nf))
    return statistics.median(base), statistics.median(ours), statistics.median(o / b for o, b in zip(ours, base))


class Row:
    """One figure: our time against the baseline measured in the same run."""

    def __init__(self, figure, baseline, ours, target, limit, ratio=None):
        self.figure, self.baseline, self.ours, self.target = figure, baseline, ours, target
        if ratio is None:
            ratio = ours / baseline if baseline else float("inf")
        self.ratio = ratio
        self.met = self.ratio <= limit


def fmt_time(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return "{:.3g} {}".format(seconds / scale, unit)
    return "{:.3g} ns".format(seconds / 1e-9)
