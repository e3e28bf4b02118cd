"""Properties of the three risk runs over generated inputs: an invalid input
never gives a finite number in the entries computed from it (they are NaN, or
the call raises), and a valid input gives finite numbers everywhere.

Each generated call starts from a valid market, moved about within what is
valid, and then receives up to two invalid edits.  Every edit names the
entries it reaches, from the way the run uses that argument:

- the rates, the rate dates, the first eight spreads and spread dates, the
  effective and value dates feed every curve: everything but the clock ticks;
- the maturity feeds the headline prices and the roll dates (scenarios), not
  the premium strip (spread dates from the value date) nor the par spreads
  (tenors from the value date);
- the accrual start feeds the headline prices, the par spreads and the
  scenario prices, not the premium strip (which accrues from the value date);
- the trade date is only printed: nothing;
- a spread date past the eighth only gives its premium-strip entry;
- a par-spread tenor that does not parse empties the par-spread vector (NaN);
- a roll tenor that does not parse at position j reaches entry j and every
  later one of every scenario;
- a recovery outside [0, 1] raises ValueError.

NURV_HYPOTHESIS_EXAMPLES sets the examples per test and kind of edit (default
15); for a long
run: NURV_HYPOTHESIS_EXAMPLES=5000 pytest test_all_in_one_properties.py.
"""
import math
import os

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import nurv
from risk_market import (EXCLUDE_PARAMS, INDEX_PARAMS, SINGLE_NAME_PARAMS, fmt, load_market,
                         parse, positional)

MARKET = load_market()
SETTINGS = settings(max_examples=int(os.environ.get("NURV_HYPOTHESIS_EXAMPLES", "15")),
                    deadline=None, suppress_health_check=[HealthCheck.too_slow],
                    database=None)

NAN, INF = float("nan"), float("inf")
DATE_ARGS = ("trade_date", "effective_date", "maturity_date", "value_date", "accrual_start_date")

# Entry groups of a single-name result: "headline" (values 0-4), "strip",
# ("strip", j), "par", ("roll", j) (entry j onward of every scenario).
EVERYTHING = frozenset({"headline", "strip", "par", ("roll", 0)})
DATE_REACH = {
    "trade_date": frozenset(),
    "effective_date": EVERYTHING,
    "value_date": EVERYTHING,
    "maturity_date": frozenset({"headline", ("roll", 0)}),
    "accrual_start_date": frozenset({"headline", "par", ("roll", 0)}),
}

# --- valid inputs ---------------------------------------------------------------

ASCII_SPACE = " \t\n\r\v\f"
WHITESPACE = st.text(alphabet=ASCII_SPACE, max_size=3)


@st.composite
def date_text(draw, date):
    """A valid text of date: leading zeros optional, whitespace around."""
    day = f"{date.day:02d}" if draw(st.booleans()) else str(date.day)
    month = f"{date.month:02d}" if draw(st.booleans()) else str(date.month)
    return draw(WHITESPACE) + f"{day}/{month}/{date.year}" + draw(WHITESPACE)


def date_texts(texts):
    return st.tuples(*[date_text(parse(t)) for t in texts]).map(list)


@st.composite
def valid_single_name(draw):
    m = MARKET
    kw = dict(m["trade"])
    for arg in DATE_ARGS:
        kw[arg] = draw(date_text(parse(m["trade"][arg])))
    # Rates and spreads move together, so the curves keep a shape that
    # bootstraps; each also moves a little on its own.
    rate_level = draw(st.floats(0.2, 2.0))
    kw["swap_rates"] = [r * rate_level * draw(st.floats(0.97, 1.03)) for r in m["rates"]["swap_rates"]]
    spread_level = draw(st.floats(0.3, 3.0))
    kw["spread_rates"] = [s * spread_level * draw(st.floats(0.98, 1.02)) for s in m["credit"]["spread_rates"]]
    kw["swap_dates"] = draw(date_texts(m["rates"]["swap_dates"]))
    kw["spread_dates"] = draw(date_texts(m["credit"]["spread_dates"]))
    kw["recovery_rate"] = draw(st.one_of(st.floats(0.0, 1.0), st.sampled_from([0.0, 1.0])))
    kw["coupon"] = draw(st.floats(0.0, 1000.0))
    kw["notional"] = draw(st.floats(1.0, 1e9))
    kw["is_buy_protection"] = draw(st.integers(-2, 2))
    kw["par_spread_tenors"] = draw(st.lists(st.sampled_from(["3M", "6M", "1Y", "2y", "5Y", "10Y"]), max_size=3))
    kw["roll_tenors"] = draw(st.lists(st.sampled_from(["0D", "-3M", "-6m", "-1Y", "-2Y", "1M"]), max_size=3))
    kw["scenario_shifts"] = draw(st.lists(st.floats(-90.0, 300.0), max_size=2))
    kw["reserved_strings"] = draw(st.lists(st.text(max_size=5), max_size=2))
    kw["verbose"] = 0
    return kw


