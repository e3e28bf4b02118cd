"""nurv risk: every measure of one trade, bucketed risk and the scenario grid."""
import sys

import nurv
from nurv.cli._args import _coupon, _credit, _finite, _market_argument, _notional, _refused_as_usage, _side, _trade_dates
from nurv.cli._io import _currency, _iso, _section, _table
from nurv.cli._plotting import _figure, _plot_option, _save

# The scenario grid and par-spread tenors of the example report.
DEFAULT_SHIFTS = (-50.0, -25.0, 0.0, 25.0, 50.0, 100.0)
DEFAULT_ROLLS = ("0D", "-6M", "-1Y", "-2Y", "-3Y")
DEFAULT_PAR_TENORS = ("6M", "1Y", "2Y", "3Y", "4Y", "5Y", "7Y", "10Y")


def _buckets_table(buckets, column, scale=1.0):
    frame = buckets.to_frame()
    frame["date"] = [_iso(d) for d in frame["date"]]
    return frame.rename(columns={buckets.name: column}).assign(
        **{column: lambda f: f[column] * scale})


def _desk_measures(out, risk, shown):
    """The table's other scalars, decimals in basis points."""
    import pandas as pd
    rest = [m for m in nurv.MEASURES if m.shape == "scalar" and m.name not in shown]
    values = [float(getattr(risk, m.name)) * (1e4 if m.unit == "decimal" else 1) for m in rest]
    units = ["bp" if m.unit == "decimal" else m.unit for m in rest]
    _section(out, "Desk measures")
    _table(pd.DataFrame({"measure": [m.name for m in rest], "unit": units, "value": values}), out,
           floats="{:,.4f}")


def _cmd_risk(args, files):
    import pandas as pd
    market = nurv.Market.from_json(args.market, conventions=args.conventions)
    name, curve = _credit(market, args.name)
    # What the library refuses here was given on the command line.
    with _refused_as_usage():
        maturity, accrual = _trade_dates(args, market)
        cds = nurv.CDS(maturity, accrual_start=accrual, coupon_bps=args.coupon,
                       notional=args.notional, side=args.side)
        risk = cds.risk(market.rates, curve, scenario_shifts=tuple(args.shifts),
                        roll_tenors=tuple(args.rolls), par_tenors=tuple(args.par_tenors))
    out = sys.stdout
    currency = _currency(market)
    unit = currency or "currency"
    done = "bought" if args.side == "buy" else "sold"
    out.write(f"Risk of protection {done} on {name}\n")
    out.write(f"  notional {args.notional:,.0f}, coupon {args.coupon:g} bp, accrual from "
              f"{_iso(accrual)} to {_iso(cds.maturity)}, valued {_iso(market.value_date)}, "
              f"recovery {curve.recovery:.0%}\n")

    _section(out, f"Measures ({unit}, from the protection {args.side}er's side)")
    labels = {
        "dirty": "dirty value", "clean": "clean value", "accrued": "accrued premium",
        "cs01": "CS01: every spread +1bp", "dv01": "DV01: every rate +1bp",
        "rec01": "REC01: recovery +1%", "jtd": "jump to default now",
        "theta": "theta: next business day, coupon cash counted",
    }
    _table(pd.DataFrame({"measure": list(labels), "": list(labels.values()),
                         "value": [float(getattr(risk, m)) for m in labels]}), out)
    _desk_measures(out, risk, labels)

    _section(out, f"Bucketed CS01: one quote +1bp ({unit}; sum {risk.bucketed_cs01.sum():,.2f})")
    _table(_buckets_table(risk.bucketed_cs01, "cs01"), out)
    _section(out, f"Bucketed DV01: one rate instrument +1bp "
                  f"({unit}; sum {risk.bucketed_dv01.sum():,.2f})")
    _table(_buckets_table(risk.bucketed_dv01, "dv01"), out)
    _section(out, "Premium strip: change in value per unit notional if the premium "
                  "to each quote date were 1bp higher")
    _table(_buckets_table(risk.premium_strip, "premium strip"), out, floats="{:.8f}")
    _section(out, "Par spreads from the accrual start")
    _table(_buckets_table(risk.par_spreads, "par spread (bp)", 1e4), out, floats="{:,.4f}")

    scenarios = risk.scenarios
    _section(out, "Scenarios: clean value with every spread shifted by a relative amount "
                  "(rows), the maturity rolled (columns)")
    grid = pd.DataFrame(scenarios.values,
                        index=pd.Index([f"{x:+g}%" for x in scenarios.shifts], name="shift"),
                        columns=[f"{t} {_iso(d)}" for t, d in zip(args.rolls, scenarios.roll_dates)])
    _table(grid, out, index=True)

    if args.plot is not None:
        from nurv import plot
        figure = _figure(figsize=(12, 8))
        plot.risk_figure(risk, currency=currency, figure=figure, rolls=args.rolls,
                         title=f"{name}: {args.notional:,.0f} of protection {done} at "
                               f"{args.coupon:g} bp to {_iso(cds.maturity)}")
        _save(figure, args.plot, files)


def add_parser(sub):
    p = sub.add_parser(
        "risk", help="every measure of one trade, bucketed risk as tables",
        description="Values one trade on MARKET and prints every measure: values, CS01, "
                    "DV01, recovery risk, jump to default, theta, bucketed CS01 and DV01, "
                    "par spreads and the scenario grid.")
    _market_argument(p)
    p.add_argument("--name", required=True, help="the name (or a unique prefix of it)")
    p.add_argument("--maturity", required=True, metavar="DATE",
                   help="maturity as YYYY-MM-DD, or a tenor (5Y) for the standard maturity")
    p.add_argument("--coupon", required=True, type=_coupon, metavar="BP",
                   help="running coupon in basis points (100 is 1%%), from 0 to 100,000")
    p.add_argument("--notional", required=True, type=_notional, metavar="N",
                   help="notional, a positive amount (the side gives the direction)")
    p.add_argument("--side", required=True, type=_side, metavar="{buy,sell}",
                   help="buy or sell protection")
    p.add_argument("--accrual-start", metavar="DATE",
                   help="accrual start (default: the standard one for a trade on the value date)")
    p.add_argument("--shifts", nargs="+", type=_finite, default=DEFAULT_SHIFTS, metavar="PCT",
                   help="relative spread shifts of the scenario grid, in percent")
    p.add_argument("--rolls", nargs="+", default=DEFAULT_ROLLS, metavar="TENOR",
                   help="maturity rolls of the scenario grid (0D, -6M, ...)")
    p.add_argument("--par-tenors", nargs="+", default=DEFAULT_PAR_TENORS, metavar="TENOR",
                   help="tenors of the par spreads")
    _plot_option(p, "bucketed CS01, DV01 and the scenario grid")
    p.set_defaults(run=_cmd_risk)
