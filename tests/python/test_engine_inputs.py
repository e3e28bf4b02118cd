"""Input the single-trade engine API refuses rather than prices: curve queries
of the past, unit mistakes, overflowing values, tables given as ladders,
missing or zoned dates, counts beyond an int, dates past 9999-12-31 and par
dates without protection.  Each refusal names the argument and says why;
each boundary that is still valid gives numbers."""
import datetime as dt
import math

import numpy as np
import pandas as pd
import pytest

import nurv
from risk_market import MARKET_FILE

MARKET = nurv.Market.from_json(MARKET_FILE)
RATES = MARKET.rates
CREDIT = MARKET.credit(MARKET.names[0])
TODAY = RATES.value_date  # 2026-12-21, a Monday; step-in 2026-12-22
TRADE = dict(accrual_start="2026-12-20", coupon_bps=100.0, notional=1e7)
CDS = nurv.CDS("2031-12-20", **TRADE)
QUOTE = dict(maturity="2031-12-20", accrual_start="2026-12-20", coupon_bps=100.0, rate_curve=RATES)
BIGGEST = 1.7976931348623157e308

# What no message may show: the binding's signature dump, a date library's
# overflow, pandas' own text.
FOREIGN = ("incompatible function arguments", "out of range", "NaTType", "Invoked with")


def refused(call, exc=nurv.InvalidArgumentError):
    with pytest.raises(exc) as info:
        call()
    message = str(info.value)
    assert not any(text in message for text in FOREIGN), message
    return message


def with_entry(values, i, value):
    out = list(values)
    out[i] = value
    return out


# --- curve queries ------------------------------------------------------------

QUERIES = [(RATES, "discount"), (RATES, "zero_rate"), (CREDIT, "survival"), (CREDIT, "default_probability"),
           (CREDIT, "hazard_rate")]


@pytest.mark.parametrize("curve, query", QUERIES)
@pytest.mark.parametrize("dates, message", [
    ("2000-01-01", "dates: 2000-01-01 is before the curve's value date 2026-12-21"),
    ("1601-01-02", "dates: 1601-01-02 is before the curve's value date 2026-12-21"),
    (TODAY - dt.timedelta(days=1), "dates: 2026-12-20 is before the curve's value date 2026-12-21"),
    (["2030-01-02", "2020-01-01"], "dates[1]: 2020-01-01 is before the curve's value date 2026-12-21"),
    (np.array(["2026-12-21", "2026-12-20"], dtype="datetime64[D]"),
     "dates[1]: 2026-12-20 is before the curve's value date 2026-12-21"),
])
def test_a_curve_query_before_the_value_date_names_the_date_and_the_value_date(curve, query, dates, message):
    assert refused(lambda: getattr(curve, query)(dates)) == message


@pytest.mark.parametrize("curve, query", QUERIES)
def test_a_curve_query_on_the_value_date_still_answers(curve, query):
    one = getattr(curve, query)(TODAY)
    assert math.isfinite(one) and getattr(curve, query)([TODAY, "2030-01-02"])[0] == one
    if query == "survival":
        assert one == 1.0


def test_a_par_spread_needs_a_maturity_with_protection():
    message = refused(lambda: CREDIT.par_spread([CREDIT.maturities[0], TODAY]))
    assert message == ("maturities[1]: 2026-12-21 is before the protection start 2026-12-22 (the later of the "
                       "effective date 2026-12-20 and the step-in date 2026-12-22)")
    # The step-in date itself is covered by a day of protection.
    assert 0 < CREDIT.par_spread("2026-12-22") < 1


# --- unit mistakes ------------------------------------------------------------

RATE_UNIT = "rates are decimals: 0.05 is 5%"
SPREAD_UNIT = "spreads are decimals: 0.01 is 100bp"
COUPON_UNIT = "coupon_bps is in basis points: 100 is 1%"
NOTIONAL_UNIT = "a notional is an amount in currency, the side ('buy' or 'sell') gives the direction"


