"""A single-name risk run on the euro market of market_eur.json.

Buys five years of protection on one name and prints what cds_all_in_one
returns, then checks the run against first principles: every quoted contract
is worth nothing at its own spread on the curve built from the quotes, and the
CS01 is the change in value when every spread moves up one basis point.

    python examples/single_name.py
"""
import json
from pathlib import Path
from typing import Sequence, Tuple

import nurv

market = json.loads((Path(__file__).resolve().parent / "market_eur.json").read_text())
trade, rates, credit = market["trade"], market["rates"], market["credit"]


def run(coupon: float = trade["coupon"], maturity_date: str = trade["maturity_date"],
        accrual_start_date: str = trade["accrual_start_date"],
        spread_rates: Sequence[float] = credit["spread_rates"],
        scenario_shifts: Sequence[float] = (-50.0, 0.0, 100.0)) -> Tuple[Tuple[float, ...], ...]:
    return nurv.cds_all_in_one(
        trade["trade_date"],            # trade_date
        trade["effective_date"],        # effective_date: start of the quoted contracts
        maturity_date,                  # maturity_date
        trade["value_date"],            # value_date
        accrual_start_date,             # accrual_start_date
        trade["recovery_rate"],         # recovery_rate, 0.4 = 40%
        coupon,                         # coupon in basis points
        trade["notional"],              # notional
        1,                              # is_buy_protection
        rates["swap_rates"],            # 6 deposits (1M-1Y) and 9 swaps (2Y-10Y)
        ["1Y", "3Y", "5Y", "7Y", "10Y"],  # par_spread_tenors, from the value date
        rates["swap_dates"],            # the 15 rate-instrument maturities
        spread_rates,                   # 8 par CDS spreads, decimals
        [],                             # reserved_strings (unused)
        ["0D", "-1Y", "-2Y"],           # roll_tenors, from the maturity date
        credit["spread_dates"],         # the 8 spread end dates
        list(scenario_shifts),          # relative spread shifts, percent
        0)                              # verbose


headline, strip, par_spreads, *scenarios = run()
dirty, clean, accrued, cs01, dv01, ticks = headline
print(f"{credit['name']}: buy {trade['notional']:,.0f} protection to {trade['maturity_date']}"
      f" at {trade['coupon']:g} bp")
print(f"  dirty {dirty:14,.2f}   clean {clean:14,.2f}   accrued {accrued:10,.2f}")
print(f"  CS01  {cs01:14,.2f}   DV01  {dv01:14,.2f}   ({ticks:.0f} clock ticks)")
print("  par spreads: " + "  ".join(f"{t} {s * 1e4:.2f}bp"
                                     for t, s in zip(["1Y", "3Y", "5Y", "7Y", "10Y"], par_spreads)))
for shift, row in zip((-50, 0, 100), scenarios):
    print(f"  spreads {shift:+4d}%: clean value at maturity, -1Y, -2Y: "
          + ", ".join(f"{v:,.0f}" for v in row))

print("\nChecks")
worst = 0.0
for end, spread in zip(credit["spread_dates"], credit["spread_rates"]):
    clean_at_par = run(coupon=spread * 1e4, maturity_date=end,
                       accrual_start_date=trade["effective_date"], scenario_shifts=())[0][1]
    worst = max(worst, abs(clean_at_par))
print(f"  largest clean value of a quoted contract at its own spread: {worst:.2e}")
bumped = run(spread_rates=[s + 0.0001 for s in credit["spread_rates"]], scenario_shifts=())
print(f"  CS01 {cs01:,.4f} vs value change with spreads +1bp {bumped[0][0] - dirty:,.4f}")
