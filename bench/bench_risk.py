"""Times the risk runs through the Python module on the euro example market.

    python bench/bench_risk.py [--runs N] [--cpp PATH-TO-bench_risk]

Prints the median wall time of cds_all_in_one (the example trade: 8 par-spread
tenors, 5 roll dates, 6 scenarios) and of cds_index_all_in_one with 125 names,
then, when the C++ benchmark binary is found (built with -DNURV_BUILD_BENCH=ON),
its breakdown: rates curve, one credit-curve bootstrap, one price.
"""
import argparse
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

import nurv

ROOT = Path(__file__).resolve().parents[1]
MARKET = json.loads((ROOT / "examples" / "market_eur.json").read_text())


def single_name_args():
    t, r, c, rep = MARKET["trade"], MARKET["rates"], MARKET["credit"], MARKET["report"]
    return [t["trade_date"], t["effective_date"], t["maturity_date"], t["value_date"],
            t["accrual_start_date"], t["recovery_rate"], t["coupon"], t["notional"],
            t["is_buy_protection"], r["swap_rates"], rep["par_spread_tenors"], r["swap_dates"],
            c["spread_rates"], [], rep["roll_tenors"], c["spread_dates"], rep["scenario_shifts"], 0]


def index_args(names=125):
    t, r, c = MARKET["trade"], MARKET["rates"], MARKET["credit"]
    base = MARKET["index"]["constituents"]
    # 125 names cycled from the example basket, each a little wider than the last.
    spreads = [[s * (1 + 0.004 * i) for s in base[i % len(base)]["spread_rates"]]
               for i in range(names)]
    recoveries = [base[i % len(base)]["recovery_rate"] for i in range(names)]
    return [t["trade_date"], t["effective_date"], t["maturity_date"], t["value_date"],
            t["accrual_start_date"], recoveries, MARKET["index"]["coupon"], t["notional"], 0,
            r["swap_rates"], [], r["swap_dates"], spreads, [], [], c["spread_dates"], [], 0]


def median_ms(f, args, runs):
    f(*args)  # warm: the calendar cache fills on the first call
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        f(*args)
        times.append((time.perf_counter() - start) * 1e3)
    return statistics.median(times), min(times), max(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--cpp", type=Path, help="the bench_risk binary (default: look in build/)")
    opts = parser.parse_args()

    print(f"nurv {nurv.__version__}, Python {sys.version.split()[0]}")
    med, lo, hi = median_ms(nurv.cds_all_in_one, single_name_args(), opts.runs)
    print(f"cds_all_in_one (example market)      median {med:8.3f} ms"
          f"   min {lo:8.3f}   max {hi:8.3f}   ({opts.runs} runs)")
    index_runs = max(5, opts.runs // 20)
    med, lo, hi = median_ms(nurv.cds_index_all_in_one, index_args(), index_runs)
    print(f"cds_index_all_in_one (125 names)     median {med:8.3f} ms"
          f"   min {lo:8.3f}   max {hi:8.3f}   ({index_runs} runs)")

    binary = opts.cpp or next((p for p in sorted(ROOT.glob("build*/**/bench_risk"))
                               if p.is_file()), None)
    if binary is None:
        print("\n(no C++ bench_risk binary found: configure with -DNURV_BUILD_BENCH=ON for the "
              "breakdown)")
        return
    print(f"\nBreakdown ({binary}):")
    out = subprocess.run([str(binary), "--benchmark_format=json"], capture_output=True,
                         text=True, check=True).stdout
    for b in json.loads(out)["benchmarks"]:
        print(f"  {b['name']:<28}{b['real_time']:12.3f} {b['time_unit']}")


if __name__ == "__main__":
    main()
