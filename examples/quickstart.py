"""Build the euro market of market_eur.json once, value a trade on it and
read the named results."""
from pathlib import Path

import nurv

market = nurv.Market.from_json(Path(__file__).resolve().with_name("market_eur.json"))
curve = market.credit("Nordlicht Industrie AG")

cds = nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=10_000_000, side="buy")
value = cds.value(market.rates, curve)
print(f"dirty {value.dirty:,.2f}  clean {value.clean:,.2f}  accrued {value.accrued:,.2f}")

# Queries take one date (a float back) or many (a numpy array back).
print("5Y par spread (bp):", round(curve.par_spread("2031-12-20") * 1e4, 4))
print("survival to the quoted maturities:", curve.survival(curve.maturities).round(6))
print("discount factor to 2030-06-20:", round(market.rates.discount("2030-06-20"), 8))
