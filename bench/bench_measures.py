"""Times the full risk call of one trade from Python beside one all-in-one run
on the same inputs (the euro example market: 15 rate instruments, 8 spreads,
8 par-spread tenors, 5 roll dates, 6 scenarios), and prints the ratio.

    python bench/bench_measures.py [--runs N]

"risk" is CDS.risk on prebuilt curves; "risk with curves" builds the base
rate and credit curves as well, as the all-in-one run does inside itself.
"""
import argparse
import json
import statistics
import sys
import time
from pathlib import Path

import nurv

ROOT = Path(__file__).resolve().parents[1]
MARKET = json.loads((ROOT / "examples" / "market_eur.json").read_text())


def iso(ddmmyyyy):
    d, m, y = ddmmyyyy.split("/")
    return f"{y}-{m}-{d}"


def all_in_one_args():
    t, r, c, rep = MARKET["trade"], MARKET["rates"], MARKET["credit"], MARKET["report"]
    return [t["trade_date"], t["effective_date"], t["maturity_date"], t["value_date"],
            t["accrual_start_date"], t["recovery_rate"], t["coupon"], t["notional"],
            t["is_buy_protection"], r["swap_rates"], rep["par_spread_tenors"], r["swap_dates"],
            c["spread_rates"], [], rep["roll_tenors"], c["spread_dates"], rep["scenario_shifts"], 0]


def engine_inputs():
    t, r, c, rep = MARKET["trade"], MARKET["rates"], MARKET["credit"], MARKET["report"]
    cds = nurv.CDS(iso(t["maturity_date"]), accrual_start=iso(t["accrual_start_date"]), coupon_bps=t["coupon"],
                   notional=t["notional"], side="buy" if t["is_buy_protection"] else "sell")

    def curves():
        z = nurv.RateCurve(iso(t["value_date"]), r["swap_rates"], [iso(d) for d in r["swap_dates"]])
        h = nurv.CreditCurve(z, c["spread_rates"], [iso(d) for d in c["spread_dates"]],
                             effective_date=iso(t["effective_date"]), recovery=t["recovery_rate"])
        return z, h

    request = dict(scenario_shifts=rep["scenario_shifts"], roll_tenors=rep["roll_tenors"],
                   par_tenors=rep["par_spread_tenors"])
    return cds, curves, request


def median_ms(f, runs):
    f()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        f()
        times.append((time.perf_counter() - start) * 1e3)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=50)
    opts = parser.parse_args()
    args = all_in_one_args()
    cds, curves, request = engine_inputs()
    z, h = curves()
    # The same numbers first, or the timing compares different work.
    r, run = cds.risk(z, h, **request), nurv.cds_all_in_one(*args)
    assert [r.dirty, r.clean, r.accrued, r.cs01, r.dv01] == list(run[0][:5])

    def risk_with_curves():
        zz, hh = curves()
        cds.risk(zz, hh, **request)

    base = median_ms(lambda: nurv.cds_all_in_one(*args), opts.runs)
    print(f"nurv {nurv.__version__}, Python {sys.version.split()[0]}, median of {opts.runs} runs")
    print(f"  cds_all_in_one     {base:8.3f} ms   1.00x")
    for label, f in (("risk", lambda: cds.risk(z, h, **request)), ("risk with curves", risk_with_curves),
                     ("risk, 4 threads", lambda: cds.risk(z, h, **request, threads=4))):
        t = median_ms(f, opts.runs)
        print(f"  {label:<18} {t:8.3f} ms   {t / base:.2f}x")


if __name__ == "__main__":
    main()
