"""The measures' Python face: CDS.risk against the all-in-one run bit for bit,
the index against the index run, the quoting convention's round trip, the
standard dates against a day-by-day walk, labels and frames, and refusals."""
import datetime as dt
import math
import pickle

import numpy as np
import pandas as pd
import pytest

import nurv

VALUE = dt.date(2026, 12, 21)
RATES = [0.0195, 0.0198, 0.0201, 0.0208, 0.0212, 0.0215, 0.0222, 0.0230,
         0.0238, 0.0246, 0.0254, 0.0261, 0.0268, 0.0274, 0.0280]
RATE_DATES = [dt.date(*d) for d in [(2027, 1, 25), (2027, 2, 23), (2027, 3, 23), (2027, 6, 23), (2027, 9, 23),
                                    (2027, 12, 23), (2028, 12, 25), (2029, 12, 24), (2030, 12, 23),
                                    (2031, 12, 23), (2032, 12, 23), (2033, 12, 23), (2034, 12, 25),
                                    (2035, 12, 24), (2036, 12, 23)]]
SPREAD_DATES = [dt.date(*d) for d in [(2027, 6, 20), (2027, 12, 20), (2028, 12, 20), (2029, 12, 20),
                                      (2030, 12, 20), (2031, 12, 20), (2033, 12, 20), (2036, 12, 20)]]
EFFECTIVE = dt.date(2026, 12, 20)
MARKETS = {
    "investment grade": ([0.0031, 0.0040, 0.0052, 0.0065, 0.0078, 0.0090, 0.0108, 0.0122], 0.4),
    "high yield": ([0.0250, 0.0290, 0.0340, 0.0385, 0.0420, 0.0450, 0.0480, 0.0500], 0.25),
    "distressed": ([0.2500, 0.2300, 0.2100, 0.1950, 0.1850, 0.1750, 0.1650, 0.1600], 0.2),
}
PAR_TENORS = ["6M", "1Y", "3Y", "5Y", "10Y"]
ROLL_TENORS = ["0D", "-6M", "-1Y", "-2Y"]
SHIFTS = [-50.0, 0.0, 25.0, 100.0]


def ddmmyyyy(d):
    return d.strftime("%d/%m/%Y")


@pytest.fixture(scope="module")
def rate_curve():
    return nurv.RateCurve(VALUE, RATES, RATE_DATES)


def credit(rate_curve, market):
    spreads, recovery = MARKETS[market]
    return nurv.CreditCurve(rate_curve, spreads, SPREAD_DATES, effective_date=EFFECTIVE, recovery=recovery)


def all_in_one(cds, market):
    spreads, recovery = MARKETS[market]
    return nurv.cds_all_in_one(
        ddmmyyyy(VALUE), ddmmyyyy(EFFECTIVE), ddmmyyyy(cds.maturity), ddmmyyyy(VALUE), ddmmyyyy(cds.accrual_start),
        recovery, cds.coupon_bps, cds.notional, int(cds.side == "buy"), RATES, PAR_TENORS,
        [ddmmyyyy(d) for d in RATE_DATES], spreads, [], ROLL_TENORS, [ddmmyyyy(d) for d in SPREAD_DATES], SHIFTS, 0)


@pytest.mark.parametrize("market", MARKETS)
@pytest.mark.parametrize("side", ["buy", "sell"])
def test_risk_shares_every_entry_of_the_all_in_one_run_bit_for_bit(rate_curve, market, side):
    cds = nurv.CDS(dt.date(2031, 12, 20), accrual_start=EFFECTIVE, coupon_bps=500 if market != "investment grade"
                   else 100, notional=1e7, side=side)
    # Spread over threads or not, the bumped curves are the same.
    threads = 4 if side == "sell" else 1
    r = cds.risk(rate_curve, credit(rate_curve, market), scenario_shifts=SHIFTS, roll_tenors=ROLL_TENORS,
                 par_tenors=PAR_TENORS, threads=threads)
    run = all_in_one(cds, market)
    assert [r.dirty, r.clean, r.accrued, r.cs01, r.dv01] == list(run[0][:5])
    assert r.premium_strip.values.tolist() == list(run[1])
    assert r.par_spreads.values.tolist() == list(run[2])
    assert r.scenarios.values.tolist() == [list(v) for v in run[3:]]
    assert r.premium_strip.dates == tuple(SPREAD_DATES)
    # The buyer receives the loss given default, pays the accrued and gives up the dirty value.
    buyer = 1 if side == "buy" else -1
    assert buyer * r.jtd == (1 - MARKETS[market][1]) * cds.notional - r.accrued - buyer * r.dirty


