"""Times nurv.Book from Python: one name's new spreads against a full revaluation.

    python bench/bench_livebook.py --trades 1000000 --names 1000 --threads 4

Generates the book (bench/book_gen.py), builds a Book (default measures) and
times, as medians of a few runs: value_book on the whole book, Book.update
with one name's spreads (that name's curves and trades revalued, the frames
of the whole result built), Book.update with new rates (everything), and
Book.values() alone.  Prints the ratio of one name's update to value_book.
"""
from __future__ import annotations

import argparse
import statistics
import sys
import time
import warnings
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import book_gen  # noqa: E402
import nurv  # noqa: E402


def median_seconds(call, runs: int) -> float:
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--trades", type=int, default=1_000_000)
    parser.add_argument("--names", type=int, default=1000)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)

    data = book_gen.generate(args.names, args.trades, seed=7)
    market = book_gen.market(data)
    trades = data.trades
    full = median_seconds(lambda: nurv.value_book(trades, market, threads=args.threads, progress=False),
                          args.runs)
    book = nurv.Book(trades, market, threads=args.threads)
    name = "NAME007"
    base = list(market.credit(name).spreads)
    flip = [0]

    def one_name():
        flip[0] ^= 1
        book.update(credit={name: [s * (1.01 if flip[0] else 1.0) for s in base]})

    update = median_seconds(one_name, args.runs * 3)
    values = median_seconds(book.values, args.runs * 3)
    rates = list(market.rates.rates)
    everything = median_seconds(lambda: book.update(rates=[r + 0.0001 for r in rates]), args.runs)
    print(f"{args.trades:,} trades on {args.names:,} names, {args.threads} threads")
    print(f"value_book (full):           {full * 1e3:10.1f} ms")
    print(f"Book.update(one name):       {update * 1e3:10.1f} ms  ({full / update:,.0f}x less)")
    print(f"Book.values():               {values * 1e3:10.1f} ms")
    print(f"Book.update(rates):          {everything * 1e3:10.1f} ms")


if __name__ == "__main__":
    main()
