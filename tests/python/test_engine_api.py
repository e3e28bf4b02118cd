"""The engine's Python API: values equal to the all-in-one run's, quotes
repriced, strict dates, errors that name the argument, warnings, pickling."""
import concurrent.futures
import copy
import datetime as dt
import json
import logging
import math
import pickle
import struct
import threading
import time
import warnings

import numpy as np
import pytest

import nurv
from on_threads import assert_threads_agree
from risk_market import MARKET_FILE, load_market, positional, SINGLE_NAME_PARAMS, single_name_kwargs

MARKET = nurv.Market.from_json(MARKET_FILE)
with open(MARKET_FILE, encoding="utf-8") as _f:
    # The same quotes under the all-in-one's conventions, which its runs are held against.
    ALL_IN_ONE = nurv.Market.from_dict(dict(json.load(_f), conventions="all-in-one"))
NAME = "Nordlicht Industrie AG"
TRADE = dict(maturity="2031-12-20", accrual_start="2026-12-20", coupon_bps=100.0, notional=1e7)


def bits(x):
    return struct.pack("<d", x)


def ddmmyyyy(iso):
    y, m, d = iso.split("-")
    return f"{d}/{m}/{y}"


# --- against the all-in-one runs -------------------------------------------

@pytest.mark.parametrize("name, side, trade", [
    (NAME, "buy", TRADE),
    (NAME, "sell", dict(TRADE, coupon_bps=500.0, notional=2.5e6)),
    ("Dunmore Retail plc", "buy", dict(TRADE, maturity="2029-06-20", accrual_start="2026-09-20")),
    ("Jutland Vind A/S", "sell", dict(TRADE, maturity="2033-12-20", accrual_start="2027-03-20")),
])
def test_value_is_the_all_in_one_headline_bit_for_bit(name, side, trade):
    curve = ALL_IN_ONE.credit(name)
    cds = nurv.CDS(trade["maturity"], accrual_start=trade["accrual_start"], coupon_bps=trade["coupon_bps"],
                   notional=trade["notional"], side=side)
    v = cds.value(ALL_IN_ONE.rates, curve)

    kw = single_name_kwargs(
        maturity_date=ddmmyyyy(trade["maturity"]), accrual_start_date=ddmmyyyy(trade["accrual_start"]),
        coupon=trade["coupon_bps"], notional=trade["notional"], is_buy_protection=int(side == "buy"),
        recovery_rate=curve.recovery, spread_rates=list(curve.spreads), scenario_shifts=[], roll_tenors=[])
    headline = nurv.cds_all_in_one(*positional(SINGLE_NAME_PARAMS, kw))[0]
    assert [bits(x) for x in v] == [bits(x) for x in headline[:3]]


def test_the_market_file_agrees_with_the_all_in_one_sections_it_sits_beside():
    m = load_market()
    assert MARKET.value_date == dt.date(2026, 12, 21)
    assert list(MARKET.rates.rates) == m["rates"]["swap_rates"]
    assert [ddmmyyyy(d.isoformat()) for d in MARKET.rates.maturities] == m["rates"]["swap_dates"]
    curve = MARKET.credit(NAME)
    assert list(curve.spreads) == m["credit"]["spread_rates"]
    assert [ddmmyyyy(d.isoformat()) for d in curve.maturities] == m["credit"]["spread_dates"]
    index = {c["name"]: c for c in m["index"]["constituents"]}
    assert MARKET.names == (NAME,) + tuple(index)
    for name, c in index.items():
        assert (list(MARKET.credit(name).spreads), MARKET.credit(name).recovery) == \
            (c["spread_rates"], c["recovery_rate"])


def test_par_spread_at_each_quoted_maturity_is_its_quote():
    for name in MARKET.names:
        curve = MARKET.credit(name)
        par = curve.par_spread(curve.maturities)
        assert isinstance(par, np.ndarray)
        np.testing.assert_allclose(par, curve.spreads, rtol=0, atol=1e-9, err_msg=name)
        assert abs(curve.par_spread(curve.maturities[5]) - curve.spreads[5]) < 1e-9