@st.composite
def valid_index(draw):
    kw = draw(valid_single_name())
    names = draw(st.integers(1, 3))
    base = kw.pop("spread_rates")
    # One level a name: spreads moved one by one could invert the curve.
    levels = [draw(st.floats(0.5, 2.0)) for _ in range(names)]
    kw["constituent_spreads"] = [[s * level for s in base] for level in levels]
    kw["recovery_rates"] = [draw(st.floats(0.0, 1.0)) for _ in range(names)]
    del kw["recovery_rate"]
    return kw


# --- invalid edits -------------------------------------------------------------
# An edit is (description, function changing the arguments, entries reached).

BAD_NUMBER = st.sampled_from([NAN, INF, -INF])
BAD_RATE = st.one_of(BAD_NUMBER, st.floats(-1e308, -1.0))
BAD_SPREAD = st.one_of(BAD_NUMBER, st.floats(-1.0, -1e-6))
BAD_RECOVERY = st.one_of(BAD_NUMBER, st.floats(-1e308, -1e-300), st.floats(1.0000000000000002, 1e308))


DATE_FLAVOURS = ("garbage", "trailing text", "no calendar date")


@st.composite
def bad_date_text(draw, valid_text, flavour=None):
    """A text that is no date: garbage, a valid date with text after it, or
    numbers that make no calendar date."""
    flavour = flavour or draw(st.sampled_from(DATE_FLAVOURS))
    if flavour == "garbage":
        return draw(st.one_of(
            st.sampled_from(["", "   ", "2026-12-21", "a/b/c", "21.12.2026", "21/12", "+21/12/2026",
                             "21/ 12/2026", "021/12/2026"]),
            st.text(alphabet="0123456789/ x-", max_size=12).filter(lambda t: not _is_date_shaped(t))))
    if flavour == "trailing text":
        # Anything but whitespace after the date.
        return valid_text + draw(st.text(min_size=1, max_size=12).filter(lambda t: t.strip(ASCII_SPACE) != ""))
    return draw(st.sampled_from(["31/02/2026", "29/02/2027", "00/00/0000", "32/12/2026", "12/13/2026",
                                 "1/1/1600"]))


def _is_date_shaped(text):
    parts = text.strip().split("/")
    return len(parts) == 3 and all(p.isdigit() and p.isascii() for p in parts)


COMMON_KINDS = ["rate", "spread", "spread date", "spread dates equal", "spread dates swapped"] + [
    f"date, {flavour}" for flavour in DATE_FLAVOURS]
RATE_DATE_KINDS = ["swap date", "swap dates equal", "deposit after swaps"]
SINGLE_NAME_KINDS = ["extra spread date", "par tenor", "roll tenor"]


def edit_kinds(single_name=True, with_rate_dates=True):
    return (COMMON_KINDS + (RATE_DATE_KINDS if with_rate_dates else [])
            + (SINGLE_NAME_KINDS if single_name else []))


