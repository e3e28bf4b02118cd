"""nurv value: a book of trades valued on a market."""
import argparse
import sys
from pathlib import Path

import numpy as np

import nurv
from nurv import _book, _checks
from nurv.cli._args import _market_argument, _thread_count
from nurv.cli._io import _beside, _currency, _iso, _output_path, _read_trades, _section, _table, _write_frame
from nurv.cli._plotting import _figure, _plot_option, _save

MEASURES = nurv.BOOK_MEASURES
DEFAULT_MEASURES = nurv.DEFAULT_BOOK_MEASURES
# Summed by name in currency: the table's scalars in currency but the two parts of the value.
DRAWN_MEASURES = tuple(m.name for m in nurv.MEASURES if m.shape == "scalar" and m.unit.startswith("currency")
                       and m.name not in ("clean", "accrued"))


def _measure_list(text):
    """One --measures value: a measure or a comma list of them."""
    chosen = [m for m in (v.strip() for v in text.split(",")) if m]
    for m in chosen:
        if m not in MEASURES:
            raise argparse.ArgumentTypeError(
                f"unknown measure {m!r}; one of {', '.join(MEASURES)}")
    return chosen


def _cmd_value(args, files):
    measures = DEFAULT_MEASURES
    if args.measures:
        # The book's own reading of the choice: each measure once, first mention first.
        scalar, bucketed = _book._check_measures([m for chosen in args.measures for m in chosen])
        measures = scalar + bucketed
    trades = _read_trades(args.trades)
    market = nurv.Market.from_json(args.market, conventions=args.conventions)
    ids = [c for c in ("trade_id", "name") if c in trades.columns]
    table, buckets = nurv.value_book(trades, market, measures=measures, threads=args.threads,
                                     progress=False if args.no_progress else None, keep=ids)
    if not any(m in nurv.BUCKETED_MEASURES for m in measures):
        buckets = None
    _require_finite(table, [c for c in table.columns if c not in ids], buckets)
    if args.plot is not None:
        _plot_book(table, measures, _currency(market), args.plot, files)
    if args.output is not None:
        _write_frame(table, args.output, files)
        if buckets is not None:
            _write_frame(buckets, _beside(args.output, "bucketed"), files)
        return
    _table(table, sys.stdout)
    if buckets is not None:
        _section(sys.stdout, "Bucketed risk: one row per trade, measure and bumped quote "
                             "or rate instrument")
        first = [c for c in ("trade_id",) if c in buckets.columns]
        _table(buckets[first + [c for c in buckets.columns if c not in first]], sys.stdout)


def _require_finite(table, measures, buckets):
    """Refuse a figure that is not a number where no error says why: it would
    be written as a value (a trade's NaN beside its error is how a failed
    trade is shown)."""
    failed = table["error"].to_numpy(dtype=object) != ""
    for column in measures:
        if table[column].dtype.kind != "f":
            continue
        figures = table[column].to_numpy()
        bad = np.isinf(figures) | (np.isnan(figures) & ~failed)
        if bad.any():
            row = int(np.flatnonzero(bad)[0])
            raise nurv.PricingError(f"{_trade(table, row)}: {column} is {float(figures[row])!r}, "
                                    "not a finite number")
    if buckets is not None:
        figures = buckets["value"].to_numpy()
        bad = np.isinf(figures) | (np.isnan(figures) & ~buckets.index.isin(table.index[failed]))
        if bad.any():
            k = int(np.flatnonzero(bad)[0])
            row = int(np.flatnonzero(table.index == buckets.index[k])[0])
            raise nurv.PricingError(f"{_trade(table, row)}: {buckets['measure'].iloc[k]} to "
                                    f"{_iso(buckets['date'].iloc[k])} is {float(figures[k])!r}, "
                                    "not a finite number")


def _trade(frame, row):
    """How a user finds the trade of a row: its id if it has one, and its line."""
    trade_id = frame["trade_id"].iloc[row] if "trade_id" in frame.columns else None
    if trade_id is None or trade_id != trade_id:  # none, or NaN
        return f"trade in row {row + 1}"
    return f"trade {trade_id} (row {row + 1})"


def _plot_book(table, measures, currency, path, files):
    from nurv import plot
    drawn = [m for m in measures if m in DRAWN_MEASURES]
    if not drawn:
        raise ValueError(f"--plot: none of the measures is drawn by name ({', '.join(DRAWN_MEASURES)})")
    names = table["name"].nunique()
    figure = _figure(figsize=(5 * len(drawn), 1.2 + 0.3 * names), ncols=len(drawn))
    for m, ax in zip(drawn, figure.axes):
        plot.book_risk(table, measure=m, ax=ax, currency=currency)
    for ax in figure.axes[1:]:
        ax.tick_params(labelleft=False)
    _save(figure, path, files)


def add_parser(sub):
    p = sub.add_parser(
        "value", help="value a book of trades on a market",
        description="Values every trade of TRADES (CSV or Parquet with the columns name, "
                    "maturity, accrual_start, coupon_bps, notional, side and optionally "
                    "trade_id) on MARKET. A trade that cannot be valued gets empty "
                    "measures and its message in the error column; the rest is valued.")
    _market_argument(p)
    p.add_argument("trades", type=Path, metavar="TRADES", help="trades file (.csv or .parquet)")
    p.add_argument("-o", "--output", type=_output_path, metavar="OUT",
                   help="write the result to OUT (.csv, .parquet or .json) instead of a "
                        "table on stdout; bucketed measures go to OUT_bucketed beside it")
    p.add_argument("--measures", nargs="+", type=_measure_list, metavar="MEASURE",
                   help=f"measures to compute, by name or comma-separated "
                        f"(default: {','.join(DEFAULT_MEASURES)}; any of {', '.join(MEASURES)})")
    p.add_argument("--threads", type=_thread_count, metavar="N",
                   help=f"worker threads, 1 to {_checks.MAX_THREADS} (default: one per core)")
    _plot_option(p, "the book's risk by name")
    p.add_argument("--no-progress", action="store_true",
                   help="no progress bar (it shows only on a terminal, for long books)")
    p.set_defaults(run=_cmd_value)
