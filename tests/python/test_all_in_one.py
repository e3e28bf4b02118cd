"""The risk runs through the public module: layout, signs, scaling, scenarios,
the index identities, and the whole chain checked against first principles."""
import datetime as dt
import math
import os
import tempfile

import pytest

import nurv
from risk_market import (EXCLUDE_PARAMS, INDEX_PARAMS, SINGLE_NAME_PARAMS, add_tenor, fmt,
                         index_kwargs, load_market, parse, positional, single_name_kwargs,
                         tenor_date)

# Failures are logged to a file; keep it out of the working directory.
os.environ.setdefault("ZELCDS_LOG_FILE", os.path.join(tempfile.gettempdir(), "nurv-pytest-error.log"))

MARKET = load_market()
N = MARKET["trade"]["notional"]


def run(**overrides):
    return nurv.cds_all_in_one(*positional(SINGLE_NAME_PARAMS, single_name_kwargs(MARKET, **overrides)))


def run_exclude(**overrides):
    kw = single_name_kwargs(MARKET, **overrides)
    return nurv.cds_all_in_one_exclude_ir_tenor_dates(*positional(EXCLUDE_PARAMS, kw))


def run_index(constituents=None, **overrides):
    kw = index_kwargs(MARKET, constituents, **overrides)
    return nurv.cds_index_all_in_one(*positional(INDEX_PARAMS, kw))


def without_elapsed(result):
    """The result with its elapsed-time entry zeroed: headline entry 5 of a
    single-name run, the last total of an index run."""
    out = [list(v) for v in result]
    target = out[1] if len(out) == 2 else out[0]
    target[-1] = 0.0
    return out


# --- layout and signs ------------------------------------------------------------

def test_result_is_headline_strip_par_spreads_and_one_vector_per_scenario():
    r = run()
    rep = MARKET["report"]
    assert isinstance(r, tuple) and all(isinstance(v, tuple) for v in r)
    assert all(isinstance(x, float) for v in r for x in v)
    assert len(r) == 3 + len(rep["scenario_shifts"])
    assert len(r[0]) == 6
    assert len(r[1]) == len(MARKET["credit"]["spread_dates"])
    assert len(r[2]) == len(rep["par_spread_tenors"])
    assert all(len(v) == len(rep["roll_tenors"]) for v in r[3:])
    assert all(math.isfinite(x) for v in r for x in v)
    elapsed = r[0][5]
    assert elapsed >= 0 and elapsed == int(elapsed)


def test_the_example_trade_reads_as_a_protection_buyer_would_expect():
    dirty, clean, accrued, cs01, dv01, _ = run()[0]
    # Buying 5Y protection at 100bp on a name quoted at 90bp: the buyer pays
    # more running premium than the protection is worth.
    assert dirty < 0 and clean < 0
    # Two days of premium accrued since 20 December, owed by the buyer.
    assert accrued == pytest.approx(N * 0.01 * 2 / 360, rel=1e-12)
    assert clean == pytest.approx(dirty + accrued, rel=1e-12)
    # Wider spreads make bought protection worth more.
    assert cs01 > 0
    assert abs(dv01) < abs(cs01)


def test_flipping_the_direction_negates_values_but_not_accrued_or_par_spreads():
    buy, sell = run(is_buy_protection=1), run(is_buy_protection=0)
    for j in (0, 1, 3, 4):
        assert buy[0][j] == -sell[0][j]
    assert buy[0][2] == sell[0][2]
    assert buy[1] == tuple(-x for x in sell[1])
    assert buy[2] == sell[2]
    for b, s in zip(buy[3:], sell[3:]):
        assert b == tuple(-x for x in s)
    # Any nonzero flag is the buyer.
    assert without_elapsed(run(is_buy_protection=-3)) == without_elapsed(buy)


@pytest.mark.parametrize("low,high", [(100, 200), (0, 500)])
def test_coupon_is_in_basis_points(low, high):
    # With accrual from the value date and maturity on a spread date, the
    # headline contract and the premium-strip contract to that date share one
    # risky annuity A; the strip entry is 0.0001 x A x s, the dirty value moves
    # by coupon/10000 x A x N x s.
    credit = MARKET["credit"]
    j = credit["spread_dates"].index(MARKET["trade"]["maturity_date"])
    kw = dict(accrual_start_date=MARKET["trade"]["value_date"])
    lo, hi = run(coupon=low, **kw), run(coupon=high, **kw)
    strip = lo[1][j]
    assert strip == hi[1][j]
    assert hi[0][0] - lo[0][0] == pytest.approx((high - low) * strip * N, rel=1e-8)