@pytest.mark.parametrize("call, message", [
    (lambda: nurv.RateCurve(TODAY, with_entry(RATES.rates, 0, 1e10), RATES.maturities),
     f"rates[0]: 10000000000.0 is outside [-1, 1]; {RATE_UNIT}"),
    (lambda: nurv.RateCurve(TODAY, [2.0, 3.0], ["1M", "2Y"], deposits=1),
     f"rates[0]: 2.0 is outside [-1, 1]; {RATE_UNIT}"),
    (lambda: RATES.with_rates(np.array(with_entry(RATES.rates, 14, -1.5))),
     f"rates[14]: -1.5 is outside [-1, 1]; {RATE_UNIT}"),
    (lambda: nurv.CreditCurve(RATES, with_entry(CREDIT.spreads, 3, 1.5), CREDIT.maturities,
                              effective_date=CREDIT.effective_date),
     f"spreads[3]: 1.5 is outside [0, 1]; {SPREAD_UNIT}"),
    (lambda: CREDIT.with_spreads(with_entry(CREDIT.spreads, 0, -0.01)),
     f"spreads[0]: -0.01 is outside [0, 1]; {SPREAD_UNIT}"),
    (lambda: nurv.Market.from_dict(dict(MARKET.to_dict(), credit_curves={"X": dict(
        MARKET.to_dict()["credit_curves"][MARKET.names[0]], spreads=[100.0] * 8)})).credit("X"),
     f"market: credit_curves['X'].spreads[0]: 100.0 is outside [0, 1]; {SPREAD_UNIT}"),
    (lambda: nurv.CDS("2031-12-20", **dict(TRADE, coupon_bps=-100)),
     f"coupon_bps: -100.0 is outside [0, 100000]; {COUPON_UNIT}"),
    (lambda: nurv.CDS("2031-12-20", **dict(TRADE, coupon_bps=1e300)),
     f"coupon_bps: 1e+300 is outside [0, 100000]; {COUPON_UNIT}"),
    (lambda: nurv.CDS.standard(TODAY, coupon_bps=100_000.5), f"coupon_bps: 100000.5 is outside [0, 100000]; "
                                                             f"{COUPON_UNIT}"),
    (lambda: nurv.CDS("2031-12-20", **dict(TRADE, notional=0)), f"notional: 0.0 is not positive; {NOTIONAL_UNIT}"),
    (lambda: nurv.CDS.standard(TODAY, notional=-1e7), f"notional: -10000000.0 is not positive; {NOTIONAL_UNIT}"),
    (lambda: nurv.CDS("2031-12-20", **dict(TRADE, notional=math.inf)), "notional: inf is not finite"),
    (lambda: nurv.points_upfront(50, **QUOTE), f"spread: 50.0 is outside [0, 10]; {SPREAD_UNIT}"),
    (lambda: nurv.points_upfront(np.array([[0.01, 0.02], [0.03, 10.5]]), **QUOTE),
     f"spread[3]: 10.5 is outside [0, 10]; {SPREAD_UNIT}"),
    (lambda: nurv.points_upfront(-0.001, **QUOTE), f"spread: -0.001 is outside [0, 10]; {SPREAD_UNIT}"),
    (lambda: nurv.points_upfront(0.01, **dict(QUOTE, coupon_bps=-100)),
     f"coupon_bps: -100.0 is outside [0, 100000]; {COUPON_UNIT}"),
    (lambda: nurv.quoted_spread(0.01, **dict(QUOTE, coupon_bps=1e6)),
     f"coupon_bps: 1000000.0 is outside [0, 100000]; {COUPON_UNIT}"),
])
def test_a_unit_mistake_is_refused_saying_the_unit(call, message):
    assert refused(call).startswith(message)


@pytest.mark.parametrize("call, message", [
    (lambda: RATES.with_rates([2**2000] + list(RATES.rates[1:])), "rates[0]: an integer of 603 digits is too large "
                                                                  "for a float"),
    (lambda: nurv.CDS("2031-12-20", **dict(TRADE, notional=10**400)), "notional: an integer of 401 digits is too "
                                                                      "large for a float"),
    (lambda: nurv.points_upfront([0.01, -10**400], **QUOTE), "spread[1]: an integer of 401 digits is too large"),
    (lambda: CREDIT.with_recovery(10**309), "recovery: an integer of 310 digits is too large for a float"),
])
def test_an_integer_beyond_any_float_is_refused_naming_it(call, message):
    assert refused(call).startswith(message)