@st.composite
def bad_edit(draw, kw, kind=None, single_name=True, with_rate_dates=True):
    """One invalid edit of arguments kw (single-name or index), of the given
    kind or of any."""
    kind = kind or draw(st.sampled_from(edit_kinds(single_name, with_rate_dates)))
    if kind.startswith("date, "):
        arg = draw(st.sampled_from(DATE_ARGS))
        t = draw(bad_date_text(kw[arg].strip(ASCII_SPACE), kind[len("date, "):]))
        return f"{arg}={t!r}", lambda k: k.update({arg: t}), DATE_REACH[arg]
    if kind == "rate":
        i, v = draw(st.integers(0, 14)), draw(BAD_RATE)
        return f"swap_rates[{i}]={v}", lambda k: _set(k, "swap_rates", i, v), EVERYTHING
    if kind in ("swap date", "spread date"):
        arg, n = ("swap_dates", 15) if kind == "swap date" else ("spread_dates", 8)
        i = draw(st.integers(0, n - 1))
        t = draw(bad_date_text(kw[arg][i].strip(ASCII_SPACE)))
        return f"{arg}[{i}]={t!r}", lambda k: _set(k, arg, i, t), EVERYTHING
    if kind in ("swap dates equal", "spread dates equal"):
        arg, n = ("swap_dates", 15) if kind == "swap dates equal" else ("spread_dates", 8)
        i = draw(st.integers(0, n - 2))
        return f"{arg}[{i + 1}] equal to [{i}]", lambda k: _set(k, arg, i + 1, k[arg][i]), EVERYTHING
    if kind == "spread dates swapped":
        i = draw(st.integers(0, 6))
        return (f"spread_dates[{i}] and [{i + 1}] in falling order", lambda k: _falling(k, "spread_dates", i),
                EVERYTHING)
    if kind == "deposit after swaps":
        i = draw(st.integers(0, 5))
        return f"swap_dates[{i}] after the swaps", lambda k: _set(k, "swap_dates", i, "01/01/2099"), EVERYTHING
    if kind == "spread":
        v = draw(BAD_SPREAD)
        if single_name:
            i = draw(st.integers(0, 7))
            return f"spread_rates[{i}]={v}", lambda k: _set(k, "spread_rates", i, v), EVERYTHING
        name, i = draw(st.integers(0, len(kw["constituent_spreads"]) - 1)), draw(st.integers(0, 7))
        return (f"constituent_spreads[{name}][{i}]={v}", lambda k: _set_nested(k, name, i, v),
                frozenset({("name", name)}))
    if kind == "extra spread date":
        # A spread date past the eighth: only its premium-strip entry.
        j = len(kw["spread_dates"])
        t = draw(bad_date_text("20/12/2038"))
        return (f"spread_dates[{j}]={t!r}", lambda k: k.update(spread_dates=list(k["spread_dates"]) + [t]),
                frozenset({("strip", j)}))
    if kind == "par tenor":
        t, at = draw(st.sampled_from(["5X", "", "1", "+", "x5Y", "\x00", "5\x00Y"])), draw(st.integers(0, 3))
        return f"par tenor {t!r} at {at}", lambda k: _insert(k, "par_spread_tenors", at, t), frozenset({"par"})
    t = draw(st.sampled_from(["3X", "", "1", "-", "-\x7f", " 1Y"]))
    j = min(draw(st.integers(0, 3)), len(kw["roll_tenors"]))
    return f"roll tenor {t!r} at {j}", lambda k: _insert(k, "roll_tenors", j, t), frozenset({("roll", j)})


def _set(k, arg, i, v):
    k[arg] = list(k[arg])
    k[arg][i] = v


def _falling(k, arg, i):
    """Entries i and i + 1 made to fall (a plain swap done twice would undo
    itself); texts that are no dates already spoil the list."""
    k[arg] = list(k[arg])
    pair = k[arg][i:i + 2]
    try:
        pair.sort(key=lambda t: parse(t.strip(ASCII_SPACE)), reverse=True)
    except ValueError:
        pair.reverse()
    k[arg][i:i + 2] = pair


def _insert(k, arg, i, v):
    k[arg] = list(k[arg])
    k[arg].insert(min(i, len(k[arg])), v)


def _set_nested(k, name, i, v):
    k["constituent_spreads"] = [list(s) for s in k["constituent_spreads"]]
    k["constituent_spreads"][name][i] = v


# --- checking a result ------------------------------------------------------------

def finite(x):
    return math.isfinite(x)


def check_single_name(result, kw, reached, label):
    headline, strip, par, scenarios = result[0], result[1], result[2], result[3:]
    assert len(headline) == 6 and len(strip) == len(kw["spread_dates"]), label
    assert len(par) == len(kw["par_spread_tenors"]) and len(scenarios) == len(kw["scenario_shifts"]), label
    assert finite(headline[5]) and headline[5] >= 0, label

    def expect(values, is_reached, what):
        if is_reached:
            assert all(math.isnan(x) for x in values), (label, what, values)
        else:
            assert all(finite(x) for x in values), (label, what, values)

    expect(headline[:5], "headline" in reached, "headline")
    strip_reached = {g[1] for g in reached if isinstance(g, tuple) and g[0] == "strip"}
    for j, x in enumerate(strip):
        expect([x], "strip" in reached or j in strip_reached, f"strip[{j}]")
    expect(par, "par" in reached, "par")
    roll_from = min([g[1] for g in reached if isinstance(g, tuple) and g[0] == "roll"], default=None)
    for k, values in enumerate(scenarios):
        for j, x in enumerate(values):
            expect([x], roll_from is not None and j >= roll_from, f"scenario {k}[{j}]")


