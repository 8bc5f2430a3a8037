"""Import time of vemto itself, against that of pandas and requests, in one run."""
import os
import subprocess
import sys

from common import Row

RUNS = 5


def _cumulative(stderr, name):
    for line in stderr.splitlines():
        if not line.startswith("import time:"):
            continue
        parts = [p.strip() for p in line[len("import time:"):].split("|")]
        if len(parts) == 3 and parts[2].strip() == name:
            return int(parts[1]) * 1e-6
    raise RuntimeError("no import time for " + name)


def figures():
    code = "import pandas, requests; import vemto"
    ours, theirs = [], []
    for _ in range(RUNS):
        out = subprocess.run([sys.executable, "-X", "importtime", "-c", code], capture_output=True, text=True,
                             env=dict(os.environ), check=True)
        theirs.append(_cumulative(out.stderr, "pandas") + _cumulative(out.stderr, "requests"))
        ours.append(_cumulative(out.stderr, "vemto"))
    ours.sort()
    theirs.sort()
    return [Row("import vemto (own time)", theirs[RUNS // 2], ours[RUNS // 2], "<= 0.02 x pandas+requests",
                0.02)]