def test_bucketed_results_carry_their_labels_and_convert_to_pandas(rate_curve):
    h = credit(rate_curve, "investment grade")
    r = nurv.CDS.standard(VALUE, "5Y").risk(rate_curve, h, scenario_shifts=[0, 10], roll_tenors=["0D", "-1Y"])
    assert r.bucketed_cs01.dates == tuple(SPREAD_DATES)
    assert r.bucketed_dv01.dates == tuple(RATE_DATES)
    assert abs(r.bucketed_cs01.sum() / r.cs01 - 1) < 0.02
    assert abs(r.bucketed_dv01.sum() / r.dv01 - 1) < 0.02

    series = r.bucketed_dv01.to_series()
    assert isinstance(series, pd.Series) and series.name == "bucketed_dv01"
    assert list(series.index) == RATE_DATES and series.tolist() == r.bucketed_dv01.values.tolist()
    frame = r.to_frame()
    assert list(frame.columns) == ["measure", "date", "value"]
    assert frame.groupby("measure").size().to_dict() == {"bucketed_cs01": 8, "bucketed_dv01": 15,
                                                         "premium_strip": 8}
    grid = r.scenarios.to_frame()
    assert len(grid) == 4 and list(grid.columns) == ["shift", "roll_date", "value"]
    assert grid["value"].tolist() == r.scenarios.values.reshape(-1).tolist()
    d = r.to_dict()
    assert d["bucketed_cs01"][SPREAD_DATES[5]] == r.bucketed_cs01[5]
    assert d["scenarios"][10.0][r.scenarios.roll_dates[1]] == r.scenarios.values[1, 1]
    with pytest.raises(dataclasses_frozen()):
        r.cs01 = 0.0

    # A tenor-built rate curve labels its buckets with the tenors as well.
    tenors = ["1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"]
    zt = nurv.RateCurve(VALUE, RATES, tenors)
    rt = nurv.CDS.standard(VALUE, "5Y").risk(zt, h.rebuilt_on(zt))
    assert rt.bucketed_dv01.tenors == tuple(tenors)
    assert list(rt.bucketed_dv01.to_frame().columns) == ["date", "tenor", "bucketed_dv01"]


def dataclasses_frozen():
    import dataclasses
    return dataclasses.FrozenInstanceError


def test_index_per_name_values_and_totals_equal_the_index_run(rate_curve):
    names = {m: credit(rate_curve, m) for m in MARKETS}
    cds = nurv.CDS(dt.date(2031, 12, 20), accrual_start=EFFECTIVE, coupon_bps=100, notional=1e7, side="sell")
    run = nurv.cds_index_all_in_one(
        ddmmyyyy(VALUE), ddmmyyyy(EFFECTIVE), ddmmyyyy(cds.maturity), ddmmyyyy(VALUE), ddmmyyyy(EFFECTIVE),
        [MARKETS[m][1] for m in MARKETS], 100, 1e7, 1, RATES, [], [ddmmyyyy(d) for d in RATE_DATES],
        [MARKETS[m][0] for m in MARKETS], [], [], [ddmmyyyy(d) for d in SPREAD_DATES], [], 0)
    v = nurv.CDSIndex(names, weights=[1, 1, 1]).value(cds)
    per = np.column_stack([v.dirty, v.clean, v.accrued]).reshape(-1).tolist()
    assert per == list(run[0])
    assert list(v.total) == list(run[1][:3])

    equal = nurv.CDSIndex(list(names.items())).value(cds, rate_curve)
    assert equal.weights.tolist() == [1 / 3] * 3
    assert equal.total.dirty == pytest.approx(run[1][0] / 3, rel=1e-12)
    frame = equal.to_frame()
    assert list(frame.index) == list(MARKETS) and frame.loc["distressed", "dirty"] == v.dirty[2]
    assert pickle.loads(pickle.dumps(nurv.CDSIndex(names))).names == tuple(MARKETS)

    with pytest.raises(ValueError, match=r"^weights\[1\]: -1 is not a finite weight"):
        nurv.CDSIndex(names, weights=[1, -1, 1]).value(cds)
    with pytest.raises(ValueError, match=r"^weights: 2 weights for 3 names"):
        nurv.CDSIndex(names, weights=[1, 1]).value(cds)


