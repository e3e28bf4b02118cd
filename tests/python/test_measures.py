"""The measures' Python face: CDS.risk against the all-in-one run bit for bit
(under that run's date rules) and on the contract's (tenors not adjusted),
the index against the index run, the quoting convention's round trip, the
standard dates against a day-by-day walk of each set of rules on weekends and
on holiday calendars, labels and frames, and refusals."""
import datetime as dt
import math
import pickle

import numpy as np
import pandas as pd
import pytest

import nurv
from risk_market import load_market

# The example market file's rate curve and first name ("investment grade").
_EXAMPLE = load_market()
_FIRST = next(iter(_EXAMPLE["credit_curves"].values()))
VALUE = dt.date.fromisoformat(_EXAMPLE["value_date"])
RATES = _EXAMPLE["rate_curve"]["rates"]
RATE_DATES = [dt.date.fromisoformat(d) for d in _EXAMPLE["rate_curve"]["maturities"]]
SPREAD_DATES = [dt.date.fromisoformat(d) for d in _FIRST["maturities"]]
EFFECTIVE = dt.date.fromisoformat(_FIRST["effective_date"])
MARKETS = {
    "investment grade": (_FIRST["spreads"], _FIRST["recovery"]),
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


@pytest.fixture(scope="module")
def all_in_one_curve():
    """The rate curve under the all-in-one's conventions, which its runs are held against."""
    return nurv.RateCurve(VALUE, RATES, RATE_DATES, conventions="all-in-one")


def credit(rate_curve, market):
    spreads, recovery = MARKETS[market]
    return nurv.CreditCurve(rate_curve, spreads, SPREAD_DATES, effective_date=EFFECTIVE, recovery=recovery)


def all_in_one(cds, market):
    spreads, recovery = MARKETS[market]
    return nurv.cds_all_in_one(
        ddmmyyyy(VALUE), ddmmyyyy(EFFECTIVE), ddmmyyyy(cds.maturity), ddmmyyyy(VALUE), ddmmyyyy(cds.accrual_start),
        recovery, cds.coupon_bps, cds.notional, int(cds.side == "buy"), RATES, PAR_TENORS,
        [ddmmyyyy(d) for d in RATE_DATES], spreads, [], ROLL_TENORS, [ddmmyyyy(d) for d in SPREAD_DATES], SHIFTS, 0)


def all_in_one_credit(rate_curve, h):
    """The same quotes on the all-in-one's contract terms: tenors made dates
    as that run makes them (modified following)."""
    return nurv.CreditCurve(rate_curve, h.spreads, h.maturities, effective_date=h.effective_date,
                            recovery=h.recovery, conventions="all-in-one")


def all_in_one_rules_risk(cds, rate_curve, credit_curve, threads=1):
    return cds.risk(rate_curve, all_in_one_credit(rate_curve, credit_curve), scenario_shifts=SHIFTS,
                    roll_tenors=ROLL_TENORS, par_tenors=PAR_TENORS, threads=threads)


@pytest.mark.parametrize("market", MARKETS)
@pytest.mark.parametrize("side", ["buy", "sell"])
def test_risk_shares_every_entry_of_the_all_in_one_run_bit_for_bit(all_in_one_curve, market, side):
    rate_curve = all_in_one_curve
    cds = nurv.CDS(dt.date(2031, 12, 20), accrual_start=EFFECTIVE, coupon_bps=500 if market != "investment grade"
                   else 100, notional=1e7, side=side)
    # Spread over threads or not, the bumped curves are the same.
    threads = 4 if side == "sell" else 1
    r = all_in_one_rules_risk(cds, rate_curve, credit(rate_curve, market), threads)
    run = all_in_one(cds, market)
    assert [r.dirty, r.clean, r.accrued, r.cs01, r.dv01] == list(run[0][:5])
    assert r.premium_strip.values.tolist() == list(run[1])
    assert r.par_spreads.values.tolist() == list(run[2])
    assert r.scenarios.values.tolist() == [list(v) for v in run[3:]]
    assert r.premium_strip.dates == tuple(SPREAD_DATES)
    # The buyer receives the loss given default, pays the accrued and gives up the dirty value.
    buyer = 1 if side == "buy" else -1
    assert buyer * r.jtd == (1 - MARKETS[market][1]) * cds.notional - r.accrued - buyer * r.dirty


@pytest.mark.parametrize("market", MARKETS)
def test_risk_tenors_are_not_adjusted_so_the_zero_roll_is_the_trade_itself(rate_curve, market):
    # The maturity 2031-12-20 is a Saturday, and 2026-12-21 + 5Y a Sunday.
    cds = nurv.CDS(dt.date(2031, 12, 20), accrual_start=EFFECTIVE, coupon_bps=100, notional=1e7)
    h = credit(rate_curve, market)
    r = cds.risk(rate_curve, h, scenario_shifts=SHIFTS, roll_tenors=ROLL_TENORS, par_tenors=PAR_TENORS)
    run = all_in_one_rules_risk(cds, rate_curve, h)
    assert r.scenarios.roll_dates == (dt.date(2031, 12, 20), dt.date(2031, 6, 20), dt.date(2030, 12, 20),
                                      dt.date(2029, 12, 20))
    assert run.scenarios.roll_dates[0] == dt.date(2031, 12, 22)
    assert r.scenarios.values[SHIFTS.index(0.0), 0] == r.clean
    # The other rolls are business days, so they agree; the first differs.
    assert r.scenarios.values[:, 1:].tolist() == run.scenarios.values[:, 1:].tolist()
    assert (r.scenarios.values[:, 0] != run.scenarios.values[:, 0]).all()
    assert r.par_spreads.dates == (dt.date(2027, 6, 21), dt.date(2027, 12, 21), dt.date(2029, 12, 21),
                                   dt.date(2031, 12, 21), dt.date(2036, 12, 21))
    assert run.par_spreads.dates[3:] == (dt.date(2031, 12, 22), dt.date(2036, 12, 22))
    assert r.par_spreads.values[:3].tolist() == run.par_spreads.values[:3].tolist()
    # Every measure that reads no tenor is the same number.
    for name in ("dirty", "clean", "accrued", "cs01", "dv01", "rec01", "jtd", "theta"):
        assert getattr(r, name) == getattr(run, name), name


def test_the_readme_trade_scenario_grid_starts_at_its_clean_value(rate_curve):
    cds = nurv.CDS.standard(VALUE, "5Y", coupon_bps=100)
    h = credit(rate_curve, "investment grade")
    r = cds.risk(rate_curve, h, scenario_shifts=[0.0], roll_tenors=["0D"])
    assert r.clean == pytest.approx(-46_388.00, abs=0.005)
    assert r.scenarios.values[0, 0] == r.clean
    # Adjusted to Monday, as the all-in-one run rolls, it was another trade's value.
    moved = cds.risk(rate_curve, all_in_one_credit(rate_curve, h), scenario_shifts=[0.0], roll_tenors=["0D"])
    assert moved.scenarios.values[0, 0] == pytest.approx(-46_113.68, abs=0.005)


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


def test_index_per_name_values_and_totals_equal_the_index_run(all_in_one_curve):
    rate_curve = all_in_one_curve
    names = {m: credit(rate_curve, m) for m in MARKETS}
    cds = nurv.CDS(dt.date(2031, 12, 20), accrual_start=EFFECTIVE, coupon_bps=100, notional=1e7, side="sell")
    run = nurv.cds_index_all_in_one(
        ddmmyyyy(VALUE), ddmmyyyy(EFFECTIVE), ddmmyyyy(cds.maturity), ddmmyyyy(VALUE), ddmmyyyy(EFFECTIVE),
        [MARKETS[m][1] for m in MARKETS], 100, 1e7, 1, RATES, [], [ddmmyyyy(d) for d in RATE_DATES],
        [MARKETS[m][0] for m in MARKETS], [], [], [ddmmyyyy(d) for d in SPREAD_DATES], [], 0)
    # A basket of curves is the deprecated form of an index; it keeps its value().
    with pytest.deprecated_call():
        v = nurv.CDSIndex(names, weights=[1, 1, 1]).value(cds)
    per = np.column_stack([v.dirty, v.clean, v.accrued]).reshape(-1).tolist()
    assert per == list(run[0])
    assert list(v.total) == list(run[1][:3])

    with pytest.deprecated_call():
        equal = nurv.CDSIndex(list(names.items())).value(cds, rate_curve)
    assert equal.weights.tolist() == [1 / 3] * 3
    assert equal.total.dirty == pytest.approx(run[1][0] / 3, rel=1e-12)
    frame = equal.to_frame()
    assert list(frame.index) == list(MARKETS) + ["total"] and frame.loc["distressed", "dirty"] == v.dirty[2]
    assert frame.loc["total", "dirty"] == equal.total.dirty and frame.loc["total", "weight"] == pytest.approx(1)
    with pytest.deprecated_call():
        assert pickle.loads(pickle.dumps(nurv.CDSIndex(names))).names == tuple(MARKETS)

    with pytest.raises(ValueError, match=r"^weights\[1\]: -1 is not a finite weight"), pytest.deprecated_call():
        nurv.CDSIndex(names, weights=[1, -1, 1]).value(cds)
    with pytest.raises(ValueError, match=r"^weights: 2 weights for 3 names"), pytest.deprecated_call():
        nurv.CDSIndex(names, weights=[1, 1]).value(cds)


@pytest.mark.parametrize("weights, expected", [
    (None, (1 / 3,) * 3),
    ([1, 2, 3], (1.0, 2.0, 3.0)),
    (np.array([0.5, 0.25, 0.25]), (0.5, 0.25, 0.25)),
])
def test_index_weights_are_the_given_ones_in_name_order_and_weight_the_total(rate_curve, weights, expected):
    names = {m: credit(rate_curve, m) for m in MARKETS}
    with pytest.deprecated_call():  # the mapping form: weights that need not sum to 1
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
        (dict(threads=0), r"^threads: expected a whole number from 1 to 1024, got 0"),
    ]
    for kwargs, message in cases:
        with pytest.raises(ValueError, match=message):
            cds.risk(rate_curve, h, **kwargs)
    other = nurv.RateCurve(VALUE, [r + 0.01 for r in RATES], RATE_DATES)
    with pytest.raises(ValueError, match=r"^credit_curve: built on another rate curve"):
        cds.risk(other, h)
    with pytest.raises(TypeError, match=r"^credit_curve: expected nurv.CreditCurve"):
        cds.risk(rate_curve, rate_curve)
    # One rule for a thread count on every route, whatever is wrong with it.
    with pytest.raises(nurv.InvalidArgumentError, match=r"^threads: expected a whole number from 1 to 1024, got 2.0"):
        cds.risk(rate_curve, h, threads=2.0)