def test_the_bounds_themselves_are_markets():
    # Rates of +-1: a deposit at 100% builds, one at -100% reaches the bootstrap's own limit.
    assert nurv.RateCurve(TODAY, with_entry(RATES.rates, 0, 1.0), RATES.maturities).rates[0] == 1.0
    with pytest.raises(nurv.CurveBuildError, match=r"rate #1 \(-1.000000\) <= -1"):
        nurv.RateCurve(TODAY, with_entry(RATES.rates, 0, -1.0), RATES.maturities)
    # Spreads of 0 and 1 build; risk bumps a spread of 1 past it, and a
    # scenario shifts it further: the user's quotes are checked, not the bumps.
    assert CREDIT.with_spreads([0.0] * 8).spreads == (0.0,) * 8
    wide = CREDIT.with_spreads([1.0] * 8)
    risk = CDS.risk(RATES, wide, scenario_shifts=[50.0], roll_tenors=["0D"])
    assert all(math.isfinite(x) for x in (risk.cs01, risk.dv01, risk.scenarios.values[0, 0]))
    # Coupons of 0 and 100000bp value; spreads 0 and 10 quote, and 10 is
    # what quoted_spread inverts back.
    for coupon in (0.0, 100_000.0):
        assert all(map(math.isfinite, nurv.CDS("2031-12-20", **dict(TRADE, coupon_bps=coupon)).value(RATES, CREDIT)))
    assert nurv.quoted_spread(nurv.points_upfront(10.0, **QUOTE), **QUOTE) == pytest.approx(10.0, abs=1e-9)
    assert nurv.points_upfront(0.0, **QUOTE) < 0


# --- values that are not finite -----------------------------------------------

@pytest.mark.parametrize("measure", ["value", "risk"])
def test_a_value_that_overflows_is_a_pricing_error_saying_why(measure):
    cds = nurv.CDS("2031-12-20", **dict(TRADE, coupon_bps=100_000.0, notional=BIGGEST))
    message = refused(lambda: getattr(cds, measure)(RATES, CREDIT), nurv.PricingError)
    assert message == "dirty: -inf is not finite; the notional 1.7976931348623157e+308 overflows it"
    # A notional that fits gives numbers on the same curves.
    small = nurv.CDS("2031-12-20", **dict(TRADE, coupon_bps=100_000.0, notional=1e300))
    assert math.isfinite(getattr(small, measure)(RATES, CREDIT).dirty)


def test_an_index_total_that_overflows_is_a_pricing_error():
    with pytest.deprecated_call():
        heavy = nurv.CDSIndex(MARKET, weights=[BIGGEST] * len(MARKET.names))
    message = refused(lambda: heavy.value(CDS), nurv.PricingError)
    assert message.startswith("total dirty: ")
    assert message.endswith(" is not finite; the weights are too large for it")
    with pytest.deprecated_call():
        light = nurv.CDSIndex(MARKET, weights=[1e300] * len(MARKET.names))
    assert math.isfinite(light.value(CDS).total.dirty)


# --- shapes -------------------------------------------------------------------

TABLE = np.array(RATES.rates).reshape(3, 5)


@pytest.mark.parametrize("call, message", [
    (lambda: nurv.RateCurve(TODAY, TABLE, RATES.maturities), "rates: expected a one-dimensional sequence of numbers, "
                                                               "got shape (3, 5)"),
    (lambda: RATES.with_rates(pd.DataFrame({"rate": RATES.rates})), "rates: expected a one-dimensional sequence of "
                                                                    "numbers, got shape (15, 1)"),
    (lambda: RATES.with_rates(np.array(0.02)), "rates: expected a one-dimensional sequence of numbers, got shape ()"),
    (lambda: CREDIT.with_spreads(np.array(CREDIT.spreads).reshape(2, 4)), "spreads: expected a one-dimensional"),
    (lambda: nurv.CreditCurve(RATES, np.array(CREDIT.spreads).reshape(4, 2), CREDIT.maturities,
                              effective_date=CREDIT.effective_date), "spreads: expected a one-dimensional"),
    (lambda: CDS.risk(RATES, CREDIT, scenario_shifts=np.zeros((2, 2))), "scenario_shifts: expected a one-dimensional"),
])
def test_a_table_of_rates_or_spreads_is_refused_not_flattened(call, message):
    assert refused(call).startswith(message)