def test_curve_queries_hold_their_defining_identities():
    rates, credit = MARKET.rates, MARKET.credit(NAME)
    days = np.arange(np.datetime64("2027-01-01"), np.datetime64("2036-12-01"), 45)
    df, zr = rates.discount(days), rates.zero_rate(days)
    t = (days - np.datetime64(rates.spot_date)).astype(float) / 365.0
    np.testing.assert_allclose(df, np.exp(-zr * t), rtol=1e-14)
    q, pd_, hz = credit.survival(days), credit.default_probability(days), credit.hazard_rate(days)
    assert np.all(q + pd_ == 1.0) and np.all(np.diff(q) < 0) and np.all(hz > 0)
    # A deposit is a simple Act/360 rate from spot: the curve gives it back.
    first = rates.maturities[0]
    assert rates.discount(first) == pytest.approx(
        1 / (1 + rates.rates[0] * (first - rates.spot_date).days / 360), rel=1e-14)
    assert len(credit.points) == 8 and credit.points[-1].date == credit.maturities[-1]


def test_a_credit_point_and_hazard_rate_read_the_segment_that_ends_there():
    credit = MARKET.credit(NAME)
    dates = [credit.value_date] + [p.date for p in credit.points]
    for k, point in enumerate(credit.points):
        a, b = dates[k], dates[k + 1]
        # The constant rate that takes survival from the previous point to this one.
        segment = -math.log(credit.survival(b) / credit.survival(a)) / ((b - a).days / 365)
        assert point.rate == pytest.approx(segment, rel=1e-9), k
        assert credit.hazard_rate(b) == point.rate
        inside = np.array([a + dt.timedelta(days=1), a + (b - a) / 2], dtype="datetime64[D]")
        np.testing.assert_allclose(credit.hazard_rate(inside), segment, rtol=1e-9)
    # From the day after a point, the next segment's.
    assert credit.hazard_rate(credit.points[0].date + dt.timedelta(days=1)) != credit.points[0].rate


# --- dates ------------------------------------------------------------------

@pytest.mark.parametrize("form", [
    dt.date(2030, 1, 2), dt.datetime(2030, 1, 2), "2030-01-02", np.datetime64("2030-01-02"),
    np.datetime64("2030-01-02T00:00:00"), np.array("2030-01-02", dtype="datetime64[D]"),
])
def test_every_accepted_date_form_is_the_same_day(form):
    q = MARKET.credit(NAME).survival(form)
    assert isinstance(q, float) and q == MARKET.credit(NAME).survival(dt.date(2030, 1, 2))


LAST = dt.date(9999, 12, 31)


@pytest.mark.parametrize("form", [
    LAST, dt.datetime(9999, 12, 31), "9999-12-31", np.datetime64("9999-12-31"),
    np.datetime64("9999-12-31T00:00:00"), ["9999-12-31"], [LAST], np.array(["9999-12-31"], dtype="datetime64[D]"),
])
def test_the_last_date_is_a_date_in_every_form(form):
    # Far enough to discount and survive to almost nothing, never to a non-number.
    curve = MARKET.credit(NAME)
    for query in (MARKET.rates.discount, curve.survival):
        got = query(form)
        one = query(LAST)
        assert np.ndim(got) == np.ndim(form) and np.all(got == one) and 0 < one < 1e-50


def test_the_day_after_the_last_date_is_refused_and_a_contract_may_end_on_the_last():
    with pytest.raises(nurv.InvalidArgumentError, match=r"dates: .* is outside 1601-01-02\.\.9999-12-31"):
        MARKET.rates.discount(np.datetime64("10000-01-01"))
    with pytest.raises(nurv.InvalidArgumentError, match=r"dates\[1\]: .* is outside"):
        MARKET.rates.discount(np.array(["9999-12-31", "10000-01-01"], dtype="datetime64[D]"))
    v = nurv.CDS(LAST, accrual_start="2026-12-20", coupon_bps=100, notional=1e7).value(MARKET.rates,
                                                                                          MARKET.credit(NAME))
    assert all(math.isfinite(x) for x in v)


