"""Timing helpers: medians of repeated runs, reported as ratios."""
import statistics
import time


def per_call(fn, number=None, repeat=7, min_time=0.05):
    """Median seconds per call of fn() over `repeat` runs."""
    if number is None:
        number = 1
        while True:
            t0 = time.perf_counter()
            for _ in range(number):
                fn()
            if time.perf_counter() - t0 >= min_time:
                break
            number *= 2
    runs = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        runs.append((time.perf_counter() - t0) / number)
    return statistics.median(runs)


class Row:
    """One figure: our time against the baseline measured in the same run."""

    def __init__(self, figure, baseline, ours, target, limit):
        self.figure, self.baseline, self.ours, self.target = figure, baseline, ours, target
        self.ratio = ours / baseline if baseline else float("inf")
        self.met = self.ratio <= limit


def fmt_time(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return "{:.3g} {}".format(seconds / scale, unit)
    return "{:.3g} ns".format(seconds / 1e-9)