def test_one_dimensional_arrays_and_series_build_the_curve_a_list_builds():
    for rates in (np.array(RATES.rates), pd.Series(RATES.rates)):
        assert RATES.with_rates(rates).points == RATES.points


# --- dates --------------------------------------------------------------------

MISSING = "NaT is not a date (the value is missing)"


@pytest.mark.parametrize("call, message", [
    (lambda: RATES.discount(pd.NaT), f"dates: {MISSING}"),
    (lambda: CREDIT.survival(["2030-01-02", pd.NaT]), f"dates[1]: {MISSING}"),
    (lambda: nurv.CDS(pd.NaT, **TRADE), f"maturity: {MISSING}"),
    (lambda: nurv.CDS.standard(np.datetime64("NaT")), f"trade_date: {MISSING}"),
    (lambda: nurv.CDS("2031-12-20", **dict(TRADE, accrual_start=pd.Timestamp("2026-12-20", tz="UTC"))),
     "accrual_start: Timestamp('2026-12-20 00:00:00+0000', tz='UTC') carries a time zone; a date has none"),
    (lambda: RATES.discount([pd.Timestamp("2030-01-02", tz="Europe/Berlin")]), "dates[0]: Timestamp('2030-01-02 "
                                                                               "00:00:00+0100', tz='Europe/Berlin') "
                                                                               "carries a time zone"),
    (lambda: nurv.CDS(dt.datetime(2031, 12, 20, 12), **TRADE), "maturity: datetime.datetime(2031, 12, 20, 12, 0) is "
                                                               "not a whole day"),
    (lambda: CREDIT.survival([pd.Timestamp("2030-01-02 12:00")]), "dates[0]: Timestamp('2030-01-02 12:00:00') is not "
                                                                  "a whole day"),
    # time() drops the nanoseconds: still not a whole day.
    (lambda: RATES.discount(pd.Timestamp("2030-01-02") + pd.Timedelta(1, "ns")), "dates: Timestamp('2030-01-02 "
                                                                                 "00:00:00.000000001') is not a whole"),
    (lambda: nurv.standard_maturity(dt.datetime(2026, 12, 21, 12), "5Y"), "trade_date: datetime.datetime(2026, 12, "
                                                                          "21, 12, 0) is not a whole day"),
])
def test_missing_zoned_and_part_days_are_refused_naming_the_argument(call, message):
    assert refused(call).startswith(message)


def test_a_midnight_timestamp_is_the_date():
    assert RATES.discount(pd.Timestamp("2030-01-02")) == RATES.discount(dt.date(2030, 1, 2))
    assert nurv.CDS(pd.Timestamp("2031-12-20"), **TRADE) == CDS


# --- counts -------------------------------------------------------------------

@pytest.mark.parametrize("call, message", [
    (lambda: nurv.RateCurve(TODAY, RATES.rates, RATES.maturities, deposits=2**31), "deposits: 2147483648 is outside "
                                                                                   "1..15"),
    (lambda: nurv.RateCurve(TODAY, RATES.rates, RATES.maturities, deposits=np.int64(-2**40)),
     "deposits: -1099511627776 is outside 1..15"),
    (lambda: nurv.RateCurve(TODAY, RATES.rates, RATES.maturities, deposits=16), "deposits: 16 is outside 1..15"),
    # Six deposits by default: the caller who never said so is told so.
    (lambda: nurv.RateCurve(TODAY, [0.02, 0.025], ["1M", "2Y"]),
     "deposits: the default 6 is outside 1..2; pass deposits=, how many of the 2 rates are deposits"),
    (lambda: CDS.risk(RATES, CREDIT, threads=2**31), "threads: expected a whole number from 1 to 1024, got 2147483648"),
    (lambda: CDS.risk(RATES, CREDIT, threads=2**64), "threads: expected a whole number from 1 to 1024, got 18446744073709551616"),
    (lambda: CDS.risk(RATES, CREDIT, threads=-1), "threads: expected a whole number from 1 to 1024, got -1"),
    (lambda: CDS.risk(RATES, CREDIT, threads=1025), "threads: expected a whole number from 1 to 1024, got 1025"),
])
def test_a_count_out_of_range_is_refused_naming_it(call, message):
    assert refused(call) == message


