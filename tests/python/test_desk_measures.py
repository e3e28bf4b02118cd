"""The desk's measures of CDS.risk, each against its definition composed from
the engine's existing calls: theta with the coupon cash, carry, roll-down and
clean theta across a coupon date and over a weekend; the quoted spread and
its CS01 through points upfront; convexity, CS10 and the spread scenarios
from rebuilt curves; the par spread repricing the trade; RPV01, default
probability and expected loss from the curve."""
import datetime as dt

import numpy as np
import pytest

import nurv

RATES = [0.0195, 0.0198, 0.0201, 0.0208, 0.0212, 0.0215, 0.0222, 0.0230,
         0.0238, 0.0246, 0.0254, 0.0261, 0.0268, 0.0274, 0.0280]
RATE_TENORS = ["1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"]
SPREADS = [0.0031, 0.0040, 0.0052, 0.0065, 0.0078, 0.0090, 0.0108, 0.0122]
QUOTE_YEARS = [0.5, 1, 2, 3, 4, 5, 7, 10]
N = 10_000_000.0
BP = 1e-4


def market(today, spreads=SPREADS, recovery=0.4):
    """Curves valued on ``today``, quoted on the standard dates of its roll."""
    rates = nurv.RateCurve(today, RATES, RATE_TENORS)
    ends = [nurv.standard_maturity(today, f"{int(y * 12)}M") for y in QUOTE_YEARS]
    credit = nurv.CreditCurve(rates, spreads, ends, effective_date=nurv.accrual_start(today), recovery=recovery)
    return rates, credit


def value(cds, rates, credit):
    return cds.value(rates, credit)


def rolled(rates, credit, day):
    """Both curves rebuilt from the same quotes and dates on ``day``."""
    later = rates.with_value_date(day)
    return later, credit.rebuilt_on(later)


def coupon(cds, start, end):
    """A period's coupon on Act/360, paid by the buyer."""
    return cds.coupon_bps * 1e-4 * (end - start).days / 360 * cds.notional


SIGN = {"buy": -1.0, "sell": 1.0}

# (today, next business day, a coupon period ending in between or None)
DAYS = [
    # The trade: a 5Y buyer on Tuesday 18 June 2024 pays the coupon of 20 June.
    (dt.date(2024, 6, 18), dt.date(2024, 6, 19), (dt.date(2024, 3, 20), dt.date(2024, 6, 20))),
    # Friday to Monday: three days of accrual, no coupon.
    (dt.date(2024, 6, 7), dt.date(2024, 6, 10), None),
    # Friday 19 September 2025 to Monday: the coupon of Saturday the 20th is paid on the 22nd,
    # its period ending on the business day.
    (dt.date(2025, 9, 19), dt.date(2025, 9, 22), (dt.date(2025, 6, 20), dt.date(2025, 9, 22))),
]


@pytest.mark.parametrize("today, nxt, period", DAYS)
@pytest.mark.parametrize("side", ["buy", "sell"])
def test_theta_counts_the_coupon_cash_so_it_is_carry_plus_roll_down(today, nxt, period, side):
    rates, credit = market(today)
    cds = nurv.CDS.standard(today, "5Y", coupon_bps=100, notional=N, side=side)
    r = cds.risk(rates, credit)
    now = value(cds, rates, credit)
    later = value(cds, *rolled(rates, credit, nxt))
    cash = SIGN[side] * coupon(cds, *period) if period else 0.0
    assert r.theta == pytest.approx(later.dirty + cash - now.dirty, abs=1e-9 * N)
    # The coupon accrues from one step-in date to the next, on Act/360.
    day = SIGN[side] * coupon(cds, today + dt.timedelta(1), nxt + dt.timedelta(1))
    assert r.carry == pytest.approx(day, abs=1e-9 * N)
    assert r.clean_theta == pytest.approx(later.clean - now.clean, abs=1e-9 * N)
    assert r.roll_down == pytest.approx(r.clean_theta, abs=1e-9 * N)
    assert r.theta == pytest.approx(r.carry + r.roll_down, abs=1e-9 * N)
    # A coupon crossed moves theta by about a day of it, never by the whole coupon.
    days = (nxt - today).days
    assert abs(r.theta) < 2 * days * cds.coupon_bps * 1e-4 / 360 * N


