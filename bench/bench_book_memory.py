"""Peak memory of value_book on healthy books and on books whose names' curves
all fail, side by side.

    python bench/bench_book_memory.py [--trades 100000,1000000] [--names 100]
                                      [--seed 7] [--threads all]

Each case runs in a child process of its own on the generated book
(bench/book_gen.py, the measures dirty, clean, accrued, cs01, dv01).  In the
failing case every name is quoted at spreads of 50% to 100% with a recovery
of 0.16, which no recovery down to 0 bootstraps: each name's message lists
its 17 failed attempts (about 5.8 KB), and every trade of the book carries
it.  Printed per case: the child's peak resident memory (ru_maxrss, the
input DataFrame and market included), what the valuation added to it, the
wall time of value_book, the rows with an error, and the distinct error
texts the error column holds (by object identity) with their mean length.

The machine's load average is printed before and after: the machine may be
shared, and the times are only as good as the cores that were free.
"""
from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_book import MEASURES, cores  # noqa: E402

CHILD = r"""
import json, resource, sys, time, warnings
sys.path.insert(0, {bench!r})
import book_gen, nurv, procmem

warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
data = book_gen.generate({names}, {trades}, {seed})
if {failing}:
    for curve in data.curves.values():
        curve["spreads"] = [0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.0, 1.0]
        curve["recovery"] = 0.16
# Quotes, not curves: the book builds every curve (and keeps each failure).
market = nurv.Market.from_dict(data.market_json())
procmem.settle()
base = procmem.resident()
procmem.reset_peak()
start = time.perf_counter()
result = nurv.value_book(data.trades, market, measures={measures!r}, threads={threads},
                         progress=False)
wall = time.perf_counter() - start
added = procmem.peak() - base
errors = result["error"].to_numpy()
failed = [e for e in errors if e]
distinct = {{id(e): len(e) for e in failed}}
print(json.dumps({{
    "rows": len(result), "failed": len(failed), "distinct": len(distinct),
    "mean_length": sum(distinct.values()) / len(distinct) if distinct else 0,
    "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024, "added": added,
    "wall": wall}}))
"""



def run_case(trades: int, names: int, seed: int, threads: int, failing: bool) -> dict:
    code = CHILD.format(bench=str(Path(__file__).resolve().parent), names=names, trades=trades,
                        seed=seed, threads=threads, failing=failing, measures=MEASURES)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"the {'failing' if failing else 'healthy'} book of {trades} trades failed:\n"
                 f"{out.stderr}")
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--trades", default="100000,1000000",
                        help="book sizes, comma-separated")
    parser.add_argument("--names", type=int, default=100)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--threads", default="all")
    parser.add_argument("--cases", default="healthy,failing")
    opts = parser.parse_args()

    threads = cores() if opts.threads == "all" else int(opts.threads)
    import nurv
    print(f"nurv {nurv.__version__}, Python {sys.version.split()[0]}, {threads} threads, "
          f"{opts.names} names, measures {', '.join(MEASURES)}")
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"{'trades':>9} {'case':>8} {'peak GB':>8} {'added GB':>9} {'B/trade':>8} {'wall s':>7} "
          f"{'failed':>8} {'distinct':>8} {'mean len':>8}")
    peaks = {}
    for n in (int(t) for t in opts.trades.split(",")):
        for case in opts.cases.split(","):
            r = run_case(n, opts.names, opts.seed, threads, case == "failing")
            peaks[(n, case)] = r["peak"]
            print(f"{n:>9} {case:>8} {r['peak'] / 1e9:>8.2f} {r['added'] / 1e9:>9.2f} "
                  f"{r['added'] / n:>8.0f} {r['wall']:>7.2f} {r['failed']:>8} {r['distinct']:>8} "
                  f"{r['mean_length']:>8.0f}", flush=True)
        if (n, "healthy") in peaks and (n, "failing") in peaks:
            ratio = peaks[(n, "failing")] / peaks[(n, "healthy")]
            print(f"{'':>9} failing / healthy peak: {ratio:.2f}")
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
