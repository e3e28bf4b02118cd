"""nurv explain: a book's P&L from one market to another, explained."""
import sys

import nurv
from nurv.cli._io import _currency, _iso, _read_trades, _section, _table, _write_frame
from nurv.cli._plotting import _figure, _save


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
