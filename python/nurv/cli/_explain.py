"""nurv explain: a book's P&L from one market to another, explained."""
import sys
from pathlib import Path

import nurv
from nurv import _checks
from nurv.cli._args import _thread_count
from nurv.cli._io import _currency, _iso, _output_path, _read_trades, _section, _table, _write_frame
from nurv.cli._plotting import _figure, _plot_option, _save


def _cmd_explain(args, files):
    then = nurv.Market.from_json(args.market_then)
    now = nurv.Market.from_json(args.market_now)
    trades = _read_trades(args.trades)
    order = tuple(filter(None, (s.strip() for s in args.order.split(","))))
    explained = nurv.explain(trades, then, now, order=order, threads=args.threads)
    if args.plot is not None:
        from nurv import plot
        figure = _figure(figsize=(8, 5), ncols=1)
        plot.explain_waterfall(explained, ax=figure.axes[0],
                               currency=_currency(now),
                               title=f"P&L from {_iso(then.value_date)} to {_iso(now.value_date)}")
        _save(figure, args.plot, files)
    if args.output is not None:
        _write_frame(explained.trades, args.output, files)
        return
    _table(explained.trades, sys.stdout)
    _section(sys.stdout, "By name")
    _table(explained.names.reset_index(), sys.stdout)
    _section(sys.stdout, "Book")
    _table(explained.book.to_frame("P&L").reset_index(names="column"), sys.stdout)


def add_parser(sub):
    p = sub.add_parser(
        "explain", help="P&L of a book from one market to another, explained",
        description="Values TRADES on MARKET_THEN and MARKET_NOW and splits the P&L by "
                    "revaluing the book with the date, the rates, the credit quotes and the "
                    "recoveries moved one after another (the steps and the cash add up to "
                    "the total), beside the estimate the risk on MARKET_THEN gives.")
    p.add_argument("market_then", type=Path, metavar="MARKET_THEN", help="the earlier market file")
    p.add_argument("market_now", type=Path, metavar="MARKET_NOW", help="the later market file")
    p.add_argument("trades", type=Path, metavar="TRADES", help="trades file (.csv or .parquet)")
    p.add_argument("--order", default=",".join(nurv.EXPLAIN_STEPS), metavar="STEPS",
                   help=f"the order of the steps, comma-separated (default: {','.join(nurv.EXPLAIN_STEPS)})")
    p.add_argument("-o", "--output", type=_output_path, metavar="OUT",
                   help="write the per-trade table to OUT (.csv, .parquet or .json) instead of stdout")
    p.add_argument("--threads", type=_thread_count, metavar="N",
                   help=f"worker threads, 1 to {_checks.MAX_THREADS} (default: one per core)")
    _plot_option(p, "the book's P&L as a waterfall")
    p.set_defaults(run=_cmd_explain)
