"""Book valuation: cost per trade, speed-up with threads, the ratio to looping
cds_all_in_one, and peak memory per trade.

    python bench/bench_book.py [--names 100] [--trades 10000] [--seed 7]
                               [--threads 1,2,4,8,all] [--runs 5]
                               [--loop-trades N] [--memory-trades 100000]

Everything runs in this one process, side by side, on the generated book
(bench/book_gen.py) with the measures dirty, clean, accrued, cs01, dv01:

- value_book at each thread count (median of --runs after a warm-up run):
  the wall time, the cost per trade and the speed-up over one thread, on a
  warm market (its base curves built by an earlier call, as intraday) and on
  a cold one (a fresh Market each run: the book builds every curve);
- the same book looped through nurv.cds_all_in_one single-threaded, as a
  user would today (dates as DD/MM/YYYY strings, every curve rebuilt per
  trade, one par-spread tenor, no scenarios), on the first --loop-trades
  trades (default: all), scaled per trade; its headline entries are checked
  to equal value_book's bit for bit;
- in a child process, the peak resident memory that value_book adds for a
  book of --memory-trades trades beyond the input DataFrame (and the market),
  per trade.

The machine's load average is printed before and after: the machine may be
shared, and the figures are only as good as the cores that were free.
"""
from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import time
import warnings
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import book_gen  # noqa: E402

import nurv  # noqa: E402

MEASURES = ("dirty", "clean", "accrued", "cs01", "dv01")


def cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def timed(f, runs):
    """Median wall and processor time of f over runs, after a warm-up call."""
    f()  # warm: the market's curves and the calendar cache fill on the first call
    walls, cpus = [], []
    for _ in range(runs):
        start, cpu = time.perf_counter(), time.process_time()
        f()
        walls.append(time.perf_counter() - start)
        cpus.append(time.process_time() - cpu)
    return statistics.median(walls), statistics.median(cpus)


def ddmmyyyy(d) -> str:
    return f"{d.day:02d}/{d.month:02d}/{d.year:04d}"


def loop_all_in_one(data, trades):
    """cds_all_in_one per trade, as a user loops today; the headline rows."""
    value_date = ddmmyyyy(data.value_date)
    effective = ddmmyyyy(data.effective_date)
    rate_dates = [ddmmyyyy(d) for d in data.rate_dates]
    quote_dates = [ddmmyyyy(d) for d in data.quote_dates]
    out = np.empty((len(trades), 5))
    for k, t in enumerate(trades.itertuples(index=False)):
        curve = data.curves[t.name]
        result = nurv.cds_all_in_one(
            value_date, effective, ddmmyyyy(t.maturity), value_date, ddmmyyyy(t.accrual_start),
            curve["recovery"], float(t.coupon_bps), float(t.notional), 1 if t.side == "buy" else 0,
            list(data.rates), ["5Y"], rate_dates, curve["spreads"], [], [], quote_dates, [], 0)
        out[k] = result[0][:5]
    return out


MEMORY_CHILD = r"""
import sys
sys.path.insert(0, {bench!r})
import book_gen, nurv, procmem

data = book_gen.generate({names}, {trades}, {seed})
market = book_gen.market(data)
nurv.value_book(data.trades.iloc[:100], market, measures={measures!r}, threads={threads}, progress=False)
procmem.settle()
base = procmem.resident()
procmem.reset_peak()
result = nurv.value_book(data.trades, market, measures={measures!r}, threads={threads}, progress=False)
print(base, procmem.peak(), len(result))
"""


def peak_memory(names, trades, seed, threads):
    code = MEMORY_CHILD.format(bench=str(Path(__file__).resolve().parent), names=names, trades=trades,
                               seed=seed, measures=MEASURES, threads=threads)
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True)
    base, peak, n = map(int, out.stdout.split())
    return base, peak, n


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--names", type=int, default=100)
    parser.add_argument("--trades", type=int, default=10_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--threads", default="1,2,4,8,all")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--loop-trades", type=int, default=None,
                        help="trades of the cds_all_in_one loop (default: the whole book)")
    parser.add_argument("--memory-trades", type=int, default=100_000)
    opts = parser.parse_args()

    # A name quoted too wide for its recovery falls back (and warns) on every cold market.
    warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
    all_cores = cores()
    counts = [all_cores if t == "all" else int(t) for t in opts.threads.split(",")]
    print(f"nurv {nurv.__version__}, Python {sys.version.split()[0]}, {all_cores} cores")
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")

    data = book_gen.generate(opts.names, opts.trades, opts.seed)
    market = book_gen.market(data)
    trades = data.trades
    n = len(trades)
    print(f"book: {n} trades on {opts.names} names, measures {', '.join(MEASURES)}")

    inputs = market.to_dict()
    # cpu x: processor time over the first row's; near 1 means the threads add
    # no work of their own, so a speed-up short of the thread count is cores
    # the machine did not have free.
    print(f"\n{'':>8} {'warm market':^45} | {'cold market':^45}")
    print(f"{'threads':>8}" + f" {'wall ms':>9} {'us/trade':>9} {'speed-up':>9} {'effic.':>7} {'cpu x':>6} |" * 2)
    first = {}
    for t in counts:
        line = f"{t:>8}"
        for kind in ("warm", "cold"):
            def run():
                m = market if kind == "warm" else nurv.Market.from_dict(inputs)
                nurv.value_book(trades, m, measures=MEASURES, threads=t, progress=False)
            wall, cpu = timed(run, opts.runs)
            first.setdefault(kind, (t, wall, cpu))
            t0, w0, c0 = first[kind]
            speed = w0 * t0 / wall if t0 != 1 else w0 / wall
            line += (f" {wall * 1e3:>9.1f} {wall / n * 1e6:>9.2f} {speed:>9.2f} {speed / t:>7.2f} "
                     f"{cpu / c0:>6.2f} |")
            if t == 1 and kind == "warm":
                single = wall
        print(line)

    book = nurv.value_book(trades, market, measures=MEASURES, threads=1, progress=False)
    m = opts.loop_trades or n
    start = time.perf_counter()
    looped = loop_all_in_one(data, trades.iloc[:m])
    loop_wall = time.perf_counter() - start
    per_loop = loop_wall / m
    same = np.array_equal(looped.view(np.int64), book[list(MEASURES)].to_numpy()[:m].view(np.int64))
    print(f"\ncds_all_in_one loop, 1 thread: {m} trades in {loop_wall:.2f} s, {per_loop * 1e6:.0f} us/trade; "
          f"headline entries equal value_book's bit for bit: {same}")
    print(f"value_book 1 thread vs the loop: {per_loop / (single / n):.1f}x faster per trade")

    mem_threads = all_cores
    base_rss, peak_rss, rows = peak_memory(opts.names, opts.memory_trades, opts.seed, mem_threads)
    extra = peak_rss - base_rss
    print(f"\npeak memory, {rows} trades, {mem_threads} threads: {extra / 1e6:.1f} MB beyond the input "
          f"DataFrame and market, {extra / rows:.0f} bytes per trade")
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
