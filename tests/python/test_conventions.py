"""Named conventions: the record and its presets, overnight-index curves
repriced by a pricer of their own, curves a desk brings, credit curves by
tenor, contract terms carried from the rate curve to prices, market files."""
import dataclasses
import datetime as dt
import json
import math
import pickle

import numpy as np
import pytest

import nurv

VALUE = dt.date(2027, 1, 14)  # a Thursday: spot lags cross a weekend and the holiday after it
# Holidays inside the first year: on the spot-lag path, on maturities, at a month end.
HOLIDAYS = [dt.date(2027, 1, 18), dt.date(2027, 2, 19), dt.date(2027, 4, 19), dt.date(2027, 5, 31),
            dt.date(2027, 7, 16), dt.date(2027, 7, 19), dt.date(2028, 1, 18), dt.date(2028, 1, 19),
            dt.date(2029, 1, 19), dt.date(2032, 1, 19)]
TENORS = ["1W", "1M", "3M", "4M", "6M", "9M", "1Y", "18M", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y",
          "10Y", "12Y", "15Y"]
RATES = [0.0402, 0.0405, 0.0411, 0.0413, 0.0418, 0.0421, 0.0423, 0.0417, 0.0409, 0.0398, 0.0394, 0.0391,
         0.0392, 0.0393, 0.0396, 0.0398, 0.0401, 0.0405, 0.0409]
# A swap one period longer than the last solved point follows from it in
# closed form; past a gap in the ladder (12Y, 15Y) the library's root search
# fits it to its price accuracy.
FITTED = {"12Y", "15Y"}
OVERNIGHT = ["USD", "EUR", "GBP", "JPY", "CHF"]


@pytest.fixture(scope="module")
def desk_calendar():
    """A desk's calendar with holidays in the first year."""
    return nurv.Calendar.from_dates(HOLIDAYS, name="desk")


# --- an independent reading of the documented fields -------------------------

def is_business(d, holidays):
    return d.weekday() < 5 and d not in holidays


def roll(d, rule, holidays):
    if rule == "none":
        return d
    step = -1 if rule == "preceding" else 1
    out = d
    while not is_business(out, holidays):
        out += dt.timedelta(days=step)
    if rule == "modified_following" and out.month != d.month:
        out = d
        while not is_business(out, holidays):
            out -= dt.timedelta(days=1)
    return out