@pytest.mark.parametrize("weights, expected", [
    (None, (1 / 3,) * 3),
    ([1, 2, 3], (1.0, 2.0, 3.0)),
    (np.array([0.5, 0.25, 0.25]), (0.5, 0.25, 0.25)),
])
def test_index_weights_are_the_given_ones_in_name_order_and_weight_the_total(rate_curve, weights, expected):
    names = {m: credit(rate_curve, m) for m in MARKETS}
    index = nurv.CDSIndex(names, weights=weights)
    for kept in (index, pickle.loads(pickle.dumps(index))):
        assert kept.weights == expected and all(type(w) is float for w in kept.weights)
    cds = nurv.CDS(dt.date(2031, 12, 20), accrual_start=EFFECTIVE, coupon_bps=100, notional=1e7, side="buy")
    v = index.value(cds)
    assert tuple(v.weights) == expected
    # Each name alone on its own curve, weighted by hand.
    alone = [cds.value(rate_curve, names[m]).dirty for m in MARKETS]
    assert list(v.dirty) == alone
    assert v.total.dirty == pytest.approx(sum(w * d for w, d in zip(expected, alone)), rel=1e-14)


QUOTE_TERMS = dict(maturity=dt.date(2031, 12, 20), accrual_start=dt.date(2026, 12, 21))


@pytest.mark.parametrize("coupon_bps", [100, 500])
def test_quoted_spread_inverts_points_upfront_over_a_grid(rate_curve, coupon_bps):
    terms = dict(QUOTE_TERMS, coupon_bps=coupon_bps, rate_curve=rate_curve)
    low, high = nurv.points_upfront([0.0, 10.0], **terms)
    grid = np.linspace(low, high, 25)
    spreads = nurv.quoted_spread(grid, **terms)
    assert isinstance(spreads, np.ndarray) and spreads.shape == grid.shape and (spreads >= 0).all()
    assert np.max(np.abs(nurv.points_upfront(spreads, **terms) - grid)) <= 1e-12
    # One value gives one float, and the contract quoted at its own coupon is at par.
    assert nurv.points_upfront(coupon_bps / 1e4, **terms) == pytest.approx(0.0, abs=1e-10)
    assert isinstance(nurv.quoted_spread(0.0, **terms), float)


@pytest.mark.parametrize("given", [
    [[0.001, 0.01], [0.05, 0.2]],
    np.array([[0.001, 0.01], [0.05, 0.2]]),
    np.array([[0.001], [0.01], [0.05]]),
    np.array([0.01]),
])
def test_quoting_keeps_the_shape_of_many_values(rate_curve, given):
    terms = dict(QUOTE_TERMS, coupon_bps=100, rate_curve=rate_curve)
    upfronts = nurv.points_upfront(given, **terms)
    assert isinstance(upfronts, np.ndarray) and upfronts.shape == np.shape(given)
    assert upfronts.tolist() == np.vectorize(lambda s: nurv.points_upfront(float(s), **terms))(given).tolist()
    spreads = nurv.quoted_spread(upfronts, **terms)
    assert spreads.shape == np.shape(given)
    assert np.max(np.abs(spreads - np.asarray(given))) <= 1e-10


@pytest.mark.parametrize("call, kwargs, message", [
    ("points_upfront", dict(spread=-0.001), r"^spread: -0.001 is outside \[0, 10\]; spreads are decimals"),
    ("points_upfront", dict(spread=[0.01, float("nan")]), r"^spread\[1\]: nan"),
    ("points_upfront", dict(spread=0.01, recovery=1.0), r"^recovery: 1 is not in \[0, 1\)"),
    ("quoted_spread", dict(upfront=0.01, recovery=1.5), r"^recovery: 1.5"),
    ("quoted_spread", dict(upfront=0.9), r"^upfront: 0.9 is out of range"),
    ("quoted_spread", dict(upfront=-0.5), r"^upfront: -0.5 is out of range"),
])
def test_quoting_refuses_bad_inputs_naming_the_argument(rate_curve, call, kwargs, message):
    with pytest.raises(nurv.InvalidArgumentError, match=message):
        getattr(nurv, call)(**kwargs, **QUOTE_TERMS, coupon_bps=100, rate_curve=rate_curve)


@pytest.mark.parametrize("call, args, error, message", [
    (nurv.standard_maturity, ("2026-12-21", "5X"), ValueError, r"^tenor: '5X' is not a tenor"),
    (nurv.standard_maturity, ("2026-12-21", "Y"), ValueError, r"^tenor: 'Y'"),
    (nurv.standard_maturity, ("2026-12-21", 5), TypeError, r"^tenor: expected a tenor text"),
    (nurv.standard_maturity, ("2026-13-01", "5Y"), ValueError, r"^trade_date: "),
    (nurv.imm_dates, ("2027-01-01", "2026-01-01"), ValueError, r"^end: 2026-01-01 is before the start"),
    (nurv.CDS.standard, ("2026-12-21", "10X"), ValueError, r"^tenor: '10X'"),
])
def test_standard_dates_refuse_bad_inputs_naming_the_argument(call, args, error, message):
    with pytest.raises(error, match=message):
        call(*args)


