"""An index-style basket on the euro market of market_eur.json.

Values protection sold on each of twelve names (one credit curve each, one
shared rates curve) with cds_index_all_in_one and prints the per-name values
and the basket totals.

    python examples/index.py
"""
import json
from pathlib import Path

import nurv

market = json.loads((Path(__file__).resolve().parent / "market_eur.json").read_text())
trade, rates, credit, index = market["trade"], market["rates"], market["credit"], market["index"]
names = index["constituents"]

per_name, totals = nurv.cds_index_all_in_one(
    trade["trade_date"], trade["effective_date"], trade["maturity_date"], trade["value_date"],
    trade["accrual_start_date"],
    [c["recovery_rate"] for c in names],   # recovery_rates, one per name
    index["coupon"],                       # coupon in basis points
    trade["notional"],                     # notional of each name
    0,                                     # is_buy_protection (not used: seller's view)
    rates["swap_rates"],
    [],                                    # par_spread_tenors (not used)
    rates["swap_dates"],
    [c["spread_rates"] for c in names],    # constituent_spreads: 8 par spreads per name
    [],                                    # reserved_strings (not used)
    [],                                    # roll_tenors (not used)
    credit["spread_dates"],                # spread end dates shared by every name
    [],                                    # scenario_shifts (not used)
    0)                                     # verbose

print(f"{index['name']}: protection sold to {trade['maturity_date']} at {index['coupon']:g} bp,"
      f" {trade['notional']:,.0f} per name\n")
print(f"  {'name':<26}{'5Y spread':>10}{'dirty':>16}{'clean':>16}{'accrued':>12}")
for i, c in enumerate(names):
    dirty, clean, accrued = per_name[3 * i:3 * i + 3]
    print(f"  {c['name']:<26}{c['spread_rates'][5] * 1e4:8.1f}bp"
          f"{dirty:16,.2f}{clean:16,.2f}{accrued:12,.2f}")
print(f"  {'total':<26}{'':>10}{totals[0]:16,.2f}{totals[1]:16,.2f}{totals[2]:12,.2f}")
print(f"\n  {totals[3]:.0f} clock ticks")