# --- standard dates against a day-by-day walk ---------------------------------------------

ONE_DAY = dt.timedelta(days=1)
WALK_YEARS = range(2024, 2031)


def is_weekend(d):
    return d.weekday() >= 5


def walk_imm_dates(start, end):
    out, d = [], start
    while d <= end:
        if d.day == 20 and d.month % 3 == 0:
            out.append(d)
        d += ONE_DAY
    return out


def is_roll_date(d):
    return d.day == 20 and d.month % 3 == 0


# The all-in-one run's rules, weekends only: the roll date on or before
# trade + 1, then moved forward; trade + 3 days, modified following.
def walk_accrual_start(t):
    d = t + ONE_DAY
    while not is_roll_date(d):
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


# The contract rules on a set of holidays: the latest roll date whose first
# business day on or after it is on or before trade + 1; three business days on.
def business(d, holidays):
    return not is_weekend(d) and d not in holidays


def walk_contract_accrual_start(t, holidays):
    step_in = t + ONE_DAY
    d = step_in
    while True:
        if is_roll_date(d):
            b = d
            while not business(b, holidays):
                b += ONE_DAY
            if b <= step_in:
                return b
        d -= ONE_DAY


def walk_contract_cash_settle(t, holidays):
    d, counted = t, 0
    while counted < 3:
        d += ONE_DAY
        counted += business(d, holidays)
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


