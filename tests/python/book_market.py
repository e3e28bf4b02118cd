"""A small market and book for the value_book tests: three names that build
(investment grade, high yield, distressed), one whose curve cannot be built,
and trades on all of them."""
import datetime as dt
import json

import numpy as np
import pandas as pd

import nurv
from risk_market import load_market

# The example market file's rate curve; its first name's quotes are the base
# the names here are scaled from.
_EXAMPLE = load_market()
_FIRST = next(iter(_EXAMPLE["credit_curves"].values()))
VALUE_DATE = dt.date.fromisoformat(_EXAMPLE["value_date"])
RATES = _EXAMPLE["rate_curve"]["rates"]
RATE_DATES = _EXAMPLE["rate_curve"]["maturities"]
EFFECTIVE = _FIRST["effective_date"]
QUOTE_DATES = _FIRST["maturities"]
BASE_SPREADS = _FIRST["spreads"]
NAMES = {
    "AURELIA": ([s * 1.0 for s in BASE_SPREADS], 0.4),
    "BOREALIS HY": ([s * 4.5 for s in BASE_SPREADS], 0.25),
    "CASCADE": ([s * 12.0 for s in BASE_SPREADS], 0.4),
}
# Inverted so steeply that no recovery rescues the bootstrap.
BROKEN = ("DEFUNCT", ([0.9] + [0.001] * 7, 0.4))


def market_json(path, broken=True):
    """A market file with the three names (and the broken one)."""
    names = dict(NAMES)
    if broken:
        names[BROKEN[0]] = BROKEN[1]
    doc = {
        "value_date": VALUE_DATE.isoformat(),
        "rate_curve": {"rates": RATES, "maturities": RATE_DATES, "deposits": 6},
        "credit_curves": {name: {"effective_date": EFFECTIVE, "spreads": spreads,
                          "maturities": QUOTE_DATES, "recovery": recovery}
                   for name, (spreads, recovery) in names.items()},
    }
    path.write_text(json.dumps(doc))
    return path


def market(tmp_path, broken=True):
    return nurv.Market.from_json(market_json(tmp_path / "market.json", broken))


def trades(n=24, seed=3, names=tuple(NAMES)):
    """n trades on the names, with standard quarterly maturities, both sides,
    both coupons, one forward-starting accrual start."""
    rng = np.random.default_rng(seed)
    months = rng.integers(1, 41, n) * 3
    maturity = [dt.date(2027 + (m - 1) // 12, (m - 1) % 12 // 3 * 3 + 3, 20) for m in months]
    frame = pd.DataFrame({
        "trade_id": [f"T{k:03d}" for k in range(n)],
        "name": [names[k % len(names)] for k in range(n)],
        "maturity": np.array(maturity, dtype="datetime64[D]"),
        "accrual_start": np.full(n, np.datetime64("2026-12-21", "D")),
        "coupon_bps": np.where(rng.random(n) < 0.5, 100.0, 500.0),
        "notional": rng.choice([1e6, 5e6, 10e6], n),
        "side": np.where(rng.random(n) < 0.5, "buy", "sell"),
    })
    frame.loc[n // 2, "accrual_start"] = np.datetime64("2027-03-22")
    return frame


def cds_of(row):
    return nurv.CDS(row.maturity.date() if hasattr(row.maturity, "date") else row.maturity,
                    accrual_start=row.accrual_start.date() if hasattr(row.accrual_start, "date")
                    else row.accrual_start,
                    coupon_bps=float(row.coupon_bps), notional=float(row.notional), side=row.side)


def assert_same(got, want):
    """Two results of value_book (or two frames of them) alike: every
    float by its bits, every other column by value."""
    got = got if isinstance(got, tuple) else (got,)
    want = want if isinstance(want, tuple) else (want,)
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert list(g.columns) == list(w.columns)
        assert g.index.equals(w.index)
        for c in w.columns:
            if w[c].dtype == np.float64:
                assert np.array_equal(g[c].to_numpy().view(np.int64), w[c].to_numpy().view(np.int64)), c
            else:
                assert g[c].tolist() == w[c].tolist(), c
