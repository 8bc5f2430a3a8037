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
    return 0 if all(r.met for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
