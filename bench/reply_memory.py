"""One long reply in a fresh process: prints the resident memory before it, at its peak and after its
frame is dropped, in MB, and the call's time. Run by bench_reply with the body in a file; VEMTO_PLAIN_REPLIES picks the road."""
import gc
import json
import os
import sys
import time

import requests

import vemto._core.execute as execute


def response(body):
    res = requests.models.Response()
    res.status_code = 200
    res._content = body
    res.encoding = "utf-8"
    return res


def status_mb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise LookupError(field)


def resident_mb():
    return status_mb("VmRSS")


def reset_peak():
    # The peak resident size starts again from the current one (getrusage's would keep the parent's).
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def main(path):
    small = {"date": ["2023-01-02", "2023-01-03"], "v": [1.0, 2.0]}
    execute._process_return(response(json.dumps(
        {"dtype": "DataFrame", "data": json.dumps(small), "metadata": {"datecolumns": ["date"]}}).encode()))
    with open(path, "rb") as f:
        body = f.read()
    res = response(body)
    gc.collect()
    before = resident_mb()
    reset_peak()
    t0 = time.perf_counter()
    frame = execute._process_return(res)
    seconds = time.perf_counter() - t0
    peak = status_mb("VmHWM")
    rows = len(frame)
    del frame
    gc.collect()
    print(json.dumps({"before": before, "peak": peak, "kept": resident_mb(), "rows": rows, "seconds": seconds}))


if __name__ == "__main__":
    main(sys.argv[1])