def single_name_call(function, kw):
    params = SINGLE_NAME_PARAMS if function is nurv.cds_all_in_one else EXCLUDE_PARAMS
    return function(*positional(params, kw))


# --- the properties ----------------------------------------------------------------

SINGLE_NAME_RUNS = [nurv.cds_all_in_one, nurv.cds_all_in_one_exclude_ir_tenor_dates]


@pytest.mark.parametrize("function", SINGLE_NAME_RUNS, ids=lambda f: f.__name__)
@SETTINGS
@given(kw=valid_single_name())
def test_a_valid_single_name_input_gives_finite_numbers(function, kw):
    check_single_name(single_name_call(function, kw), kw, frozenset(), "valid")


# Each kind of edit gets examples of its own in every run; a second edit of
# any kind may join it.
SINGLE_NAME_CASES = [(f, kind) for f in SINGLE_NAME_RUNS
                     for kind in edit_kinds(with_rate_dates=f is nurv.cds_all_in_one)]


@pytest.mark.parametrize("function,kind", SINGLE_NAME_CASES,
                         ids=[f"{f.__name__}-{kind}" for f, kind in SINGLE_NAME_CASES])
@SETTINGS
@given(data=st.data())
def test_an_invalid_single_name_input_never_gives_a_finite_number_where_it_reaches(function, kind, data):
    kw = data.draw(valid_single_name())
    with_rate_dates = function is nurv.cds_all_in_one
    reached, labels = set(), []
    for k in [kind] + data.draw(st.lists(st.none(), max_size=1)):
        label, edit, groups = data.draw(bad_edit(kw, k, with_rate_dates=with_rate_dates))
        edit(kw)
        reached |= groups
        labels.append(label)
    check_single_name(single_name_call(function, kw), kw, frozenset(reached), labels)


@pytest.mark.parametrize("function", SINGLE_NAME_RUNS, ids=lambda f: f.__name__)
@SETTINGS
@given(kw=valid_single_name(), recovery=BAD_RECOVERY)
def test_a_recovery_outside_zero_to_one_raises(function, kw, recovery):
    kw["recovery_rate"] = recovery
    with pytest.raises(ValueError, match="recovery_rate must lie in"):
        single_name_call(function, kw)


def check_index(result, kw, reached, label):
    per_name, totals = result
    names = len(kw["constituent_spreads"])
    assert len(per_name) == 3 * names and len(totals) == 4, label
    assert finite(totals[3]) and totals[3] >= 0, label
    for i in range(names):
        values = per_name[3 * i:3 * i + 3]
        if "everything" in reached or ("name", i) in reached:
            assert all(math.isnan(x) for x in values), (label, i, values)
        else:
            assert all(finite(x) for x in values), (label, i, values)
    # Every reached name is in the totals.
    if reached:
        assert all(math.isnan(x) for x in totals[:3]), (label, totals)
    else:
        assert all(finite(x) for x in totals[:3]), (label, totals)


INDEX_KINDS = [None] + edit_kinds(single_name=False)


@pytest.mark.parametrize("kind", INDEX_KINDS, ids=[k or "valid" for k in INDEX_KINDS])
@SETTINGS
@given(data=st.data())
def test_an_index_input_is_finite_where_valid_and_nan_where_invalid(kind, data):
    kw = data.draw(valid_index())
    reached, labels = set(), []
    for k in ([kind] if kind else []) + data.draw(st.lists(st.none(), max_size=1 if kind else 0)):
        label, edit, groups = data.draw(bad_edit(kw, k, single_name=False))
        edit(kw)
        # Whatever reaches the single-name headline reaches every name here (the
        # index run prices the same contract on each name's curve); the index
        # has no premium strip, par spreads nor scenarios.
        reached |= {"everything"} if "headline" in groups else {g for g in groups if isinstance(g, tuple) and g[0] == "name"}
        labels.append(label)
    check_index(nurv.cds_index_all_in_one(*positional(INDEX_PARAMS, kw)), kw, frozenset(reached), labels)


@SETTINGS
@given(kw=valid_index(), recovery=BAD_RECOVERY, data=st.data())
def test_an_index_recovery_outside_zero_to_one_raises_naming_the_name(kw, recovery, data):
    i = data.draw(st.integers(0, len(kw["recovery_rates"]) - 1))
    kw["recovery_rates"][i] = recovery
    with pytest.raises(ValueError, match=rf"recovery_rates\[{i}\] must lie in"):
        nurv.cds_index_all_in_one(*positional(INDEX_PARAMS, kw))