def package_holidays(codes):
    """The holidays of codes joined by '+', read from the holidays package itself."""
    import holidays
    out = set()
    for code in codes.split("+"):
        if code in holidays.list_supported_financial():
            out |= set(holidays.financial_holidays(code, years=range(2020, 2035)))
        else:
            country, _, subdivision = code.partition("-")
            out |= set(holidays.country_holidays(country, subdiv=subdivision or None, years=range(2020, 2035)))
    return out


def trade_dates(years):
    t, last = dt.date(years[0], 1, 1), dt.date(years[-1], 12, 31)
    while t <= last:
        yield t
        t += ONE_DAY


# A desk's holidays on and after roll dates, so that their business days move.
DESK_HOLIDAYS = {dt.date(2025, 6, 20), dt.date(2025, 9, 22), dt.date(2025, 9, 23), dt.date(2026, 3, 20),
                 dt.date(2026, 12, 21), dt.date(2026, 12, 22), dt.date(2028, 12, 20), dt.date(2028, 12, 21)}


@pytest.mark.parametrize("codes", [None, "TAR", "USNY+GB-ENG", "desk"])
def test_standard_dates_follow_the_contract_rules_on_every_trade_date_from_2024_to_2030(codes):
    if codes == "desk":
        calendar, holidays = nurv.Calendar.from_dates(sorted(DESK_HOLIDAYS), name="desk"), DESK_HOLIDAYS
    else:
        calendar = nurv.Calendar(codes) if codes else nurv.Calendar.weekends()
        holidays = package_holidays(codes) if codes else set()
    first, last = dt.date(WALK_YEARS[0], 1, 1), dt.date(WALK_YEARS[-1], 12, 31)
    assert nurv.imm_dates(first, last, calendar=calendar) == tuple(walk_imm_dates(first, last))
    for t in trade_dates(WALK_YEARS):
        assert nurv.accrual_start(t, calendar=calendar) == walk_contract_accrual_start(t, holidays), t
        assert nurv.step_in_date(t, calendar=calendar) == t + ONE_DAY, t
        assert nurv.cash_settle_date(t, calendar=calendar) == walk_contract_cash_settle(t, holidays), t
        for tenor, months in TENORS.items():
            assert nurv.standard_maturity(t, tenor, calendar=calendar) == walk_standard_maturity(t, months), \
                (t, tenor)