def test_risk_refuses_bad_inputs_naming_the_argument(rate_curve):
    h = credit(rate_curve, "investment grade")
    cds = nurv.CDS.standard(VALUE, "5Y")
    cases = [
        (dict(roll_tenors=["3X"]), r"^roll_tenors\[0\]: '3X' is not a tenor"),
        (dict(roll_tenors=["0D", "soon"]), r"^roll_tenors\[1\]: 'soon' is not an ISO date"),
        (dict(par_tenors=["1Y", "2026-02-30"]), r"^par_tenors\[1\]: '2026-02-30' is not a calendar date"),
        (dict(roll_tenors=["-20Y"]), r"^roll_tenors\[0\]: the rolled maturity 2011-12-20 is before"),
        (dict(scenario_shifts=[float("inf")]), r"^scenario_shifts\[0\]: inf is not finite"),
        (dict(threads=0), r"^threads: 0 is outside 1..1024"),
    ]
    for kwargs, message in cases:
        with pytest.raises(ValueError, match=message):
            cds.risk(rate_curve, h, **kwargs)
    other = nurv.RateCurve(VALUE, [r + 0.01 for r in RATES], RATE_DATES)
    with pytest.raises(ValueError, match=r"^credit_curve: built on another rate curve"):
        cds.risk(other, h)
    with pytest.raises(TypeError, match=r"^credit_curve: expected nurv.CreditCurve"):
        cds.risk(rate_curve, rate_curve)
    with pytest.raises(TypeError, match=r"^threads: expected an int"):
        cds.risk(rate_curve, h, threads=2.0)


# --- standard dates against a day-by-day walk ---------------------------------------------

ONE_DAY = dt.timedelta(days=1)


def is_weekend(d):
    return d.weekday() >= 5


def walk_imm_dates(start, end):
    out, d = [], start
    while d <= end:
        if d.day == 20 and d.month % 3 == 0:
            out.append(d)
        d += ONE_DAY
    return out


def walk_accrual_start(t):
    d = t + ONE_DAY
    while not (d.day == 20 and d.month % 3 == 0):
        d -= ONE_DAY
    while is_weekend(d):
        d += ONE_DAY
    return d


def walk_cash_settle(t):
    d = t + 3 * ONE_DAY
    f = d
    while is_weekend(f):
        f += ONE_DAY
    if f.month == d.month:
        return f
    while is_weekend(d):
        d -= ONE_DAY
    return d


def walk_standard_maturity(t, months):
    # The roll base: the latest of 20 June / 20 December whose half-year has begun by t
    # (20 March / 20 September), found by walking back from t.
    d = t
    while not (d.day == 20 and d.month in (3, 9)):
        d -= ONE_DAY
    base = dt.date(d.year, 6 if d.month == 3 else 12, 20)
    # Then one month boundary at a time, to the 20th.
    d, crossed = base, 0
    while crossed < months or d.day != 20:
        nxt = d + ONE_DAY
        if nxt.month != d.month:
            crossed += 1
        d = nxt
    return d


TENORS = {"6M": 6, "1Y": 12, "3Y": 36, "5Y": 60, "7Y": 84, "10Y": 120}


def test_standard_dates_match_a_day_by_day_walk_for_every_trade_date_of_three_years():
    first, last = dt.date(2026, 1, 1), dt.date(2028, 12, 31)  # 2028 is a leap year
    assert nurv.imm_dates(first, last) == tuple(walk_imm_dates(first, last))
    t = first
    while t <= last:
        assert nurv.accrual_start(t) == walk_accrual_start(t), t
        assert nurv.step_in_date(t) == t + ONE_DAY, t
        assert nurv.cash_settle_date(t) == walk_cash_settle(t), t
        for tenor, months in TENORS.items():
            assert nurv.standard_maturity(t, tenor) == walk_standard_maturity(t, months), (t, tenor)
        t += ONE_DAY
    # The day before a roll date: the maturity rolls from the previous December,
    # while the accrual start is already the (Saturday, so Monday) roll date.
    cds = nurv.CDS.standard("2027-03-19", "5Y", coupon_bps=500, notional=2e6, side="sell")
    assert (cds.maturity, cds.accrual_start) == (dt.date(2031, 12, 20), dt.date(2027, 3, 22))
    assert (cds.coupon_bps, cds.notional, cds.side) == (500, 2e6, "sell")
