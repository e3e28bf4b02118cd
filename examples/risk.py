"""Risk of a standard contract on the euro market of market_eur.json: every
measure in one call, the bucketed risk as a table, the quoting convention
between spread and points upfront, and the market's index valued from its names.

    python examples/risk.py
"""
from pathlib import Path

import nurv

market = nurv.Market.from_json(Path(__file__).resolve().with_name("market_eur.json"))
curve = market.credit("Nordlicht Industrie AG")

# A 5-year contract with the standard dates of a trade on the market's date.
cds = nurv.CDS.standard(market.value_date, "5Y", coupon_bps=100, notional=10_000_000, side="buy")
risk = cds.risk(market.rates, curve, scenario_shifts=[-50, 0, 50], roll_tenors=["0D", "-1Y"],
                par_tenors=["1Y", "3Y", "5Y"])
print(risk)
print(f"cs01 {risk.cs01:,.2f}, its buckets sum to {risk.bucketed_cs01.sum():,.2f}")
print(risk.bucketed_cs01.to_frame().to_string(index=False))
print(risk.scenarios.to_frame().to_string(index=False))

# Points upfront of the 5Y quote at the contract's coupon, and back.
spread = curve.par_spread(cds.maturity)
upfront = nurv.points_upfront(spread, maturity=cds.maturity, accrual_start=cds.accrual_start, coupon_bps=100,
                              rate_curve=market.rates)
back = nurv.quoted_spread(upfront, maturity=cds.maturity, accrual_start=cds.accrual_start, coupon_bps=100,
                          rate_curve=market.rates)
print(f"{spread * 1e4:.2f}bp -> {upfront * 100:.4f} points -> {back * 1e4:.2f}bp")

index = market.index("EUR-IG-12")
print(index.intrinsic(cds, market).to_frame().to_string())