def test_a_discount_factor_beyond_a_double_raises_rather_than_giving_infinity():
    # -10% a year for eight thousand years: e^800.
    rates = nurv.RateCurve(MARKET.value_date, [-0.1] * 15, MARKET.rates.maturities)
    assert math.isfinite(rates.discount("2100-01-01"))
    with pytest.raises(nurv.PricingError, match=r"^discount factor at 9999-12-31 is not finite: inf"):
        rates.discount(LAST)
    with pytest.raises(nurv.PricingError, match=r"^discount factor at 9999-12-31 is not finite"):
        rates.discount([MARKET.value_date, LAST])


def test_a_date_array_of_more_than_one_dimension_is_refused_with_its_shape():
    grid = np.array([["2030-01-02", "2031-05-06"], ["2032-01-02", "2033-05-06"]], dtype="datetime64[D]")
    with pytest.raises(nurv.InvalidArgumentError, match=r"dates: expected a one-dimensional array of dates, "
                                                          r"got shape \(2, 2\)"):
        MARKET.rates.discount(grid)


@pytest.mark.parametrize("many", [
    ["2030-01-02", "2031-05-06"], ("2030-01-02", dt.date(2031, 5, 6)),
    np.array(["2030-01-02", "2031-05-06"], dtype="datetime64[D]"), [np.datetime64("2030-01-02"), "2031-05-06"],
])
def test_many_dates_give_an_array_in_their_order(many):
    out = MARKET.rates.discount(many)
    assert isinstance(out, np.ndarray) and out.dtype == np.float64 and out.shape == (2,)
    assert list(out) == [MARKET.rates.discount("2030-01-02"), MARKET.rates.discount("2031-05-06")]


@pytest.mark.parametrize("bad, exc, message", [
    ("2030-01-02 ", ValueError, "dates: '2030-01-02 ' is not an ISO date (YYYY-MM-DD)"),
    ("2030-1-2", ValueError, "dates: '2030-1-2' is not an ISO date"),
    ("20300102", ValueError, "is not an ISO date"),
    ("2030-02-30", ValueError, "dates: '2030-02-30' is not a calendar date"),
    ("2030-01-02T00:00", ValueError, "is not an ISO date"),
    (dt.datetime(2030, 1, 2, 12), ValueError, "is not a whole day"),
    (np.datetime64("2030-01-02T06"), ValueError, "is not a whole day"),
    (np.datetime64("NaT"), ValueError, "NaT is not a date"),
    ("1600-12-31", ValueError, "is outside 1601-01-02..9999-12-31"),
    (20300102, TypeError, "dates: expected a date"),
    (None, TypeError, "dates: expected a date"),
])
def test_bad_dates_raise_naming_the_argument(bad, exc, message):
    with pytest.raises(exc, match=None) as info:
        MARKET.rates.discount(bad)
    assert message in str(info.value)
    if exc is ValueError:
        assert isinstance(info.value, nurv.NurvError)


def test_a_bad_date_inside_a_list_is_named_by_its_index():
    with pytest.raises(nurv.InvalidArgumentError, match=r"dates\[1\]: '2030-13-01' is not a calendar date"):
        MARKET.rates.discount(["2030-01-02", "2030-13-01"])
    with pytest.raises(nurv.InvalidArgumentError, match=r"dates\[1\]: NaT is not a date"):
        MARKET.rates.discount(np.array(["2030-01-02", "NaT"], dtype="datetime64[D]"))


# --- errors -----------------------------------------------------------------

RATES = MARKET.rates
QUOTES = dict(spreads=list(MARKET.credit(NAME).spreads), maturities=list(MARKET.credit(NAME).maturities))