def add_months(d, months):
    y, m = divmod(d.month - 1 + months, 12)
    y, m = d.year + y, m + 1
    last = (dt.date(y + m // 12, m % 12 + 1, 1) - dt.timedelta(days=1)).day
    return dt.date(y, m, min(d.day, last))


def add_tenor(d, tenor):
    n, unit = int(tenor[:-1]), tenor[-1]
    if unit == "W":
        return d + dt.timedelta(days=7 * n)
    return add_months(d, n * (12 if unit == "Y" else 1))


def spot_of(value_date, lag, rule, holidays):
    n, unit = int(lag[:-1]), lag[-1]
    if unit == "D":
        return roll(value_date + dt.timedelta(days=n), rule, holidays)
    if n == 0:
        return roll(value_date, rule, holidays)
    d = value_date
    for _ in range(n):
        d += dt.timedelta(days=1)
        while not is_business(d, holidays):
            d += dt.timedelta(days=1)
    return d


def year_fraction(start, end, day_count):
    return (end - start).days / {"Act/360": 360.0, "Act/365F": 365.0}[day_count]


def compounded_overnight_leg(curve, start, end, holidays, day_count):
    """The floating leg's PV per unit notional over one period: each business
    day's overnight forward off the curve, compounded to the period's end,
    paid there."""
    growth, d = 1.0, start
    while d < end:
        nxt = d + dt.timedelta(days=1)
        while nxt < end and not is_business(nxt, holidays):
            nxt += dt.timedelta(days=1)
        tau = year_fraction(d, nxt, day_count)
        fixing = (curve.discount(d) / curve.discount(nxt) - 1.0) / tau
        growth *= 1.0 + fixing * tau
        d = nxt
    return curve.discount(end) * (growth - 1.0)


@pytest.mark.parametrize("own_calendar", [True, False], ids=["own calendar", "desk calendar"])
@pytest.mark.parametrize("preset", OVERNIGHT)
def test_each_overnight_preset_reprices_its_instruments_as_its_fields_describe_them(preset, own_calendar,
                                                                                     desk_calendar):
    c = nurv.conventions(preset)
    if own_calendar:
        # The index's own holidays, as nurv.Calendar lists them for its code.
        holidays = set(nurv.Calendar(c.rate_calendar).holidays(VALUE, dt.date(2045, 1, 1)))
        assert any(d < dt.date(2028, 1, 14) for d in holidays)
    else:
        c = c.replace(rate_calendar=desk_calendar, contract_calendar=desk_calendar)
        holidays = set(HOLIDAYS)
    curve = nurv.RateCurve(VALUE, RATES, TENORS, conventions=c)
    spot = spot_of(VALUE, c.spot_lag, c.bad_day, holidays)
    assert curve.spot_date == spot
    dc = c.fixed_day_count
    year_end = roll(add_months(spot, 12), c.bad_day, holidays)
    singles = 0
    for tenor, rate in zip(TENORS, RATES):
        maturity = roll(add_tenor(spot, tenor), c.bad_day, holidays)
        if maturity <= year_end:
            singles += 1
            # One payment: a simple rate from spot.
            assert curve.discount(maturity) * (1 + rate * year_fraction(spot, maturity, c.deposit_day_count)) == \
                pytest.approx(1.0, rel=0, abs=1e-12), tenor
            continue
        years = int(tenor[:-1]) // (12 if tenor.endswith("M") else 1)
        ends = [roll(add_months(spot, 12 * k), c.bad_day, holidays) for k in range(1, years + 1)]
        if tenor.endswith("M"):  # 18M: a short front period, then annual to maturity
            ends = [roll(add_months(spot, 6), c.bad_day, holidays), maturity]
        starts = [spot] + ends[:-1]
        annuity = sum(year_fraction(s, e, dc) * curve.discount(e) for s, e in zip(starts, ends))
        floating = sum(compounded_overnight_leg(curve, s, e, holidays, c.deposit_day_count)
                       for s, e in zip(starts, ends))
        # Par: the fixed leg is worth the compounded overnight leg, and that leg 1 - D(T).
        assert rate * annuity == pytest.approx(floating, rel=0, abs=1e-10 if tenor in FITTED else 1e-12), tenor
        assert floating == pytest.approx(1.0 - curve.discount(maturity), rel=0, abs=1e-12), tenor
    assert curve.deposits == singles


def test_overnight_tenors_count_from_spot_and_the_deposit_count_is_derived(desk_calendar):
    c = nurv.conventions("USD").replace(rate_calendar=desk_calendar)
    curve = nurv.RateCurve(VALUE, RATES, TENORS, conventions=c)
    assert curve.spot_date == dt.date(2027, 1, 19)
    assert curve.maturities[:2] == (dt.date(2027, 1, 26), dt.date(2027, 2, 19))
    assert curve.deposits == TENORS.index("1Y") + 1
    # The same instruments by date build the same curve; a deposit count that
    # contradicts the maturities is refused.
    by_date = nurv.RateCurve(VALUE, RATES, curve.maturities, conventions=c, deposits=curve.deposits)
    assert by_date.points == curve.points
    with pytest.raises(nurv.InvalidArgumentError, match=r"deposits: 6 given, but 7 instruments mature within"):
        nurv.RateCurve(VALUE, RATES, TENORS, conventions=c, deposits=6)
    with pytest.raises(nurv.InvalidArgumentError, match=r"maturities: none within a year of spot"):
        nurv.RateCurve(VALUE, RATES[-3:], TENORS[-3:], conventions=c)


# --- the record ----------------------------------------------------------------

def test_the_record_is_frozen_printed_and_replaced_field_by_field():
    usd = nurv.conventions("USD")
    assert set(nurv.CONVENTIONS) == {"EUR-IBOR", "all-in-one", *OVERNIGHT}
    with pytest.raises(dataclasses.FrozenInstanceError):
        usd.spot_lag = "1B"
    lines = str(usd).splitlines()
    assert [l.split()[0] for l in lines] == [f.name for f in dataclasses.fields(usd)]
    assert "spot_lag            2B" in lines
    mine = usd.replace(name="desk", spot_lag="1B")
    assert (mine.spot_lag, mine.name, usd.spot_lag) == ("1B", "desk", "2B")
    assert mine != usd and mine == usd.replace(name="desk", spot_lag="1B")
    assert pickle.loads(pickle.dumps(mine)) == mine
    assert nurv.Conventions(**mine.to_dict()) == mine
    # The default is the engine's ladder with the contract's dates; the all-in-one differs in its dates.
    ibor, aio = nurv.conventions("EUR-IBOR"), nurv.conventions("all-in-one")
    assert nurv.Conventions() == ibor.replace(name="custom")
    assert {f.name for f in dataclasses.fields(ibor) if getattr(ibor, f.name) != getattr(aio, f.name)} == \
        {"name", "cash_settle_lag", "maturity_bad_day"}


@pytest.mark.parametrize("field, value, message", [
    ("spot_lag", "2X", "spot_lag: '2X' is not a lag"),
    ("cash_settle_lag", "B", "cash_settle_lag: 'B' is not a lag"),
    ("deposit_day_count", "Act/999", "deposit_day_count: 'Act/999' is not a day count"),
    ("fixed_frequency", "2Z", "fixed_frequency: '2Z' is not a payment interval"),
    ("day_count", "nope", "day_count: 'nope' is not a day count"),
    ("bad_day", "modified", "bad_day: 'modified' is not one of"),
    ("instruments", "futures", "instruments: 'futures' is neither"),
])
def test_a_field_that_does_not_parse_is_refused_by_name(field, value, message):
    with pytest.raises(nurv.InvalidArgumentError, match=f"^{message}"):
        nurv.conventions("EUR").replace(**{field: value})


def test_unknown_names_and_kinds_are_refused():
    with pytest.raises(nurv.InvalidArgumentError, match=r"conventions: 'US' is not one of 'EUR-IBOR', 'all-in-one'"):
        nurv.conventions("US")
    with pytest.raises(TypeError, match="conventions: expected a preset name or a Conventions"):
        nurv.RateCurve(VALUE, [0.01], ["1Y"], conventions=1)
    with pytest.raises(TypeError, match="spot_lag: expected a str"):
        nurv.Conventions(spot_lag=2)
    with pytest.raises(TypeError, match="no field 'spotlag'"):
        nurv.conventions("USD").replace(spotlag="2B")
    # Calendar codes are read when a curve first needs them.
    unknown = nurv.conventions("USD").replace(contract_calendar="USNYY")
    with pytest.raises(nurv.InvalidArgumentError, match="^contract_calendar: 'USNYY' is neither"):
        nurv.RateCurve(VALUE, [0.01], ["1Y"], conventions=unknown)


# --- curves a desk brings --------------------------------------------------------

NODES = [dt.date(2027, 1, 21), dt.date(2027, 4, 14), dt.date(2027, 7, 14), dt.date(2028, 1, 14),
         dt.date(2030, 1, 14), dt.date(2037, 1, 14), dt.date(2057, 1, 15)]
FACTORS = [0.99922, 0.99051, 0.98009, 0.96103, 0.88412, 0.67015, 0.27114]


def log_linear(d):
    """Discount factors interpolated log-linearly from 1 at the value date through the nodes,
    the last segment's forward continued past the last node."""
    ts = [0.0] + [(n - VALUE).days for n in NODES]
    logs = [0.0] + [math.log(f) for f in FACTORS]
    t = (d - VALUE).days
    k = min(max(np.searchsorted(ts, t) - 1, 0), len(ts) - 2)
    return math.exp(logs[k] + (logs[k + 1] - logs[k]) * (t - ts[k]) / (ts[k + 1] - ts[k]))


def test_discount_factors_read_back_at_their_nodes_and_interpolate_log_linearly():
    curve = nurv.RateCurve.from_discount_factors(VALUE, NODES, FACTORS)
    assert (curve.spot_date, curve.deposits, curve.tenors) == (VALUE, 0, None)
    assert np.max(np.abs(curve.discount(NODES) / FACTORS - 1)) <= 1e-15
    between = [VALUE + dt.timedelta(days=k) for k in range(1, (NODES[-1] - VALUE).days + 400, 7)]
    expected = np.array([log_linear(d) for d in between])
    assert np.max(np.abs(curve.discount(between) / expected - 1)) <= 1e-14
    # Zero rates as zero_rate reports them build the same curve; they read back as given.
    zeros = curve.zero_rate(NODES)
    again = nurv.RateCurve.from_zero_rates(VALUE, NODES, zeros)
    assert again.zero_rate(NODES).tolist() == zeros.tolist() == list(curve.rates)
    assert again.discount(between).tolist() == curve.discount(between).tolist()
    assert pickle.loads(pickle.dumps(curve)) == curve == again.with_rates(curve.rates)
    bumped = curve.with_rates([r + 0.0001 for r in curve.rates])
    assert bumped.zero_rate(NODES) - zeros == pytest.approx(np.full(len(NODES), 0.0001), abs=1e-15)


@pytest.mark.parametrize("dates, factors, message", [
    (NODES[:2], [0.999, 0.0], r"discount_factors\[1\]: 0 is not a positive number"),
    (NODES[:2], [0.999, math.nan], r"discount_factors\[1\]: nan is not a positive number"),
    ([NODES[1], NODES[0]], [0.99, 0.98], r"dates\[1\]: 2027-01-21 is not after 2027-04-14"),
    ([VALUE], [1.0], r"dates\[0\]: 2027-01-14 is not after the value date"),
    (NODES[:2], [0.99], r"dates: 2 entries for 1 discount factors"),
])
def test_bad_points_are_refused_naming_the_entry(dates, factors, message):
    with pytest.raises(nurv.InvalidArgumentError, match=message):
        nurv.RateCurve.from_discount_factors(VALUE, dates, factors)


def test_a_trade_on_a_desks_copy_of_a_bootstrapped_curve_values_as_on_the_original():
    rates = nurv.RateCurve(VALUE, RATES[:7] + [0.041, 0.040, 0.039], TENORS[:7] + ["2Y", "5Y", "10Y"])
    nodes = [p.date for p in rates.points]
    # The copy's time zero is the value date; the original's is spot, two days on.
    copy = nurv.RateCurve.from_discount_factors(
        VALUE, nodes, rates.discount(nodes) / rates.discount(VALUE))
    quotes = dict(spreads=[0.004, 0.006, 0.009, 0.012], maturities=["1Y", "3Y", "5Y", "10Y"], effective_date=VALUE)
    cds = nurv.CDS.standard(VALUE, "5Y")
    v, w = (cds.value(z, nurv.CreditCurve(z, **quotes)) for z in (rates, copy))
    assert w.dirty == pytest.approx(v.dirty, rel=1e-10)
    assert w.accrued == v.accrued


# --- credit curves by tenor, contract terms from the rate curve ------------------

@pytest.mark.parametrize("value_date", [dt.date(2026, 12, 21), dt.date(2027, 3, 19), dt.date(2027, 3, 20)])
def test_credit_tenors_are_the_standard_maturities_from_the_value_date(value_date):
    rates = nurv.RateCurve(value_date, RATES[:7], TENORS[:7])
    tenors = ["6M", "1Y", "3Y", "5Y", "7Y", "10Y"]
    spreads = [0.003, 0.004, 0.0065, 0.009, 0.0105, 0.012]
    by_tenor = nurv.CreditCurve(rates, spreads, tenors, effective_date=value_date)
    dates = [nurv.standard_maturity(value_date, t) for t in tenors]
    by_date = nurv.CreditCurve(rates, spreads, dates, effective_date=value_date)
    assert by_tenor.maturities == tuple(dates)
    assert [(p.date, struct_bits(p.rate)) for p in by_tenor.points] == \
        [(p.date, struct_bits(p.rate)) for p in by_date.points]


@pytest.mark.parametrize("tenors, message", [
    (["1Y", "5X"], r"^maturities\[1\]: '5X' is not a tenor"),
    (["1Y", "-5Y"], r"^maturities\[1\]: '-5Y' is not a tenor"),
    (["5Y", "1Y"], r"^maturities\[1\]: 2027-12-20 is not after 2031-12-20"),
])
def test_bad_credit_tenors_are_refused_naming_the_entry(tenors, message):
    rates = nurv.RateCurve(VALUE, RATES[:7], TENORS[:7])
    with pytest.raises(nurv.InvalidArgumentError, match=message):
        nurv.CreditCurve(rates, [0.01, 0.02], tenors, effective_date=VALUE)


def struct_bits(x):
    return np.float64(x).tobytes()


def all_in_one_value(trade_date, rates, credit, cds):
    f = "%d/%m/%Y"
    run = nurv.cds_all_in_one(
        trade_date.strftime(f), credit.effective_date.strftime(f), cds.maturity.strftime(f), trade_date.strftime(f),
        cds.accrual_start.strftime(f), credit.recovery, cds.coupon_bps, cds.notional, int(cds.side == "buy"),
        list(rates.rates), [], [d.strftime(f) for d in rates.maturities], list(credit.spreads), [], [],
        [d.strftime(f) for d in credit.maturities], [], 0)
    return tuple(run[0][:3])


def test_the_credit_curve_takes_its_contract_terms_from_the_rate_curve_unless_given():
    # A Thursday: T+3 calendar days is a Sunday (rolled to Monday), T+3 business days a Tuesday.
    today = dt.date(2027, 1, 14)
    swap_dates = [add_months(today, m) for m in (1, 2, 3, 6, 9, 12)] + \
        [add_months(today, 12 * y) for y in (2, 3, 4, 5, 6, 7, 8, 9, 10)]
    quotes = dict(spreads=[0.003, 0.004, 0.005, 0.0065, 0.0078, 0.009, 0.0108, 0.012],
                  maturities=["6M", "1Y", "2Y", "3Y", "4Y", "5Y", "7Y", "10Y"], effective_date=today)
    cds = nurv.CDS(dt.date(2032, 3, 20), accrual_start=dt.date(2026, 12, 21), coupon_bps=100, notional=1e7)
    ibor = nurv.RateCurve(today, [0.02 + 0.0005 * k for k in range(15)], swap_dates)
    aio = nurv.RateCurve(today, ibor.rates, swap_dates, conventions="all-in-one")
    assert ibor.points == aio.points  # the same instruments
    h = nurv.CreditCurve(ibor, **quotes)
    h_aio = nurv.CreditCurve(ibor, **quotes, conventions="all-in-one")
    assert (h.conventions, h_aio.conventions) == (ibor.conventions, nurv.conventions("all-in-one"))
    assert h_aio.with_spreads(h.spreads).conventions == h_aio.conventions
    kept = pickle.loads(pickle.dumps(nurv.CreditCurve(ibor, **quotes, conventions="all-in-one",
                                                      recovery_fallback="allow")))
    assert (kept.conventions, kept.recovery_fallback, kept.cash_settle_date) == \
        (h_aio.conventions, "allow", h_aio.cash_settle_date)
    run = all_in_one_value(today, aio, h_aio, cds)
    assert tuple(cds.value(ibor, h_aio)) == run == tuple(cds.value(aio, nurv.CreditCurve(aio, **quotes)))
    # Under the default the value is as of T+3 business days: five calendar days on this Thursday.
    five_days = nurv.CreditCurve(ibor, **quotes, conventions=nurv.conventions("all-in-one").replace(
        cash_settle_lag="5D"))
    assert tuple(cds.value(ibor, h)) == tuple(cds.value(ibor, five_days)) != run


def test_risk_rolls_tenors_by_the_credit_curves_maturity_rule():
    today = dt.date(2027, 1, 14)
    rates = nurv.RateCurve(today, RATES[:7] + [0.041, 0.040, 0.039], TENORS[:7] + ["2Y", "5Y", "10Y"])
    quotes = dict(spreads=[0.004, 0.006, 0.009, 0.012], maturities=["1Y", "3Y", "5Y", "10Y"], effective_date=today)
    cds = nurv.CDS(dt.date(2031, 12, 20), accrual_start=dt.date(2026, 12, 21), coupon_bps=100, notional=1e7)
    ibor = cds.risk(rates, nurv.CreditCurve(rates, **quotes), roll_tenors=["0D", "-1Y"], par_tenors=["5Y"],
                    scenario_shifts=[0.0])
    aio = cds.risk(rates, nurv.CreditCurve(rates, **quotes, conventions="all-in-one"),
                   roll_tenors=["0D", "-1Y"], par_tenors=["5Y"], scenario_shifts=[0.0])
    # 2031-12-20 is a Saturday, 2030-12-20 a Friday, 2032-01-14 a Wednesday.
    assert ibor.scenarios.roll_dates == (dt.date(2031, 12, 20), dt.date(2030, 12, 20))
    assert aio.scenarios.roll_dates == (dt.date(2031, 12, 22), dt.date(2030, 12, 20))
    assert ibor.scenarios.values[0, 0] == ibor.clean  # the "0D" cell is the trade itself
    assert ibor.par_spreads.dates == aio.par_spreads.dates == (dt.date(2032, 1, 14),)


# --- market files ----------------------------------------------------------------

def market(**top):
    data = {"value_date": "2027-01-14",
            "rate_curve": {"rates": RATES, "maturities": TENORS},
            "credit_curves": {"A": {"spreads": [0.004, 0.009], "maturities": ["2028-03-20", "2032-03-20"],
                                    "effective_date": "2027-01-14"},
                              "B": {"spreads": [0.004, 0.009], "maturities": ["2028-03-20", "2032-03-20"],
                                    "effective_date": "2027-01-14", "conventions": "all-in-one"}}}
    data.update(top)
    return data


def test_a_market_file_names_its_conventions_at_the_top_or_per_curve():
    m = nurv.Market.from_dict(market(conventions="USD"))
    usd = nurv.conventions("USD")
    assert m.rates.conventions == m.credit("A").conventions == usd
    assert m.credit("B").conventions == nurv.conventions("all-in-one")
    assert m.rates.points == nurv.RateCurve(VALUE, RATES, TENORS, conventions=usd).points
    # New York holidays: Martin Luther King Day, 18 January 2027, is not a spot date.
    assert m.rates.spot_date == dt.date(2027, 1, 19)
    again = pickle.loads(pickle.dumps(m))
    assert (again.rates, again.credit("B")) == (m.rates, m.credit("B"))
    tweaked = nurv.Market.from_dict(market(conventions={"preset": "USD", "spot_lag": "1B"}))
    assert tweaked.rates.conventions == usd.replace(spot_lag="1B")
    # Per curve, the rate curve's own entry wins over the top level's.
    data = market(conventions="GBP")
    data["rate_curve"]["conventions"] = "EUR-IBOR"
    assert nurv.Market.from_dict(data).rates.conventions.name == "EUR-IBOR"
    # A book prices each name on its own curve's contract terms: the same
    # quotes, settled T+3 business days or T+3 calendar days.
    fresh = nurv.Market.from_dict(market())
    book = nurv.value_book(pd_trades(), fresh, measures=["dirty"]).values
    cds = nurv.CDS(dt.date(2031, 12, 20), accrual_start=dt.date(2026, 12, 21), coupon_bps=100, notional=1e7)
    single = [cds.value(fresh.rates, fresh.credit(n)).dirty for n in "AB"]
    assert book["dirty"].tolist() == single and single[0] != single[1]


def pd_trades():
    import pandas as pd
    return pd.DataFrame({"trade_id": ["a", "b"], "name": ["A", "B"], "maturity": ["2031-12-20"] * 2,
                         "accrual_start": ["2026-12-21"] * 2, "coupon_bps": [100.0] * 2,
                         "notional": [1e7] * 2, "side": ["buy"] * 2})


@pytest.mark.parametrize("where, value, message", [
    ("top", "USDX", r"market: conventions: conventions: 'USDX' is not one of"),
    ("top", 3, r"market: conventions: expected a preset name or an object, got int"),
    ("rate", {"preset": "USD", "spot_lag": "x"}, r"market: rate_curve.conventions: spot_lag: 'x' is not a lag"),
    ("credit", {"spotlag": "2B"}, r"market: credit_curves\['A'\].conventions: Conventions has no field 'spotlag'"),
])
def test_a_market_files_bad_conventions_name_the_field(where, value, message):
    data = market()
    {"top": data, "rate": data["rate_curve"], "credit": data["credit_curves"]["A"]}[where]["conventions"] = value
    with pytest.raises(nurv.InvalidArgumentError, match=message):
        nurv.Market.from_dict(json.loads(json.dumps(data)))


@pytest.mark.parametrize("calendar", [None, "TAR", "USNY+GB-ENG"])
def test_prices_settle_on_the_standard_dates_of_the_contract_calendar(calendar):
    # Every trade date of 2024 to 2030: the credit curve's step-in and cash
    # settlement are the standard-date helpers' on its contract calendar;
    # under the all-in-one's conventions, those helpers' old rules.
    rates = nurv.RateCurve.from_zero_rates(dt.date(2024, 1, 1), [dt.date(2045, 1, 1)], [0.03])
    terms = nurv.conventions("EUR-IBOR").replace(contract_calendar=calendar or "weekends")
    day = dt.date(2024, 1, 1)
    while day <= dt.date(2030, 12, 31):
        z = rates.with_value_date(day)
        h = nurv.CreditCurve(z, [0.01], [dt.date(2036, 12, 20)], effective_date=day, conventions=terms)
        assert (h.step_in_date, h.cash_settle_date) == \
            (nurv.step_in_date(day), nurv.cash_settle_date(day, calendar=calendar)), day
        if calendar is None:
            old = nurv.CreditCurve(z, [0.01], [dt.date(2036, 12, 20)], effective_date=day, conventions="all-in-one")
            assert old.cash_settle_date == nurv._stddates._cash_settle_date(day, None, "all-in-one"), day
        day += dt.timedelta(days=1)


def test_a_market_read_under_other_conventions_keeps_the_curves_own(tmp_path):
    path = tmp_path / "market.json"
    data = market(conventions="GBP")
    data["credit_curves"]["B"]["conventions"] = "EUR-IBOR"
    path.write_text(json.dumps(data))
    m = nurv.Market.from_json(path, conventions="all-in-one")
    assert (m.rates.conventions.name, m.credit("A").conventions.name, m.credit("B").conventions.name) == \
        ("all-in-one", "all-in-one", "EUR-IBOR")
    with pytest.raises(nurv.InvalidArgumentError, match="conventions: 'XYZ' is not one of"):
        nurv.Market.from_json(path, conventions="XYZ")


def test_a_book_under_the_all_in_one_conventions_is_the_all_in_one_run_trade_by_trade():
    import pandas as pd
    from risk_market import MARKET_FILE, SINGLE_NAME_PARAMS, load_market, positional, single_name_kwargs

    # A Thursday, on which the all-in-one settles a day before the contract rules do.
    data = json.loads(MARKET_FILE.read_text())
    data["value_date"] = "2027-01-14"
    trades = pd.DataFrame({
        "trade_id": ["a", "b", "c", "d"],
        "name": ["Nordlicht Industrie AG", "Nordlicht Industrie AG", "Dunmore Retail plc", "Jutland Vind A/S"],
        "maturity": ["2031-12-20", "2029-06-20", "2032-03-20", "2028-12-20"],
        "accrual_start": ["2026-12-21", "2026-12-21", "2026-09-21", "2026-12-21"],
        "coupon_bps": [100.0, 500.0, 100.0, 25.0], "notional": [1e7, 2.5e6, 5e6, 1e6],
        "side": ["buy", "sell", "buy", "sell"]})
    measures = ["dirty", "clean", "accrued", "cs01", "dv01"]
    book = nurv.value_book(trades, nurv.Market.from_dict(data, conventions="all-in-one"), measures=measures).values
    default = nurv.value_book(trades, nurv.Market.from_dict(data), measures=measures).values
    m = load_market()
    for k, t in trades.iterrows():
        credit = next(c for c in m["index"]["constituents"] if c["name"] == t["name"]) \
            if t["name"] != "Nordlicht Industrie AG" else {"spread_rates": m["credit"]["spread_rates"],
                                                           "recovery_rate": m["trade"]["recovery_rate"]}
        kw = single_name_kwargs(
            trade_date="14/01/2027", value_date="14/01/2027", maturity_date=f"{t.maturity[8:]}/{t.maturity[5:7]}/"
            f"{t.maturity[:4]}", accrual_start_date=f"{t.accrual_start[8:]}/{t.accrual_start[5:7]}/"
            f"{t.accrual_start[:4]}", coupon=t.coupon_bps, notional=t.notional,
            is_buy_protection=int(t.side == "buy"), spread_rates=list(credit["spread_rates"]),
            recovery_rate=credit["recovery_rate"], scenario_shifts=[], roll_tenors=[])
        headline = nurv.cds_all_in_one(*positional(SINGLE_NAME_PARAMS, kw))[0]
        assert [book[name].iloc[k] for name in measures] == list(headline[:5]), t.trade_id
    assert (default["dirty"] != book["dirty"]).all()


def test_the_command_line_reads_a_market_under_the_conventions_it_is_given(tmp_path):
    import subprocess
    import sys

    import pandas as pd
    from risk_market import MARKET_FILE

    data = json.loads(MARKET_FILE.read_text())
    data["value_date"] = "2027-01-14"  # a Thursday: the two settle on different days
    path = tmp_path / "market.json"
    path.write_text(json.dumps(data))
    trades = pd_trades().assign(name=["Nordlicht Industrie AG", "Dunmore Retail plc"])
    trades.to_csv(tmp_path / "trades.csv", index=False)
    got = {}
    for conventions in ("all-in-one", None):
        out = tmp_path / f"{conventions}.json"
        args = [sys.executable, "-m", "nurv", "value", str(path), str(tmp_path / "trades.csv"), "--measures",
                "dirty", "-o", str(out)] + (["--conventions", conventions] if conventions else [])
        proc = subprocess.run(args, capture_output=True, text=True, timeout=120)
        assert proc.returncode == 0, proc.stderr
        got[conventions] = [row["dirty"] for row in json.loads(out.read_text())]
        expected = nurv.value_book(trades, nurv.Market.from_json(path, conventions=conventions), measures=["dirty"]).values
        assert got[conventions] == expected["dirty"].tolist()
    assert got["all-in-one"] != got[None]
    proc = subprocess.run([sys.executable, "-m", "nurv", "value", str(path), str(tmp_path / "trades.csv"),
                           "--conventions", "LIBOR"], capture_output=True, text=True, timeout=120)
    assert proc.returncode != 0 and "--conventions: invalid choice: 'LIBOR'" in proc.stderr