def test_no_scenario_shifts_give_exactly_three_vectors():
    r = run(scenario_shifts=[])
    assert len(r) == 3


def test_no_roll_tenors_with_two_shifts_give_two_empty_scenarios():
    r = run(roll_tenors=[], scenario_shifts=[10.0, -10.0])
    assert r[3:] == ((), ())


def test_an_unshifted_scenario_is_the_base_clean_value_at_each_roll_date():
    rolls = MARKET["report"]["roll_tenors"]
    scen = run(scenario_shifts=[0.0])[3]
    maturity = parse(MARKET["trade"]["maturity_date"])
    for tenor, value in zip(rolls, scen):
        roll_date = tenor_date(maturity, tenor)
        base = run(maturity_date=fmt(roll_date), scenario_shifts=[], roll_tenors=[])
        assert value == pytest.approx(base[0][1], rel=1e-13), tenor


@pytest.mark.parametrize("shift,factor", [(100.0, 2.0), (-50.0, 0.5)])
def test_a_relative_shift_scales_every_spread(shift, factor):
    spreads = MARKET["credit"]["spread_rates"]
    shifted = run(scenario_shifts=[shift])[3]
    scaled = run(spread_rates=[v * factor for v in spreads], scenario_shifts=[0.0])[3]
    assert shifted == pytest.approx(scaled, rel=1e-9)


def test_a_failed_par_spread_call_gives_one_nan_per_tenor():
    r = run(par_spread_tenors=["1Y", "2X", "5Y"])
    assert len(r[2]) == 3 and all(math.isnan(x) for x in r[2])
    # A str is a sequence of one-character tenors: "1" is no tenor.
    r = run(par_spread_tenors="1Y")
    assert len(r[2]) == 2 and all(math.isnan(x) for x in r[2])
    assert run(par_spread_tenors=[])[2] == ()


def test_a_vecdouble_is_used_exactly_as_the_equivalent_list():
    a = run()
    b = run(swap_rates=nurv.VecDouble(MARKET["rates"]["swap_rates"]),
            scenario_shifts=nurv.VecDouble(MARKET["report"]["scenario_shifts"]))
    assert without_elapsed(a) == without_elapsed(b)


def test_more_spreads_than_eight_are_read_as_eight_and_the_strip_follows_the_dates():
    spreads = MARKET["credit"]["spread_rates"]
    dates = MARKET["credit"]["spread_dates"]
    base = run()
    longer = run(spread_rates=spreads + [0.5, 0.6])
    assert without_elapsed(longer) == without_elapsed(base)
    more_dates = run(spread_dates=dates + ["20/12/2041"])
    assert len(more_dates[1]) == 9
    assert more_dates[1][:8] == base[1]


# --- first principles --------------------------------------------------------------

def _tenor_quotes(value_date):
    credit = MARKET["credit"]
    dates = [fmt(tenor_date(value_date, t)) for t in credit["tenors"]]
    return credit["tenors"], credit["spread_rates"], dates


@pytest.mark.parametrize("start_offset,tolerance", [(1, 1e-9), (30, 1e-9), (0, 1e-8), (-1, 1e-8)])
def test_par_spreads_at_the_quoted_tenors_are_the_quoted_spreads(start_offset, tolerance):
    # Quotes whose end dates are the tenors counted from the value date; a
    # contract starting on the effective date at each tenor has the quote as
    # its par spread.  Exactly so (to the bootstrap's tolerance) when nothing
    # is accrued at step-in (start on or after it).  A contract started before
    # step-in deducts its accrued premium once at the cash-settlement date
    # (bootstrap) and once at step-in (par spread): the two differ by two days
    # of discounting on a few days of premium, a few 1e-9 in spread.
    value = parse(MARKET["trade"]["value_date"])
    start = fmt(value + dt.timedelta(days=start_offset))
    tenors, spreads, dates = _tenor_quotes(value)
    r = run(effective_date=start, accrual_start_date=start, spread_dates=dates,
            par_spread_tenors=tenors)
    assert len(r[2]) == len(spreads)
    for tenor, par, quote in zip(tenors, r[2], spreads):
        assert abs(par - quote) < tolerance, (tenor, par, quote)