@pytest.mark.parametrize("build, exc, message", [
    (lambda: nurv.RateCurve("2026-12-21", [], []), nurv.InvalidArgumentError, "rates: the ladder is empty"),
    (lambda: nurv.RateCurve("2026-12-21", [0.02, math.nan], ["1M", "2Y"], deposits=1), nurv.InvalidArgumentError,
     "rates[1]: nan is not finite"),
    (lambda: nurv.RateCurve("2026-12-21", [0.02, "x"], ["1M", "2Y"]), TypeError, "rates[1]: expected a number"),
    (lambda: nurv.RateCurve("2026-12-21", [0.02, 0.03], ["2Y", "1M"], deposits=1), nurv.InvalidArgumentError,
     "maturities[1]: 2027-01-21 is not after 2028-12-21"),
    (lambda: nurv.RateCurve("2026-12-21", [0.02], ["1M"], deposits=2), nurv.InvalidArgumentError,
     "deposits: 2 is outside 1..1"),
    (lambda: nurv.RateCurve("2026-12-21", [0.02], ["1M"], deposits=True), TypeError, "deposits: expected an int"),
    (lambda: nurv.RateCurve("2026-12-21", [0.02, 0.02, -0.9], ["1M", "6M", "2Y"], deposits=2),
     nurv.CurveBuildError, "rate curve: the bootstrap failed\nZelcdsObjFunctionRate: Rate guess out of limits."),
    (lambda: nurv.CreditCurve(RATES, effective_date="2026-12-20", recovery=1.0, **QUOTES),
     nurv.InvalidArgumentError, "recovery: 1 is outside [0, 1)"),
    (lambda: nurv.CreditCurve(RATES, effective_date="2026-12-20", recovery=math.inf, **QUOTES),
     nurv.InvalidArgumentError, "recovery: inf is not finite"),
    (lambda: nurv.CreditCurve(RATES, [0.01, math.inf], ["2027-06-20", "2028-06-20"], effective_date="2026-12-20"),
     nurv.InvalidArgumentError, "spreads[1]: inf is not finite"),
    (lambda: nurv.CreditCurve(RATES, [0.01, 0.02], ["2028-06-20", "2027-06-20"], effective_date="2026-12-20"),
     nurv.InvalidArgumentError, "maturities[1]: 2027-06-20 is not after 2028-06-20"),
    (lambda: nurv.CreditCurve(RATES, [], [], effective_date="2026-12-20"), nurv.InvalidArgumentError,
     "spreads: no quotes"),
    (lambda: nurv.CreditCurve(RATES, [0.05, 0.001], ["2027-06-20", "2030-12-20"], effective_date="2026-12-20"),
     nurv.CurveBuildError, "credit curve: no curve for recovery rates from 0.4 to 0 (41 attempts)"),
    (lambda: nurv.CreditCurve("rates", [0.01], ["2027-06-20"], effective_date="2026-12-20"), TypeError,
     "rate_curve: expected nurv.RateCurve, got str"),
    (lambda: nurv.CDS("2026-12-19", accrual_start="2026-12-20", coupon_bps=100, notional=1),
     nurv.InvalidArgumentError, "maturity: 2026-12-19 is before the accrual start 2026-12-20"),
    (lambda: nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=math.nan, notional=1),
     nurv.InvalidArgumentError, "coupon_bps: nan is not finite"),
    (lambda: nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1, side="long"),
     nurv.InvalidArgumentError, "side: 'long' is neither 'buy' nor 'sell'"),
    (lambda: nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1).value(RATES, RATES),
     TypeError, "credit_curve: expected nurv.CreditCurve, got RateCurve"),
    (lambda: nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1).value(
        RATES.with_value_date("2026-12-22"), MARKET.credit(NAME)), nurv.InvalidArgumentError,
     "credit_curve: its value date 2026-12-21 is not the rate curve's 2026-12-22"),
])
def test_bad_input_raises_naming_the_argument_and_value(build, exc, message):
    with pytest.raises(exc) as info:
        build()
    assert str(info.value).startswith(message), str(info.value)


def test_errors_form_one_hierarchy_with_value_errors_for_bad_input():
    assert issubclass(nurv.InvalidArgumentError, nurv.NurvError) and issubclass(nurv.InvalidArgumentError, ValueError)
    assert issubclass(nurv.CurveBuildError, nurv.NurvError) and issubclass(nurv.CurveBuildError, ValueError)
    assert issubclass(nurv.PricingError, nurv.NurvError) and not issubclass(nurv.PricingError, ValueError)
    e = pickle.loads(pickle.dumps(nurv.CurveBuildError("x")))
    assert type(e) is nurv.CurveBuildError and str(e) == "x"


