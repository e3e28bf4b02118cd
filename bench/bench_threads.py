"""How much sooner N Python threads finish the same risk runs than one thread.

    python bench/bench_threads.py [--runs R] [--threads 1,2,4,8] [--repeat K] [--index]

For each N, the same N x R standard cds_all_in_one runs (the example market;
--index: 125-name cds_index_all_in_one runs) are done once by one thread and
once by N threads of R runs each; the speed-up is the first wall time over the
second (the best of K alternated repeats of each).  The runs release the interpreter lock,
so the speed-up approaches N on a machine with N idle cores.  On a shared
machine it cannot exceed what the cores free at the time allow; the last
columns measure that the same way with controls that need nothing of nurv and
also run without the interpreter lock (hashlib over 1 MiB blocks).  Hashing
is one long dependency chain; the runs, like numpy's exp and log over arrays
(the second control), keep the floating-point units busy, and where cores
share those units (SMT siblings behind a VM's cores) only the second control
shows the ceiling such work has.
"""
import argparse
import hashlib
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_risk import index_args, single_name_args  # noqa: E402

import numpy as np  # noqa: E402

import nurv  # noqa: E402


def wall(threads, runs, f, args):
    """Wall time of `threads` threads each doing `runs` calls, started together."""
    barrier = threading.Barrier(threads + 1)

    def work():
        barrier.wait()
        for _ in range(runs):
            f(*args)

    pool = [threading.Thread(target=work) for _ in range(threads)]
    for t in pool:
        t.start()
    barrier.wait()
    start = time.perf_counter()
    for t in pool:
        t.join()
    return time.perf_counter() - start


BLOCK = bytes(1 << 20)


def control(_):
    """About a millisecond of hashing, done without the interpreter lock."""
    hashlib.sha256(BLOCK).digest()


GRID = np.linspace(0.5, 1.5, 1 << 15)
SCRATCH = threading.local()


def arithmetic(_):
    """About a millisecond of exp and log over a cached array, without the interpreter lock."""
    out = getattr(SCRATCH, "out", None)
    if out is None:
        out = SCRATCH.out = np.empty_like(GRID)
    for _ in range(4):
        np.log(GRID, out=out)
        np.exp(out, out=out)


def speed_up(n, runs, f, args, repeat):
    # Alternated, so that a change in the machine's load hits both alike.
    serial, parallel = float("inf"), float("inf")
    for _ in range(repeat):
        serial = min(serial, wall(1, n * runs, f, args))
        parallel = min(parallel, wall(n, runs, f, args))
    return serial, parallel


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=100, help="runs per thread (default 100)")
    parser.add_argument("--threads", default="1,2,4,8", help="thread counts (default 1,2,4,8)")
    parser.add_argument("--repeat", type=int, default=3, help="repeats, best kept (default 3)")
    parser.add_argument("--index", action="store_true", help="time the 125-name index run")
    opts = parser.parse_args()

    if opts.index:
        f, args, label = nurv.cds_index_all_in_one, index_args(), "cds_index_all_in_one (125 names)"
        runs = max(1, opts.runs // 10)
    else:
        f, args, label = nurv.cds_all_in_one, single_name_args(), "cds_all_in_one (example market)"
        runs = opts.runs
    wall(1, runs, f, args)  # warm: the calendar cache, the allocator, the clock speed

    print(f"nurv {nurv.__version__}, Python {sys.version.split()[0]}: {label}, {runs} runs per thread")
    print(f"{'threads':>7} {'one thread':>12} {'N threads':>12} {'speed-up':>9} {'hashing':>8} {'exp/log':>8}")
    for n in (int(x) for x in opts.threads.split(",")):
        serial, parallel = speed_up(n, runs, f, args, opts.repeat)
        cs, cp = speed_up(n, runs, control, [None], opts.repeat)
        ams, amp = speed_up(n, runs, arithmetic, [None], opts.repeat)
        print(f"{n:>7} {serial * 1e3:>10.1f}ms {parallel * 1e3:>10.1f}ms {serial / parallel:>8.2f}x"
              f" {cs / cp:>7.2f}x {ams / amp:>7.2f}x")


if __name__ == "__main__":
    main()