def test_every_quoted_contract_reprices_to_zero_clean():
    credit = MARKET["credit"]
    effective = MARKET["trade"]["effective_date"]
    for end, spread in zip(credit["spread_dates"], credit["spread_rates"]):
        r = run(maturity_date=end, coupon=spread * 10000, accrual_start_date=effective,
                notional=1.0, roll_tenors=[], scenario_shifts=[])
        assert abs(r[0][1]) < 1e-9, (end, r[0][1])


def test_cs01_and_dv01_are_the_finite_differences_of_two_runs():
    rates = MARKET["rates"]["swap_rates"]
    spreads = MARKET["credit"]["spread_rates"]
    for buy in (1, 0):
        base = run(is_buy_protection=buy)
        spreads_up = run(is_buy_protection=buy, spread_rates=[s + 0.0001 for s in spreads])
        rates_up = run(is_buy_protection=buy, swap_rates=[x + 0.0001 for x in rates])
        cs01, dv01 = base[0][3], base[0][4]
        assert cs01 == pytest.approx(spreads_up[0][0] - base[0][0], rel=1e-9)
        assert dv01 == pytest.approx(rates_up[0][0] - base[0][0], rel=1e-9)
        assert math.copysign(1, cs01) == (1 if buy else -1)
        # One basis point of spread is worth about one basis point of the
        # risky annuity to maturity, which the premium strip holds.
        j = MARKET["credit"]["spread_dates"].index(MARKET["trade"]["maturity_date"])
        assert abs(cs01) == pytest.approx(abs(base[1][j]) * N, rel=0.1)


def test_the_run_without_rate_dates_reads_the_standard_ladder_from_the_value_date():
    value = parse(MARKET["trade"]["value_date"])
    ladder = [fmt(add_tenor(value, t)) for t in
              ["1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"]]
    excl = run_exclude()
    full = run(swap_dates=ladder)
    assert without_elapsed(excl) == without_elapsed(full)
    assert all(math.isfinite(x) for v in excl for x in v)


# --- index ------------------------------------------------------------------------

CONSTITUENTS = MARKET["index"]["constituents"]


def test_index_of_one_name_totals_its_own_values_and_matches_the_single_name_seller():
    name = {"recovery_rate": MARKET["trade"]["recovery_rate"],
            "spread_rates": MARKET["credit"]["spread_rates"]}
    per, totals = run_index([name], coupon=MARKET["trade"]["coupon"])
    assert len(per) == 3 and len(totals) == 4
    assert totals[:3] == per
    seller = run(is_buy_protection=0)[0]
    assert per == seller[:3]


def test_index_of_two_identical_names_doubles_one_triple():
    per, totals = run_index([CONSTITUENTS[0], CONSTITUENTS[0]])
    assert per[:3] == per[3:]
    assert totals[:3] == tuple(2 * x for x in per[:3])


def test_index_totals_add_the_constituents_in_order():
    per, totals = run_index()
    assert len(per) == 3 * len(CONSTITUENTS)
    assert len(set(per[0::3])) == len(CONSTITUENTS)  # different names, different values
    for k in range(3):
        expected = 0.0
        for x in per[k::3]:
            expected += x
        assert totals[k] == expected
    assert totals[3] >= 0


def test_index_ignores_direction_tenors_scenarios_and_reserved_strings():
    base = run_index(CONSTITUENTS[:3])
    other = run_index(CONSTITUENTS[:3], is_buy_protection=0, roll_tenors=["-1Y", "5X"],
                      scenario_shifts=[50.0], par_spread_tenors=["1Y", "junk"],
                      reserved_strings=["anything"])
    assert without_elapsed(base) == without_elapsed(other)


def test_index_of_no_names_is_zero():
    per, totals = run_index([], recovery_rates=[])
    assert per == ()
    assert totals[:3] == (0.0, 0.0, 0.0) and totals[3] >= 0
