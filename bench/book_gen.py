"""Generates a credit book for the book benchmarks, reproducibly from a seed.

    python bench/book_gen.py --names 100 --trades 10000 --seed 7 --out DIR

writes DIR/market.json (a nurv.Market file) and DIR/trades.csv.  Imported,
`generate(names, trades, seed)` returns the market data and the trades
DataFrame, and `market(data)` builds the nurv.Market.

The market is the euro example's rate ladder and value date (Monday 21
December 2026) with N names: 70% investment grade (5Y spread 40-250 bp, steep
curves), 30% high yield (5Y 250-900 bp, flatter), eight quotes each at the
standard semi-annual end dates 6M..10Y, recovery 0.4 (some 0.25 subordinated
high-yield names).  Trades have standard quarterly maturities (20 March, June,
September, December) out to ten years with most of them near five, the
running coupon of the name's grade (100 or 500, one in ten the other), both
sides, and notionals of 1 to 25 million.
"""
from __future__ import annotations

import argparse
import datetime as dt
import json
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np
import pandas as pd

# The rate curve of the example market file.
_EXAMPLE = json.loads((Path(__file__).resolve().parents[1] / "examples" / "market_eur.json").read_text())
VALUE_DATE = dt.date.fromisoformat(_EXAMPLE["value_date"])
RATE_TENORS = ["1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y", "4Y", "5Y",
               "6Y", "7Y", "8Y", "9Y", "10Y"]
RATES = _EXAMPLE["rate_curve"]["rates"]
RATE_DATES = [dt.date.fromisoformat(d) for d in _EXAMPLE["rate_curve"]["maturities"]]
# Quotes end at the standard semi-annual maturities of the value date.
QUOTE_MONTHS = [6, 12, 24, 36, 48, 60, 84, 120]
QUOTE_BASE = dt.date(2026, 12, 20)
EFFECTIVE_DATE = dt.date(2026, 12, 20)
# Spread over the 5Y spread at each quote: investment-grade curves are steep,
# high-yield ones flatter.
IG_SHAPE = np.array([0.34, 0.44, 0.58, 0.72, 0.87, 1.0, 1.2, 1.36])
HY_SHAPE = np.array([0.55, 0.62, 0.75, 0.85, 0.93, 1.0, 1.08, 1.12])
NOTIONALS = np.array([1e6, 2e6, 5e6, 10e6, 25e6])
NOTIONAL_WEIGHTS = np.array([0.2, 0.25, 0.3, 0.2, 0.05])


def add_months(d: dt.date, months: int) -> dt.date:
    m = d.month - 1 + months
    return dt.date(d.year + m // 12, m % 12 + 1, d.day)


def following(d: dt.date) -> dt.date:
    while d.weekday() >= 5:
        d += dt.timedelta(days=1)
    return d


def accrual_start(trade_date: dt.date) -> dt.date:
    """The latest IMM date on or before trade date + 1, adjusted following."""
    t = trade_date + dt.timedelta(days=1)
    imm = max(dt.date(y, m, 20) for y in (t.year - 1, t.year) for m in (3, 6, 9, 12)
              if dt.date(y, m, 20) <= t)
    return following(imm)


@dataclass
class BookData:
    value_date: dt.date
    rates: list
    rate_dates: list
    effective_date: dt.date
    quote_dates: list
    curves: dict = field(default_factory=dict)  # name -> {"spreads": [...], "recovery": r}
    trades: pd.DataFrame = None

    def market_json(self) -> dict:
        """The market in nurv.Market's file format."""
        iso = dt.date.isoformat
        return {
            "value_date": iso(self.value_date),
            "rate_curve": {"rates": list(self.rates), "maturities": [iso(d) for d in self.rate_dates],
                           "deposits": 6},
            "credit_curves": {
                name: {"effective_date": iso(self.effective_date),
                       "spreads": list(c["spreads"]),
                       "maturities": [iso(d) for d in self.quote_dates],
                       "recovery": c["recovery"]}
                for name, c in self.curves.items()},
        }


def generate(names: int = 100, trades: int = 10_000, seed: int = 7) -> BookData:
    """The market data and the trades, the same for the same arguments."""
    rng = np.random.default_rng(seed)
    data = BookData(value_date=VALUE_DATE, rates=RATES, rate_dates=RATE_DATES,
                    effective_date=EFFECTIVE_DATE,
                    quote_dates=[add_months(QUOTE_BASE, m) for m in QUOTE_MONTHS])
    grade_hy = rng.random(names) < 0.3
    five_year = np.where(grade_hy, rng.uniform(0.025, 0.09, names), rng.uniform(0.004, 0.025, names))
    for i in range(names):
        shape = (HY_SHAPE if grade_hy[i] else IG_SHAPE) * rng.uniform(0.97, 1.03, 8)
        # Keep the curve strictly upward sloping after the noise.
        spreads = np.maximum.accumulate(shape) * five_year[i]
        spreads = spreads + np.arange(8) * 1e-6
        recovery = 0.25 if grade_hy[i] and rng.random() < 0.2 else 0.4
        data.curves[f"NAME{i:03d}"] = {"spreads": [round(float(s), 7) for s in spreads],
                                       "recovery": recovery, "high_yield": bool(grade_hy[i])}

    name_index = rng.integers(0, names, trades)
    # Standard maturities: quarterly IMM dates, 1..40 quarters out, most near 5Y.
    quarters = np.clip(np.rint(rng.normal(20, 8, trades)), 1, 40).astype(int)
    first = dt.date(2027, 3, 20)
    maturity = [add_months(first, 3 * (q - 1)) for q in quarters]
    high_yield = grade_hy[name_index]
    other_coupon = rng.random(trades) < 0.1
    coupon = np.where(high_yield ^ other_coupon, 500.0, 100.0)
    side = np.where(rng.random(trades) < 0.5, "buy", "sell")
    notional = rng.choice(NOTIONALS, trades, p=NOTIONAL_WEIGHTS)
    start = accrual_start(VALUE_DATE)
    data.trades = pd.DataFrame({
        "trade_id": [f"T{k:07d}" for k in range(trades)],
        "name": [f"NAME{i:03d}" for i in name_index],
        "maturity": np.array(maturity, dtype="datetime64[D]"),
        "accrual_start": np.full(trades, np.datetime64(start, "D")),
        "coupon_bps": coupon,
        "notional": notional,
        "side": side,
    })
    return data


def market(data: BookData):
    """The nurv.Market of the generated data."""
    import nurv

    rate_curve = nurv.RateCurve(data.value_date, data.rates, data.rate_dates, deposits=6)
    credit = {name: nurv.CreditCurve(rate_curve, c["spreads"], data.quote_dates,
                                     effective_date=data.effective_date, recovery=c["recovery"])
              for name, c in data.curves.items()}
    return nurv.Market(data.value_date, rate_curve, credit)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--names", type=int, default=100)
    parser.add_argument("--trades", type=int, default=10_000)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--out", type=Path, required=True, help="folder for market.json and trades.csv")
    opts = parser.parse_args()
    data = generate(opts.names, opts.trades, opts.seed)
    opts.out.mkdir(parents=True, exist_ok=True)
    (opts.out / "market.json").write_text(json.dumps(data.market_json(), indent=1))
    data.trades.to_csv(opts.out / "trades.csv", index=False)
    print(f"{opts.out}/market.json: {opts.names} names; {opts.out}/trades.csv: {opts.trades} trades")


if __name__ == "__main__":
    main()
