"""P&L explained over a generated book: wall time of nurv.explain and its parts.

    python bench/bench_explain.py [--names 100] [--trades 100000] [--seed 7]
                                  [--threads N] [--runs 3]

The book and the first market are bench/book_gen.py's (value date Monday 21
December 2026); the second market is a week later with every rate 5bp up,
every spread 8% wider and every recovery 0.02 lower, crossing no coupon
date.  explain values the book on five markets (then, three steps between,
now), prices the risk it estimates with on the first (theta, dv01, cs01,
cs01_gamma, rec01, bucketed cs01) and sums per name and for the book.
Printed: the median wall time over --runs, per trade, beside one value_book
of the dirty value alone and one of the risk measures, so the share of each
part shows; and the largest gap between the steps plus cash and the total,
per unit notional.  The machine's load average is printed before and after.
"""
from __future__ import annotations

import argparse
import copy
import datetime as dt
import os
import statistics
import sys
import time
import warnings
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import book_gen  # noqa: E402


def later_market(data, nurv):
    """The generated market a week on, every part of it moved."""
    doc = copy.deepcopy(data.market_json())
    doc["value_date"] = (data.value_date + dt.timedelta(days=7)).isoformat()
    doc["rate_curve"]["rates"] = [r + 0.0005 for r in doc["rate_curve"]["rates"]]
    for c in doc["credit_curves"].values():
        c["spreads"] = [s * 1.08 for s in c["spreads"]]
        c["recovery"] = round(c["recovery"] - 0.02, 10)
    return nurv.Market.from_dict(doc)


def timed(runs, call):
    times = []
    result = None
    for _ in range(runs):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--names", type=int, default=100)
    parser.add_argument("--trades", type=int, default=100_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--threads", type=int, default=None)
    parser.add_argument("--runs", type=int, default=3)
    opts = parser.parse_args()

    import nurv
    warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
    data = book_gen.generate(opts.names, opts.trades, opts.seed)
    trades = data.trades
    print(f"load average before: {os.getloadavg()}")
    print(f"{opts.trades} trades on {opts.names} names, threads {opts.threads or 'one per core'}, "
          f"median of {opts.runs}")

    def fresh():
        # Fresh markets each run: explain builds every curve of every step.
        return nurv.Market.from_dict(data.market_json()), later_market(data, nurv)

    seconds, x = timed(opts.runs, lambda: nurv.explain(trades, *fresh(), threads=opts.threads))
    dirty, _ = timed(opts.runs, lambda: nurv.value_book(trades, fresh()[0], measures="dirty",
                                                        threads=opts.threads, progress=False))
    risk, _ = timed(opts.runs, lambda: nurv.value_book(
        trades, fresh()[0], measures=("theta", "dv01", "cs01", "cs01_gamma", "rec01", "bucketed_cs01"),
        threads=opts.threads, progress=False))
    t = x.trades
    gap = np.nanmax(np.abs(t[list(nurv.EXPLAIN_STEPS) + ["cash"]].sum(axis=1) - t["total"]) / trades["notional"])
    print(f"explain            {seconds:8.2f} s   {seconds / opts.trades * 1e6:8.1f} us a trade")
    print(f"  value_book dirty {dirty:8.2f} s   {dirty / opts.trades * 1e6:8.1f} us a trade (x5 in explain)")
    print(f"  value_book risk  {risk:8.2f} s   {risk / opts.trades * 1e6:8.1f} us a trade (x1)")
    print(f"book total {x.book['total']:,.2f}: " + ", ".join(f"{s} {x.book[s]:,.2f}" for s in x.order + ("cash",))
          + f"; estimate {x.book['estimate']:,.2f}, residual {x.book['residual']:,.2f}")
    print(f"largest |steps + cash - total| per unit notional: {gap:.3g}")
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
