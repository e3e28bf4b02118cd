"""nurv curve: a credit curve's quotes, par spreads, hazard and survival."""
import sys

import nurv
from nurv.cli._args import _credit, _market_argument
from nurv.cli._io import _iso, _section, _table
from nurv.cli._plotting import _figure, _plot_option, _save


def _cmd_curve(args, files):
    import pandas as pd
    market = nurv.Market.from_json(args.market, conventions=args.conventions)
    name, curve = _credit(market, args.name)
    out = sys.stdout
    quote_dates = list(curve.maturities)
    quotes = [float(q) for q in curve.spreads]
    par = [float(p) for p in curve.par_spread(quote_dates)]
    out.write(f"Credit curve of {name}\n")
    out.write(f"  value date {_iso(market.value_date)}, quotes from {_iso(curve.effective_date)}, "
              f"recovery {curve.recovery:.0%}")
    if curve.recovery_used != curve.recovery:
        out.write(f" (bootstrapped with {curve.recovery_used:.0%})")
    out.write("\n")

    _section(out, "Quotes and the par spreads of the curve")
    _table(pd.DataFrame({
        "end date": [_iso(d) for d in quote_dates],
        "quote (bp)": [q * 1e4 for q in quotes],
        "par spread (bp)": [p * 1e4 for p in par],
        "difference (bp)": [(p - q) * 1e4 for p, q in zip(par, quotes)],
    }), out, floats="{:,.4f}", formats={"difference (bp)": "{:.2e}"})

    points = curve.points
    dates = [p.date for p in points]
    _section(out, "Curve points: the hazard rate up to each date, survival to it")
    _table(pd.DataFrame({
        "date": [_iso(d) for d in dates],
        "hazard rate (bp a year)": [p.rate * 1e4 for p in points],
        "survival": curve.survival(dates),
        "default probability": curve.default_probability(dates),
    }), out, floats="{:.6%}", formats={"hazard rate (bp a year)": "{:,.4f}"})

    if args.plot is not None:
        figure = _figure(figsize=(12, 4.5), ncols=2)
        from nurv import plot
        plot.credit_curve(curve, figure.axes[0], title=f"Credit curve: {name}")
        plot.par_spreads(curve, figure.axes[1])
        _save(figure, args.plot, files)


def add_parser(sub):
    p = sub.add_parser(
        "curve", help="a credit curve: points, survival, hazard, par spreads",
        description="Prints the credit curve of NAME: its quotes against the par spreads "
                    "it gives, and at each curve point the hazard rate, survival and "
                    "default probability.")
    _market_argument(p)
    p.add_argument("name", metavar="NAME", help="the name (or a unique prefix of it)")
    _plot_option(p, "the curve and its par spreads")
    p.set_defaults(run=_cmd_curve)