def test_counts_in_range_are_taken_and_a_given_six_is_the_callers():
    assert nurv.RateCurve(TODAY, RATES.rates, RATES.maturities, deposits=np.int32(6)) == RATES
    assert CDS.risk(RATES, CREDIT, threads=1024).dirty == CDS.value(RATES, CREDIT).dirty
    assert refused(lambda: nurv.RateCurve(TODAY, [0.02, 0.025], ["1M", "2Y"], deposits=6)) == \
        "deposits: 6 is outside 1..2"
    # An empty or mismatched ladder is told as such, whatever the count.
    assert refused(lambda: nurv.RateCurve(TODAY, [], [], deposits=2**40)) == "rates: the ladder is empty"
    assert refused(lambda: nurv.RateCurve(TODAY, [0.02], ["1M", "2Y"])) == "maturities: 2 entries for 1 rates"


# --- tenors and dates past 9999-12-31 -----------------------------------------

@pytest.mark.parametrize("call, message", [
    (lambda: nurv.standard_maturity(TODAY, "99999Y"), "tenor: '99999Y' on 2026-12-21 matures 102025-12-20, after "
                                                      "9999-12-31"),
    (lambda: nurv.CDS.standard(TODAY, "99999Y"), "tenor: '99999Y' on 2026-12-21 matures"),
    (lambda: nurv.standard_maturity("9999-12-01", "5Y"), "tenor: '5Y' on 9999-12-01 matures 10004-12-20, after"),
    (lambda: nurv.step_in_date("9999-12-31"), "trade_date: 9999-12-31 has its step-in date 10000-01-01, after "
                                              "9999-12-31"),
    (lambda: nurv.cash_settle_date("9999-12-31"), "trade_date: 9999-12-31 has no cash settlement date: "),
    (lambda: nurv.RateCurve(TODAY, [0.02, 0.025], ["1M", "99999Y"], deposits=1),
     "maturities[1]: '99999Y' from 2026-12-21 gives 102025-12-21, after 9999-12-31"),
    (lambda: CDS.risk(RATES, CREDIT, roll_tenors=["0D", "99999Y"]),
     "roll_tenors[1]: '99999Y' from 2031-12-20 gives 102030-12-20, after 9999-12-31"),
    (lambda: CDS.risk(RATES, CREDIT, par_tenors=["99999Y"]), "par_tenors[0]: '99999Y' from 2026-12-21 gives"),
    (lambda: CDS.risk(RATES, CREDIT, par_tenors=["1Y", "-5Y"]),
     "par_tenors[1]: '-5Y' gives 2021-12-21, before the protection start 2026-12-22 (the later of the accrual start "
     "2026-12-20 and the step-in date 2026-12-22)"),
    (lambda: CDS.risk(RATES, CREDIT, par_tenors=["0D"]), "par_tenors[0]: '0D' gives 2026-12-21, before the "
                                                         "protection start 2026-12-22"),
    (lambda: CDS.risk(RATES, CREDIT, par_tenors=[dt.date(2026, 12, 19)]), "par_tenors[0]: 2026-12-19 is before the "
                                                                          "protection start 2026-12-22"),
])
def test_a_tenor_or_date_beyond_what_the_engine_holds_is_refused_naming_it(call, message):
    assert refused(call).startswith(message)


def test_the_last_dates_that_hold_still_give_dates():
    assert nurv.accrual_start("9999-12-31") == dt.date(9999, 12, 20)
    assert nurv.step_in_date("9999-12-30") == dt.date(9999, 12, 31)
    assert nurv.imm_dates("9999-01-01", "9999-12-31")[-1] == dt.date(9999, 12, 20)
    # A par spread from the step-in date on: one day of protection is a contract.
    par = CDS.risk(RATES, CREDIT, par_tenors=["1D", "2D"]).par_spreads
    assert par.dates == (dt.date(2026, 12, 22), dt.date(2026, 12, 23)) and all(0 < v < 1 for v in par.values)
