"""Times a 125-name index from Python: the intrinsic value with its by-name
table, the basis adjustment of a quoted spread, and the risk by name, on a
market whose curves are built beforehand (as a desk's market holds them).
bench_engine_index.cpp times the same calls in C++ without the Python layer.

    python bench/bench_index.py [--runs N]

The basket is bench/euro_market.h's: the euro spreads scaled by 0.5 to 1.74,
a recovery of 0.25 for every tenth name and 0.4 otherwise.
"""
import argparse

import nurv
from bench_measures import median_ms

VALUE = "2026-12-21"
RATES = [0.0195, 0.0198, 0.0201, 0.0208, 0.0212, 0.0215, 0.0222, 0.0230, 0.0238, 0.0246, 0.0254, 0.0261,
         0.0268, 0.0274, 0.0280]
RATE_DATES = ["2027-01-25", "2027-02-23", "2027-03-23", "2027-06-23", "2027-09-23", "2027-12-23", "2028-12-25",
              "2029-12-24", "2030-12-23", "2031-12-23", "2032-12-23", "2033-12-23", "2034-12-25", "2035-12-24",
              "2036-12-23"]
SPREADS = [0.0031, 0.0040, 0.0052, 0.0065, 0.0078, 0.0090, 0.0108, 0.0122]
SPREAD_DATES = ["2027-06-20", "2027-12-20", "2028-12-20", "2029-12-20", "2030-12-20", "2031-12-20", "2033-12-20",
                "2036-12-20"]
NAMES = 125


def market():
    rates = nurv.RateCurve(VALUE, RATES, RATE_DATES)
    curves = {f"name {i:03d}": nurv.CreditCurve(rates, [s * (0.5 + i / 100) for s in SPREADS], SPREAD_DATES,
                                                effective_date="2026-12-20", recovery=0.25 if i % 10 == 0 else 0.4)
              for i in range(NAMES)}
    return nurv.Market(VALUE, rates, curves)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=30)
    opts = parser.parse_args()
    m = market()
    index = nurv.CDSIndex(m.names)
    cds = nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1e7, side="buy")
    quote = 0.0105
    adjusted = index.adjusted(cds, m, quote)
    print(f"{NAMES} names; the adjustment at {quote * 1e4:g}bp: factor {adjusted.factor:.6f} "
          f"in {adjusted.evaluations} intrinsic values")
    for label, call in (("intrinsic, by name with cs01", lambda: index.intrinsic(cds, m)),
                        ("adjusted (multiplicative)", lambda: index.adjusted(cds, m, quote)),
                        ("adjusted (additive)", lambda: index.adjusted(cds, m, quote, method="additive")),
                        ("risk, no quote", lambda: index.risk(cds, m)),
                        ("risk at the quote", lambda: index.risk(cds, m, quote))):
        print(f"  {label:<30} {median_ms(call, opts.runs):8.2f} ms")


if __name__ == "__main__":
    main()