def test_a_failure_carries_its_own_calls_lines_only():
    with pytest.raises(nurv.CurveBuildError) as first:
        nurv.CreditCurve(RATES, [0.05, 0.001], ["2027-06-20", "2030-12-20"], effective_date="2026-12-20")
    with pytest.raises(nurv.CurveBuildError) as second:
        nurv.RateCurve("2026-12-21", [0.02, -1.0], ["1M", "2Y"], deposits=1)
    assert "CdsBootstrap: Negative forward hazard rate at maturity 20301220" in str(first.value)
    assert str(second.value) == ("rate curve: the bootstrap failed\nCheckZCSwapsInputs: rate #1 (-1.000000) <= -1.\n"
                                 "ZelcdsZCSwaps: Failed.\nBuildIRZeroCurve: Failed.")


# --- recovery fallback ------------------------------------------------------

def test_a_recovery_fallback_warns_and_reports_the_rate_used(caplog):
    spreads = [0.05, 0.04, 0.042, 0.044, 0.046, 0.048, 0.05, 0.052]
    maturities = [f"{y}-12-20" for y in (2027, 2028, 2029, 2030, 2031, 2033, 2036, 2037)]
    with caplog.at_level(logging.INFO, logger="nurv"), pytest.warns(nurv.RecoveryFallbackWarning) as w:
        curve = nurv.CreditCurve(RATES, spreads, maturities, effective_date="2026-12-20", recovery=0.98)
    assert curve.recovery == 0.98 and curve.recovery_used < 0.98
    assert f"built with {curve.recovery_used!r}" in str(w[0].message)
    assert w[0].filename == __file__
    assert any(r.name == "nurv" and "no curve at recovery 0.98" in r.getMessage() for r in caplog.records)
    # The rate used is the one that needs no fallback.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        again = nurv.CreditCurve(RATES, spreads, maturities, effective_date="2026-12-20",
                                 recovery=curve.recovery_used)
    assert again.points == curve.points


def _two_distressed_names() -> nurv.Market:
    data = MARKET.to_dict()
    distressed = {"spreads": [0.05, 0.04, 0.042, 0.044, 0.046, 0.048, 0.05, 0.052],
                  "maturities": [f"{y}-12-20" for y in (2027, 2028, 2029, 2030, 2031, 2033, 2036, 2037)],
                  "effective_date": "2026-12-20", "recovery": 0.98}
    data["credit_curves"] = {"Alpha Distressed": distressed, "Beta Distressed": dict(distressed), NAME:
                             data["credit_curves"][NAME]}
    return nurv.Market.from_dict(data)


def _value_a_book(market):
    import pandas as pd
    nurv.value_book(pd.DataFrame({"name": list(market.names), "maturity": "2031-12-20",
                                  "accrual_start": "2026-12-20", "coupon_bps": 500.0, "notional": 1e6,
                                  "side": "buy"}), market)


@pytest.mark.parametrize("build", [lambda m: [m.credit(n) for n in m.names], _value_a_book],
                         ids=["credit", "value_book"])
def test_a_markets_fallbacks_are_one_warning_per_name_naming_it(build):
    # Same quotes, same place in the code: only the name tells the two apart.
    with pytest.warns(nurv.RecoveryFallbackWarning) as w:
        build(_two_distressed_names())
    messages = sorted(str(x.message) for x in w if issubclass(x.category, nurv.RecoveryFallbackWarning))
    assert [m.split(":")[0] for m in messages] == ["credit curve 'Alpha Distressed'",
                                                   "credit curve 'Beta Distressed'"]
    assert all(x.filename == __file__ for x in w)


@pytest.mark.parametrize("rebuild", [lambda c: c.with_recovery(c.recovery), lambda c: c.with_spreads(c.spreads),
                                     lambda c: c.rebuilt_on(RATES)],
                         ids=["with_recovery", "with_spreads", "rebuilt_on"])
