"""Time and peak memory of a CreditCurve of many quotes, and of CDS.risk on it.

    python bench/bench_curve_memory.py [--quotes 1000,10000] [--risk-quotes 100,200,1000]
                                       [--risk-stopped 10000] [--timeout 120]

Each case runs in a child process of its own on the euro example's rate
curve (value date 21 December 2026): quotes ending a day apart from 30 days
after the value date, recovery 0.4.  Printed per case: the wall time of the
constructor (or of CDS.risk, on a 5Y trade, one thread, the curve built
beforehand) and the child's peak resident memory with what the case added
to it.

- CreditCurve: spreads rising from 100 bp by 0.001 bp a quote;
- risk(): spreads rising by 1.2 bp a quote, steep enough for the 1 bp bump
  of any one quote (bucketed CS01) to bootstrap on quotes a day apart;
- risk() stopped: the CreditCurve cases' spreads, stopped after --timeout
  seconds (its peak memory so far is printed): risk() rebuilds the curve
  once per quote, so on 10,000 quotes it would run for hours; on quotes this
  flat, though, the bump of one of the first hundred quotes cannot be
  bootstrapped, and risk() fails there (the measure is printed) if it gets
  that far.
"""
from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

CHILD = r"""
import datetime as dt, json, sys, time
sys.path.insert(0, {bench!r})
import nurv, procmem

value_date = dt.date(2026, 12, 21)
rates = [0.0195, 0.0198, 0.0201, 0.0208, 0.0212, 0.0215, 0.0222, 0.023, 0.0238, 0.0246, 0.0254,
         0.0261, 0.0268, 0.0274, 0.028]
tenors = ["1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"]
rate_curve = nurv.RateCurve(value_date, rates, tenors, deposits=6)
n = {quotes}
spreads = [0.01 + {slope!r} * i for i in range(n)]
ends = [value_date + dt.timedelta(days=30 + i) for i in range(n)]
failed = ""
base = procmem.resident()
procmem.reset_peak()
start = time.perf_counter()
curve = nurv.CreditCurve(rate_curve, spreads, ends, effective_date=dt.date(2026, 12, 20),
                         recovery=0.4)
wall = time.perf_counter() - start
if {risk}:
    trade = nurv.CDS(dt.date(2031, 12, 20), accrual_start=dt.date(2026, 12, 20), coupon_bps=100.0,
                     notional=1e7, side="buy")
    start = time.perf_counter()
    try:
        trade.risk(rate_curve, curve)
    except nurv.CurveBuildError as e:
        failed = str(e).split(":")[0]  # the measure whose bumped curve failed
    wall = time.perf_counter() - start
print(json.dumps({{"wall": wall, "peak": procmem.peak(), "added": procmem.peak() - base,
                  "failed": failed}}))
"""


def peak_of(pid: int) -> int:
    """The process's peak resident memory so far, in bytes."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


FLAT, STEEP = 1e-7, 1.2e-4


def run_case(quotes: int, slope: float, risk: bool, timeout: float):
    code = CHILD.format(bench=str(Path(__file__).resolve().parent), quotes=quotes, slope=slope,
                        risk=risk)
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        out, err = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        peak = peak_of(child.pid)
        child.kill()
        child.communicate()
        return {"stopped": True, "peak": peak}
    if child.returncode != 0:
        sys.exit(f"{quotes} quotes{' (risk)' if risk else ''} failed:\n{err}")
    return json.loads(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quotes", default="1000,10000")
    parser.add_argument("--risk-quotes", default="100,200,1000")
    parser.add_argument("--risk-stopped", default="10000")
    parser.add_argument("--timeout", type=float, default=120.0,
                        help="seconds a stopped risk() case runs")
    opts = parser.parse_args()

    import nurv
    print(f"nurv {nurv.__version__}, Python {sys.version.split()[0]}")
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"{'case':>12} {'quotes':>7} {'wall s':>8} {'peak MB':>9} {'added MB':>9}")
    def sizes(text):
        return [int(q) for q in text.split(",") if q]
    cases = [("CreditCurve", q, FLAT, False, None) for q in sizes(opts.quotes)]
    cases += [("risk()", q, STEEP, True, None) for q in sizes(opts.risk_quotes)]
    cases += [("risk()", q, FLAT, True, opts.timeout) for q in sizes(opts.risk_stopped)]
    for label, quotes, slope, risk, timeout in cases:
        r = run_case(quotes, slope, risk, timeout)
        if r.get("stopped"):
            print(f"{label:>12} {quotes:>7} {'>' + str(int(timeout)):>8} {r['peak'] / 1e6:>9.1f} "
                  f"{'':>9} stopped", flush=True)
            continue
        print(f"{label:>12} {quotes:>7} {r['wall']:>8.3f} {r['peak'] / 1e6:>9.1f} "
              f"{r['added'] / 1e6:>9.1f}" + (f" failed at {r['failed']}" if r["failed"] else ""),
              flush=True)
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