def test_book_theta_is_the_single_trade_theta_across_a_coupon_date():
    today = DAYS[0][0]
    rates, credit = market(today)
    cds = nurv.CDS.standard(today, "5Y", coupon_bps=100, notional=N)
    m = nurv.Market(today, rates, {"X": credit})
    import pandas as pd
    book = pd.DataFrame({"name": ["X"], "maturity": [cds.maturity], "accrual_start": [cds.accrual_start],
                         "coupon_bps": [100.0], "notional": [N], "side": ["buy"]})
    got = nurv.value_book(book, m, measures=("theta", "carry", "roll_down", "clean_theta")).values
    r = cds.risk(rates, credit)
    for name in ("theta", "carry", "roll_down", "clean_theta"):
        assert got[name].iloc[0] == getattr(r, name), name


@pytest.mark.parametrize("side", ["buy", "sell"])
@pytest.mark.parametrize("coupon_bps", [100.0, 500.0])
def test_quoted_spread_and_its_cs01_go_through_points_upfront(side, coupon_bps):
    today = dt.date(2026, 12, 21)
    rates, credit = market(today)
    cds = nurv.CDS.standard(today, "5Y", coupon_bps=coupon_bps, notional=N, side=side)
    r = cds.risk(rates, credit)
    terms = dict(maturity=cds.maturity, accrual_start=cds.accrual_start, coupon_bps=coupon_bps,
                 rate_curve=rates, recovery=credit.recovery)
    clean_per_unit = -r.clean / (N * SIGN[side])
    assert nurv.quoted_spread(clean_per_unit, **terms) == r.quoted_spread
    up = nurv.points_upfront(r.quoted_spread + BP, **terms)
    at = nurv.points_upfront(r.quoted_spread, **terms)
    assert r.quoted_cs01 == pytest.approx(-SIGN[side] * (up - at) * N, abs=1e-9 * N)
    # Near par the flat curve's CS01 is the term curve's, within a few percent.
    assert r.quoted_cs01 == pytest.approx(r.cs01, rel=0.05)


def test_a_curve_that_cannot_be_bumped_down_leaves_only_convexity_missing_saying_why():
    import pandas as pd
    today = dt.date(2026, 12, 21)
    # 1bp down takes the first quote below zero: that curve cannot be built.
    rates, credit = market(today, spreads=[0.00005, 0.0004, 0.0008, 0.0012, 0.0016, 0.002, 0.0024, 0.0028])
    cds = nurv.CDS.standard(today, "5Y", coupon_bps=100, notional=N)
    r = cds.risk(rates, credit)
    assert np.isnan(r.cs01_gamma)
    assert list(r.unavailable) == ["cs01_gamma"]
    assert r.unavailable["cs01_gamma"].startswith("spreads -1bp: ")
    assert all(np.isfinite(getattr(r, m)) for m in r._SCALARS if m != "cs01_gamma")
    book = pd.DataFrame({"name": ["X"], "maturity": [cds.maturity], "accrual_start": [cds.accrual_start],
                         "coupon_bps": [100.0], "notional": [N], "side": ["buy"]})
    got = nurv.value_book(book, nurv.Market(today, rates, {"X": credit}), measures=("cs01", "cs01_gamma")).values
    assert got["cs01"].iloc[0] == r.cs01 and np.isnan(got["cs01_gamma"].iloc[0])
    assert got["error"].iloc[0].startswith(
        "cs01_gamma: the credit curve of the spreads 1bp down could not be built: ")


def test_the_engines_row_error_names_the_failed_measure_by_its_place_in_the_measure_table():
    from nurv import _engine
    today = dt.date(2026, 12, 21)
    rates, credit = market(today, spreads=[0.00005, 0.0004, 0.0008, 0.0012, 0.0016, 0.002, 0.0024, 0.0028])
    cds = nurv.CDS.standard(today, "5Y", coupon_bps=100, notional=N)

    def days(d):
        return np.array([(d - dt.date(1601, 1, 1)).days], dtype=np.int32)

    trades = _engine.BookTrades(name=np.zeros(1, np.int32), maturity=days(cds.maturity),
                                accrual_start=days(cds.accrual_start), coupon_bps=np.array([100.0]),
                                notional=np.array([N]), side=np.array([_engine.Side.BUY], np.uint8))
    raw = _engine.value_book(rates._native, [_engine.BookName("X", credit._native)], trades,
                             _engine.BookOptions(measures=["cs01", "cs01_gamma"]))
    assert [nurv.BOOK_MEASURES[m] for m in raw.errors.measure] == ["cs01_gamma"]
    assert raw.errors.kind.tolist() == [_engine.ErrorKind.CURVE_BUILD]
    assert np.isfinite(raw.values["cs01"][0])