def test_a_rebuilt_curves_fallback_warning_points_at_the_caller(rebuild):
    spreads = [0.05, 0.04, 0.042, 0.044, 0.046, 0.048, 0.05, 0.052]
    maturities = [f"{y}-12-20" for y in (2027, 2028, 2029, 2030, 2031, 2033, 2036, 2037)]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
        curve = nurv.CreditCurve(RATES, spreads, maturities, effective_date="2026-12-20", recovery=0.98)
    with pytest.warns(nurv.RecoveryFallbackWarning) as w:
        rebuild(curve)
    assert [x.filename for x in w] == [__file__]


def test_a_cold_markets_curves_are_built_once_from_many_threads():
    market = _two_distressed_names()
    names = list(market.names) * 8
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            curves = list(pool.map(market.credit, names))
    for name, curve in zip(names, curves):
        assert curve is market.credit(name)
    assert pickle.loads(pickle.dumps(market)).credit(NAME) == market.credit(NAME)


def test_threads_asking_a_cold_market_for_one_name_at_once_build_it_once_and_warn_once(monkeypatch):
    market = _two_distressed_names()
    builds = []
    bootstrap = nurv.CreditCurve._bootstrap

    def slow_bootstrap(*args):
        builds.append(args)
        time.sleep(0.05)  # holds the race open for the others at the barrier
        return bootstrap(*args)

    monkeypatch.setattr(nurv.CreditCurve, "_bootstrap", staticmethod(slow_bootstrap))
    market.rates  # the rate curve is not what is raced here
    threads = 8
    barrier = threading.Barrier(threads)

    def ask():
        barrier.wait()
        return market.credit("Alpha Distressed")

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            curves = list(pool.map(lambda _: ask(), range(threads)))
    assert len(builds) == 1
    assert all(c is curves[0] for c in curves)
    fallbacks = [w for w in caught if issubclass(w.category, nurv.RecoveryFallbackWarning)]
    assert len(fallbacks) == 1 and "'Alpha Distressed'" in str(fallbacks[0].message)


def test_the_logger_is_silent_by_default():
    assert any(isinstance(h, logging.NullHandler) for h in logging.getLogger("nurv").handlers)


# --- copies, pickling, immutability ----------------------------------------

def test_bumped_copies_equal_curves_built_from_the_bumped_inputs():
    base = MARKET.credit(NAME)
    up = [s + 1e-4 for s in base.spreads]
    assert base.with_spreads(up).points == nurv.CreditCurve(
        RATES, up, base.maturities, effective_date=base.effective_date, recovery=base.recovery).points
    r1 = RATES.with_rates([r + 1e-4 for r in RATES.rates])
    assert base.rebuilt_on(r1).points == nurv.CreditCurve(
        r1, base.spreads, base.maturities, effective_date=base.effective_date, recovery=base.recovery).points
    later = RATES.with_value_date("2026-12-22")
    assert later.maturities == RATES.maturities and base.rebuilt_on(later).value_date == dt.date(2026, 12, 22)
    # A tenor ladder keeps its dates, not its tenors, so its copy pickles as those dates.
    tenors = nurv.RateCurve("2026-12-21", [0.02, 0.025], ["3M", "2Y"], deposits=1)
    shifted = tenors.with_value_date("2026-12-22")
    assert shifted.tenors is None and shifted.maturities == tenors.maturities
    assert pickle.loads(pickle.dumps(shifted)).maturities == tenors.maturities
    assert base.with_recovery(0.3).recovery == 0.3


def test_curves_markets_and_contracts_pickle_as_their_inputs():
    cds = nurv.CDS(**TRADE, side="sell")
    for obj in (RATES, MARKET.credit(NAME), cds, nurv.RateCurve("2026-12-21", [0.02, 0.025], ["3M", "2Y"], deposits=1)):
        back = pickle.loads(pickle.dumps(obj))
        assert back == obj and repr(back) == repr(obj) and back is not obj
    market = pickle.loads(pickle.dumps(MARKET))
    assert market.names == MARKET.names
    assert [bits(x) for x in cds.value(market.rates, market.credit(NAME))] == \
        [bits(x) for x in cds.value(RATES, MARKET.credit(NAME))]
    assert copy.deepcopy(cds) == cds