def test_the_all_in_one_rules_stay_reachable_and_differ_where_reported():
    accrual = settle = 0
    for t in trade_dates(WALK_YEARS):
        old_start = nurv._stddates._accrual_start(t, None, "all-in-one")
        old_settle = nurv._stddates._cash_settle_date(t, None, "all-in-one")
        assert old_start == walk_accrual_start(t), t
        assert old_settle == walk_cash_settle(t), t
        # Those rules ignore any calendar.
        assert nurv._stddates._cash_settle_date(t, "TAR", "all-in-one") == old_settle, t
        if t.year <= 2027:
            accrual += old_start != nurv.accrual_start(t)
            settle += old_settle != nurv.cash_settle_date(t)
    assert (accrual, settle) == (11, 641)


@pytest.mark.parametrize("trade, accrual_start, all_in_one", [
    ("2025-09-19", dt.date(2025, 6, 20), dt.date(2025, 9, 22)),  # roll on a Saturday, step-in on it
    ("2027-03-19", dt.date(2026, 12, 21), dt.date(2027, 3, 22)),  # roll on a Saturday
    ("2026-12-20", dt.date(2026, 12, 21), dt.date(2026, 12, 21)),  # step-in on the roll's business day
])
def test_a_trade_before_its_roll_business_day_accrues_from_the_previous_roll(trade, accrual_start, all_in_one):
    assert nurv.accrual_start(trade) == accrual_start
    assert nurv._stddates._accrual_start(trade, None, "all-in-one") == all_in_one
    cds = nurv.CDS.standard(trade, "5Y", coupon_bps=500, notional=2e6, side="sell")
    assert cds.accrual_start == accrual_start
    assert (cds.coupon_bps, cds.notional, cds.side) == (500, 2e6, "sell")


def test_the_standard_trade_of_a_saturday_roll_charges_the_accrued_since_the_previous_roll():
    trade = dt.date(2025, 9, 19)
    z = nurv.RateCurve(trade, RATES, ["1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y",
                                      "8Y", "9Y", "10Y"])
    h = nurv.CreditCurve(z, [0.0060, 0.0080, 0.0100], [dt.date(2026, 9, 20), dt.date(2028, 9, 20),
                                                         dt.date(2030, 9, 20)], effective_date=trade)
    v = nurv.CDS.standard(trade, "5Y", coupon_bps=100, notional=1e7).value(z, h)
    # 100bp on 10mm, Act/360, from 2025-06-20 to the step-in 2025-09-20: 92 days.
    assert v.accrued == pytest.approx(1e7 * 0.01 * 92 / 360, abs=1e-6)
    assert round(v.accrued, 2) == 25_555.56
    # Accruing from the September roll's business day, after the step-in, it charged none.
    late = nurv.CDS(nurv.standard_maturity(trade, "5Y"), accrual_start="2025-09-22", coupon_bps=100,
                    notional=1e7).value(z, h)
    assert late.accrued == 0.0


def test_cash_settlement_is_three_business_days_on():
    assert nurv.cash_settle_date("2024-03-28") == dt.date(2024, 4, 2)
    assert nurv._stddates._cash_settle_date("2024-03-28", None, "all-in-one") == dt.date(2024, 3, 29)
    # Good Friday and Easter Monday close TARGET as well.
    assert nurv.cash_settle_date("2024-03-28", calendar="TAR") == dt.date(2024, 4, 4)


@pytest.mark.parametrize("call", [nurv.accrual_start, nurv.cash_settle_date, nurv.step_in_date])
def test_standard_date_helpers_refuse_a_calendar_that_is_not_one(call):
    with pytest.raises(TypeError, match=r"^calendar: expected a nurv.Calendar"):
        call("2026-12-21", calendar=5)
    with pytest.raises(nurv.InvalidArgumentError, match=r"^calendar: 'ZZ' is neither"):
        call("2026-12-21", calendar="ZZ")
