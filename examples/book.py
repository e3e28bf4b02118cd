"""Value a small book on every name of market_eur.json with its risk, and sum
the risk by name."""
from pathlib import Path

import pandas as pd

import nurv

market = nurv.Market.from_json(Path(__file__).resolve().with_name("market_eur.json"))

# Three trades a name: 3Y, 5Y and 7Y protection, bought and sold.
rows = []
for k, name in enumerate(market.names):
    for j, maturity in enumerate(("2029-12-20", "2031-12-20", "2033-12-20")):
        rows.append({"trade_id": f"T{3 * k + j:03d}", "name": name, "maturity": maturity,
                     "accrual_start": "2026-12-21", "coupon_bps": 100.0,
                     "notional": 5_000_000.0 * (j + 1), "side": "buy" if (k + j) % 2 else "sell"})
trades = pd.DataFrame(rows)

# Always a pair: the values, and the long-format buckets (no rows unless asked).
values, _ = nurv.value_book(trades, market, measures=("dirty", "cs01", "dv01", "jtd"), keep=("name",))
assert (values["error"] == "").all()
result = nurv.value_book(trades, market, measures=("bucketed_cs01",))

by_name = values.groupby("name")[["dirty", "cs01", "dv01", "jtd"]].sum()
print(by_name.round(2).to_string())
print()
# The book's CS01 by quote tenor: where along the curves the book is exposed.
print(result.wide("bucketed_cs01").sum().round(2).to_string())