@pytest.mark.parametrize("side", ["buy", "sell"])
def test_convexity_cs10_and_spread_shifts_are_values_on_rebuilt_curves(side):
    today = dt.date(2026, 12, 21)
    rates, credit = market(today)
    cds = nurv.CDS.standard(today, "7Y", coupon_bps=100, notional=N, side=side)
    r = cds.risk(rates, credit)
    base = value(cds, rates, credit).dirty

    def on(spreads):
        return value(cds, rates, credit.with_spreads(spreads)).dirty - base

    s = np.asarray(SPREADS)
    assert r.cs01 == pytest.approx(on(s + BP), abs=1e-9 * N)
    assert r.cs01_gamma == pytest.approx(r.cs01 + on(s - BP), abs=1e-9 * N)
    # The second difference is the change of CS01 per bp: CS01 at +1bp less CS01 at the base.
    cs01_up = on(s + 2 * BP) - on(s + BP)
    assert r.cs01_gamma == pytest.approx(cs01_up - r.cs01, rel=0.05)
    assert r.cs10 == pytest.approx(on(s + 10 * BP), abs=1e-9 * N)
    assert r.spread_shifts == pytest.approx({f: on(s * f) for f in (0.5, 1.5, 2.0)}, abs=1e-9 * N)
    # Protection gains less than linearly as spreads widen: the buyer is short convexity.
    assert SIGN[side] * r.cs01_gamma > 0


@pytest.mark.parametrize("tenor, coupon_bps", [("3Y", 100.0), ("5Y", 500.0), ("10Y", 25.0)])
def test_par_spread_prices_the_trade_to_a_clean_value_of_zero(tenor, coupon_bps):
    today = dt.date(2026, 12, 21)
    rates, credit = market(today)
    cds = nurv.CDS.standard(today, tenor, coupon_bps=coupon_bps, notional=N)
    r = cds.risk(rates, credit)
    at_par = nurv.CDS(cds.maturity, accrual_start=cds.accrual_start, coupon_bps=r.par_spread * 1e4, notional=N)
    assert abs(value(at_par, rates, credit).clean) < 1e-9 * N
    # At a quoted end date it is the quote, to the bootstrap's accuracy.
    if tenor == "5Y":
        assert r.par_spread == pytest.approx(SPREADS[5], abs=1e-7)


def test_rpv01_default_probability_and_expected_loss():
    today = dt.date(2026, 12, 21)
    rates, credit = market(today, recovery=0.35)
    cds = nurv.CDS.standard(today, "5Y", coupon_bps=100, notional=N)
    r = cds.risk(rates, credit)

    def dirty(c):
        return value(nurv.CDS(cds.maturity, accrual_start=cds.accrual_start, coupon_bps=c, notional=N),
                     rates, credit).dirty

    # The dirty value falls by the annuity for each unit of coupon the buyer pays.
    assert r.rpv01 == pytest.approx((dirty(100.0) - dirty(300.0)) / 0.02, rel=1e-9)
    # A five-year annuity discounted at 2-3% and a few percent of default: a little under 5 years.
    assert 4.3 * N < r.rpv01 < 5.0 * N
    assert r.default_probability == credit.default_probability(cds.maturity)
    assert r.expected_loss == pytest.approx((1 - 0.35) * credit.default_probability(cds.maturity) * N, rel=1e-15)
    # Undiscounted, the expected loss exceeds the protection leg's value, the dirty value at coupon 0.
    assert r.expected_loss > dirty(0.0) > 0


def test_theta_rolls_over_a_holiday_of_the_contract_calendar():
    # Wednesday 19 June 2024 a holiday of the contract: Tuesday rolls to Thursday.
    today, nxt = dt.date(2024, 6, 18), dt.date(2024, 6, 20)
    desk = nurv.Calendar.from_dates(["2024-06-19"], name="desk")
    conventions = nurv.Conventions(contract_calendar=desk)
    rates = nurv.RateCurve(today, RATES, RATE_TENORS, conventions=conventions)
    ends = [nurv.standard_maturity(today, f"{int(y * 12)}M") for y in QUOTE_YEARS]
    credit = nurv.CreditCurve(rates, SPREADS, ends, effective_date=nurv.accrual_start(today, calendar=desk))
    cds = nurv.CDS.standard(today, "5Y", coupon_bps=100, notional=N, calendar=desk)
    r = cds.risk(rates, credit)
    later = value(cds, *rolled(rates, credit, nxt))
    cash = -coupon(cds, dt.date(2024, 3, 20), dt.date(2024, 6, 20))
    assert r.theta == pytest.approx(later.dirty + cash - value(cds, rates, credit).dirty, abs=1e-9 * N)
    assert r.carry == pytest.approx(-coupon(cds, dt.date(2024, 6, 19), dt.date(2024, 6, 21)), abs=1e-9 * N)
