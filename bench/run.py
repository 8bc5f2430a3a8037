"""./dev bench: every figure as a ratio against a baseline measured in the same run."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from common import fmt_time  # noqa: E402

SUITES = ["bench_reply", "bench_nodes", "bench_validator", "bench_import"]


def main(argv):
    wanted = argv or SUITES
    rows = []
    for name in wanted:
        module = __import__(name)
        print("running", name, "...", file=sys.stderr, flush=True)
        rows.extend(module.figures())
    width = max(len(r.figure) for r in rows)
    head = "{:<{w}}  {:>10}  {:>10}  {:>8}  {:<22} {}".format("figure", "baseline", "vemto", "ratio", "target", "",
                                                               w=width)
    print(head)
    print("-" * len(head))
    for r in rows:
        print("{:<{w}}  {:>10}  {:>10}  {:>8.3f}  {:<22} {}".format(
            r.figure, fmt_time(r.baseline), fmt_time(r.ours), r.ratio, r.target, "ok" if r.met else "MISSED",
            w=width))
    print_shortcuts()
    return 0 if all(r.met for r in rows) else 1


def print_shortcuts():
    """How often each shortcut fired and declined in this run, from the tree loader's counters."""
    import vemto

    counts = vemto.__loader__.shortcut_counts()
    print()
    if not counts:
        print("shortcuts: none built in (PYRT_SHORTCUTS=OFF)")
        return
    width = max(len(name) for name in counts)
    print("{:<{w}}  {:>14}  {:>14}".format("shortcut", "fired", "declined", w=width))
    print("-" * (width + 32))
    for name in sorted(counts):
        fired, declined = counts[name]
        print("{:<{w}}  {:>14,}  {:>14,}".format(name, fired, declined, w=width))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
