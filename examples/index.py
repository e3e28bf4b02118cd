"""Index trading on the euro market of market_eur.json: the twelve-name index
EUR-IG-12 of its "indices" section, traded at a quoted spread.

Values 10 million of 5-year protection bought on the index from its
constituents (the intrinsic value, by name), by the quoting convention (the
quoted value on the flat curve of the quoted spread), the basis between the
two and the factor on the constituents' quotes that closes it; the risk by
name; a default; and the all-in-one index run on the same basket, which
values every name at the full notional and sums (twelve times the equally
weighted intrinsic value).

    python examples/index.py
"""
import json
from pathlib import Path

import nurv

FILE = Path(__file__).resolve().parent / "market_eur.json"
market = nurv.Market.from_json(FILE)
index = market.index("EUR-IG-12")
basket = json.loads(FILE.read_text())["index"]  # the all-in-one run's inputs
cds = nurv.CDS.standard(market.value_date, "5Y", coupon_bps=100, notional=10_000_000, side="buy")
quote = 0.0090  # the index's quoted spread, 90bp

print(f"{basket['name']} ({index.name}, {len(index.names)} names): protection bought to {cds.maturity}"
      f" at {cds.coupon_bps:g} bp on {cds.notional:,.0f}\n")
intrinsic = index.intrinsic(cds, market)
print(intrinsic.to_frame()[["weight", "recovery", "clean", "cs01", "jtd"]].to_string(float_format="{:,.2f}".format,
                                                                               na_rep=""))

quoted = index.quoted(cds, quote, market.rates)
basis = index.basis(cds, market, quote)
adjusted = index.adjusted(cds, market, quote)
print(f"\n  quoted at {quote * 1e4:g}bp: {quoted.points:.4f} points upfront, clean {quoted.clean:,.2f}")
print(f"  intrinsic: clean {intrinsic.total.clean:,.2f}, a quoted spread of {basis.intrinsic_spread * 1e4:.2f}bp")
print(f"  basis: {basis.value:,.2f} ({basis.spread_bps:+.2f}bp);"
      f" every constituent's spreads x {adjusted.factor:.6f} close it")
print(f"  on the adjusted curves: intrinsic clean {index.intrinsic(cds, adjusted.market).total.clean:,.2f}")

risk = index.risk(cds, market, quote)
print(f"\n  risk on the adjusted curves: CS01 {risk.cs01:,.2f}, DV01 {risk.dv01:,.2f},"
      f" quoted-spread CS01 {risk.quoted_cs01:,.2f}")

# Dunmore Retail defaults and settles at 30%: the factor falls by its weight,
# it is paid out and carries no further risk.
after = nurv.CDSIndex(index.names, defaulted={"Dunmore Retail plc": 0.30}, name="EUR-IG-12 after a default")
settled = after.intrinsic(cds, market)
print(f"\n  after a default: factor {after.factor:.4f}, settlement {settled.settlement:,.2f},"
      f" intrinsic clean {settled.total.clean:,.2f}, CS01 {settled.cs01:,.2f}")

# The all-in-one index run sells protection on each name at the full notional.
trade, rates, credit = (json.loads(FILE.read_text())[k] for k in ("trade", "rates", "credit"))
per_name, totals = nurv.cds_index_all_in_one(
    trade["trade_date"], trade["effective_date"], trade["maturity_date"], trade["value_date"],
    trade["accrual_start_date"], [c["recovery_rate"] for c in basket["constituents"]], basket["coupon"],
    trade["notional"], 0, rates["swap_rates"], [], rates["swap_dates"],
    [c["spread_rates"] for c in basket["constituents"]], [], [], credit["spread_dates"], [], 0)
sold = nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=basket["coupon"], notional=trade["notional"],
                side="sell")
print(f"\n  the all-in-one run's total clean {totals[1]:,.2f};"
      f" 12 x the intrinsic value sold {12 * index.intrinsic(sold, market).total.clean:,.2f}")
