"""nurv index: an index trade by constituent, its totals, basis and adjustment."""
import sys

import nurv
from nurv.cli._args import _coupon, _finite, _market_argument, _notional, _side, _trade_dates
from nurv.cli._io import _currency, _iso, _section, _table
from nurv.cli._plotting import _figure, _plot_option, _save


def _cmd_index(args, files):
    """nurv index: an index trade's constituents, totals, basis and adjustment."""
    import pandas as pd
    market = nurv.Market.from_json(args.market, conventions=args.conventions)
    index = market.index(args.index)
    maturity, accrual = _trade_dates(args, market)
    cds = nurv.CDS(maturity, accrual_start=accrual, coupon_bps=args.coupon,
                   notional=args.notional, side=args.side)
    risk = index.risk(cds, market)
    intrinsic = risk.intrinsic
    out = sys.stdout
    unit = _currency(market) or "currency"
    done = "bought" if args.side == "buy" else "sold"
    out.write(f"Index {args.index}: protection {done} on {args.notional:,.0f} (factor "
              f"{index.factor:g}), coupon {args.coupon:g} bp, accrual from {_iso(accrual)} to "
              f"{_iso(cds.maturity)}, valued {_iso(market.value_date)}\n")

    _section(out, f"By constituent ({unit}, weight applied, from the protection "
                  f"{args.side}er's side)")
    table = intrinsic.to_frame().drop(columns=["accrued"])
    table["defaulted"] = ["yes" if d is True else "" for d in table["defaulted"]]
    _table(table, out, index=True, formats={"weight": "{:.4%}", "recovery": "{:.0%}"})

    _section(out, f"Totals ({unit})")
    totals = {"intrinsic dirty": intrinsic.total.dirty, "intrinsic clean": intrinsic.total.clean,
              "accrued": intrinsic.total.accrued, "CS01: every spread +1bp": risk.cs01,
              "DV01: every rate +1bp": risk.dv01, "settled defaults": intrinsic.settlement}
    if args.quoted_spread is not None:
        spread = args.quoted_spread / 1e4
        basis = index.basis(cds, market, spread)
        adjusted = index.adjusted(cds, market, spread, method=args.method)
        quoted = basis.quoted
        totals.update({f"quoted clean at {args.quoted_spread:g} bp": quoted.clean,
                       "quoted dirty": quoted.dirty, "points upfront": quoted.points,
                       "quoted CS01: quote +1bp": quoted.cs01,
                       "basis: quoted - intrinsic": basis.value,
                       "intrinsic spread (bp)": 1e4 * basis.intrinsic_spread,
                       "basis (bp)": basis.spread_bps,
                       f"adjustment factor ({args.method})": adjusted.factor})
    _table(pd.DataFrame({"": list(totals), "value": list(totals.values())}), out,
           floats="{:,.4f}")

    if args.plot is not None:
        from nurv import plot
        figure = _figure(figsize=(7, 1.2 + 0.3 * len(index.names)), ncols=1)
        plot.book_risk(risk.by_name.reset_index(), measure="cs01", ax=figure.axes[0],
                       currency=_currency(market), title=f"{args.index}: CS01 by constituent")
        _save(figure, args.plot, files)


def add_parser(sub):
    p = sub.add_parser(
        "index", help="an index trade: by constituent, totals, basis and adjustment",
        description="Values a trade on the index INDEX of MARKET from its constituents and "
                    "prints each one's share (value, CS01, jump to default, settlement of a "
                    "default) and the totals; with --quoted-spread also the quoted value, the "
                    "basis and the factor that adjusts the constituents' quotes to close it.")
    _market_argument(p)
    p.add_argument("index", metavar="INDEX", help="the index's name in the market file")
    p.add_argument("--maturity", required=True, metavar="DATE",
                   help="maturity as YYYY-MM-DD, or a tenor (5Y) for the standard maturity")
    p.add_argument("--coupon", required=True, type=_coupon, metavar="BP",
                   help="running coupon in basis points (100 is 1%%), from 0 to 100,000")
    p.add_argument("--quoted-spread", type=_finite, metavar="BP",
                   help="the index's quoted spread in basis points")
    p.add_argument("--notional", type=_notional, default=10_000_000.0, metavar="N",
                   help="original notional, a positive amount (default 10,000,000)")
    p.add_argument("--side", type=_side, default="buy", metavar="{buy,sell}",
                   help="buy or sell protection (default buy)")
    p.add_argument("--accrual-start", metavar="DATE",
                   help="accrual start (default: the standard one for a trade on the value date)")
    p.add_argument("--method", choices=("multiplicative", "additive"), default="multiplicative",
                   help="how the adjustment moves the constituents' quotes (default multiplicative)")
    _plot_option(p, "CS01 by constituent")
    p.set_defaults(run=_cmd_index)
