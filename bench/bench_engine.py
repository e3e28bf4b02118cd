"""The engine from Python beside its C++ cost, in one run.

    python bench/bench_engine.py [--cpp PATH-TO-bench_engine] [--repeat N]

Times, on the euro market of examples/market_eur.json: one CDS.value() on
prebuilt curves; one CreditCurve build; 8 Python threads valuing on shared
curves against one thread doing the same calls, beside the same for a
standard-library call of about the same cost that also releases the GIL
(hashlib.sha256 of 40 kB): the ceiling per-call threading reaches on this
machine, whatever the call.  With the C++ benchmark
binary (built with -DNURV_BUILD_BENCH=ON, found in build/*/bench/ or given
with --cpp) its figures are run right after and shown beside them: the
difference for value() (goal: within 2 us), the ratio for the build (goal:
within 5%).
"""
import argparse
import concurrent.futures
import hashlib
import json
import subprocess
import sys
import time
from pathlib import Path

import nurv

ROOT = Path(__file__).resolve().parents[1]
NAME = "Nordlicht Industrie AG"


# Both sides report the fastest of several batches: on a shared machine the
# minimum is the estimate of the cost least disturbed by other work.
def per_call_us(f, calls, repeat):
    """Fastest over `repeat` batches of the mean time of one call, in microseconds."""
    f()
    samples = []
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(calls):
            f()
        samples.append((time.perf_counter() - start) / calls * 1e6)
    return min(samples)


def threads_us(f, threads, calls, repeat):
    """Wall time per call with `threads` threads each making `calls` calls."""
    samples = []
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        def work(_):
            for _ in range(calls):
                f()
        list(pool.map(work, range(threads)))
        for _ in range(repeat):
            start = time.perf_counter()
            list(pool.map(work, range(threads)))
            samples.append((time.perf_counter() - start) / (threads * calls) * 1e6)
    return min(samples)


def cpp_figures(path, repeat):
    out = subprocess.run([str(path), "--benchmark_format=json", f"--benchmark_repetitions={repeat}"],
                         capture_output=True, text=True, check=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            name = b["run_name"]
            figures[name] = min(figures.get(name, float("inf")), b["real_time"] * unit)
    return figures


def find_cpp():
    found = sorted(ROOT.glob("build/*/bench/bench_engine"), key=lambda p: p.stat().st_mtime)
    return found[-1] if found else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpp", type=Path, default=None)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()

    market = nurv.Market.from_json(ROOT / "examples" / "market_eur.json")
    rates, curve = market.rates, market.credit(NAME)
    cds = nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1e7, side="buy")
    spreads, maturities = curve.spreads, curve.maturities

    def value():
        cds.value(rates, curve)

    def build():
        nurv.CreditCurve(rates, spreads, maturities, effective_date="2026-12-20", recovery=0.4)

    data = b"x" * 40_000

    def reference():
        hashlib.sha256(data)

    py_value = per_call_us(value, 2000, args.repeat)
    py_build = per_call_us(build, 200, args.repeat)
    one = threads_us(value, 1, 4000, args.repeat)
    eight = threads_us(value, 8, 4000, args.repeat)
    ref_one = threads_us(reference, 1, 4000, args.repeat)
    ref_eight = threads_us(reference, 8, 4000, args.repeat)

    cpp = args.cpp or find_cpp()
    figures = cpp_figures(cpp, args.repeat) if cpp and cpp.exists() else {}
    print(f"{'':34}{'Python':>12}{'C++':>12}")
    c_value, c_build = figures.get("BM_Value"), figures.get("BM_CreditCurveBuild")
    print(f"{'value() on prebuilt curves, us':34}{py_value:12.2f}{c_value or float('nan'):12.2f}"
          + (f"   difference {py_value - c_value:+.2f} us" if c_value else ""))
    print(f"{'credit-curve build, us':34}{py_build:12.1f}{c_build or float('nan'):12.1f}"
          + (f"   ratio {py_build / c_build:.3f}" if c_build else ""))
    print(f"{'value(), 1 thread, us per call':34}{one:12.2f}"
          f"{figures.get('BM_ValueShared/real_time/threads:1', float('nan')):12.2f}")
    print(f"{'value(), 8 threads, us per call':34}{eight:12.2f}"
          f"{figures.get('BM_ValueShared/real_time/threads:8', float('nan')):12.2f}")
    c1, c8 = figures.get("BM_ValueShared/real_time/threads:1"), figures.get("BM_ValueShared/real_time/threads:8")
    print(f"{'speed-up of 8 threads':34}{one / eight:12.2f}" + (f"{c1 / c8:12.2f}" if c1 and c8 else ""))
    print(f"{'reference call, 8 threads speed-up':34}{ref_one / ref_eight:12.2f}"
          f"   ({ref_one:.1f} us a call)")
    if not figures:
        print("(C++ figures: build with -DNURV_BUILD_BENCH=ON or pass --cpp)", file=sys.stderr)


if __name__ == "__main__":
    main()