def test_objects_are_immutable_and_results_are_named():
    cds = nurv.CDS(**TRADE)
    for obj, attr in ((cds, "notional"), (RATES, "value_date"), (MARKET.credit(NAME), "recovery")):
        with pytest.raises(AttributeError):
            setattr(obj, attr, 1)
    v = cds.value(RATES, MARKET.credit(NAME))
    assert v.to_dict() == {"dirty": v.dirty, "clean": v.clean, "accrued": v.accrued}
    assert repr(v).startswith("Valuation(dirty=")
    assert cds.to_dict()["maturity"] == dt.date(2031, 12, 20) and cds.side == "buy"
    assert repr(cds) == ("CDS(2031-12-20, accrual_start=2026-12-20, coupon_bps=100.0, notional=10000000.0, "
                         "side='buy')")


# --- market files -----------------------------------------------------------

def _broken(change):
    data = json.loads(MARKET_FILE.read_text())
    change(data)
    return data


@pytest.mark.parametrize("change, message", [
    (lambda d: d.pop("value_date"), "market_eur.json: value_date: missing"),
    (lambda d: d.update(value_date="21/12/2026"), "value_date: '21/12/2026' is not an ISO date"),
    (lambda d: d["rate_curve"].pop("rates"), "rate_curve.rates: missing"),
    (lambda d: d["rate_curve"]["rates"].__setitem__(3, "0.02"), "rate_curve.rates[3]: '0.02' is not a number"),
    (lambda d: d["rate_curve"].update(deposits=6.0), "rate_curve.deposits: 6.0 is not an integer"),
    (lambda d: d["rate_curve"]["maturities"].pop(), "rate_curve.maturities: 14 entries for 15 rates"),
    (lambda d: d.update(credit_curves=[]), "credit_curves: expected an object, got list"),
    (lambda d: d["credit_curves"][NAME].pop("effective_date"),
     f"credit_curves[{NAME!r}].effective_date: missing"),
    (lambda d: d["credit_curves"][NAME]["maturities"].__setitem__(2, "2028-02-30"),
     f"credit_curves[{NAME!r}].maturities[2]: '2028-02-30' is not an ISO date"),
    (lambda d: d["credit_curves"][NAME].update(recovery="0.4"),
     f"credit_curves[{NAME!r}].recovery: '0.4' is not a number"),
])
def test_a_bad_market_file_raises_naming_the_field(tmp_path, change, message):
    path = tmp_path / "market_eur.json"
    path.write_text(json.dumps(_broken(change)))
    with pytest.raises(nurv.InvalidArgumentError) as info:
        nurv.Market.from_json(path)
    assert str(info.value).startswith(message if message.startswith("market") else f"market_eur.json: {message}")


def test_market_curves_are_built_once_and_unknown_names_raise():
    market = nurv.Market.from_json(MARKET_FILE)
    assert market.credit(NAME) is market.credit(NAME) and market.rates is market.credit(NAME).rate_curve
    with pytest.raises(KeyError, match="name: 'Nobody' is not in the market"):
        market.credit("Nobody")
    built = nurv.Market(market.value_date, market.rates, {NAME: market.credit(NAME)})
    assert nurv.Market.from_dict(built.to_dict()).credit(NAME) == market.credit(NAME)
    with pytest.raises(nurv.InvalidArgumentError, match="rate_curve: its value date 2026-12-21 is not 2026-12-22"):
        nurv.Market("2026-12-22", market.rates, {})


# --- threads ----------------------------------------------------------------

def test_threads_valuing_on_shared_curves_agree_with_one_thread():
    market = nurv.Market.from_json(MARKET_FILE)
    trades = [nurv.CDS(f"{2028 + i % 8}-12-20", accrual_start="2026-12-20", coupon_bps=100.0 + 400 * (i % 2),
                       notional=1e6, side=("buy", "sell")[i % 3 == 0]) for i in range(64)]

    def run(i):
        return tuple(bits(x) for x in trades[i].value(market.rates, market.credit(market.names[i % len(market)])))

    assert_threads_agree(run, range(len(trades)), rounds=5)
