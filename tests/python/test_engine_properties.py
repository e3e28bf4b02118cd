"""Properties of the engine API over generated calls: a valid call gives finite
numbers (a measure it cannot give is NaN and named with the reason in
``unavailable``), an invalid one raises InvalidArgumentError (in a book: that
row gets NaN and an error, the others their values).  A valid market the
library's bootstrap cannot fit may raise CurveBuildError instead.

Each generated call starts from the example market, moved in time as a whole
and within what is valid (rates, spreads, recoveries, dates, contract terms);
an invalid call then receives one edit of a kind the API refuses (a unit
mistake, a date out of order or out of range, a text that is no tenor, a
count out of bounds, a market file with a wrong field).  The kind of edit is
part of what is drawn, so a failure names it.

NURV_HYPOTHESIS_EXAMPLES sets the examples per test (default 40); for a long
run: NURV_HYPOTHESIS_EXAMPLES=20000 pytest test_engine_properties.py.  With
NURV_PROPERTY_TALLY=FILE each call appends its kind and outcome to FILE.
"""
import datetime as dt
import json
import math
import os
import warnings
from typing import Any, Callable, NamedTuple, Optional

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import nurv
from risk_market import MARKET_FILE

SETTINGS = settings(max_examples=int(os.environ.get("NURV_HYPOTHESIS_EXAMPLES", "40")),
                    deadline=None, suppress_health_check=[HealthCheck.too_slow], database=None)

with open(MARKET_FILE) as _f:
    BASE = json.load(_f)
BASE_NAMES = list(BASE["credit_curves"])[:4]
BASE_VALUE = dt.date.fromisoformat(BASE["value_date"])
TENORS = ["1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"]
NAN, INF = float("nan"), float("inf")


class Call(NamedTuple):
    what: str                 # the function and, for an invalid call, the edit
    run: Callable[[], Any]
    invalid: bool


def numbers(result: Any) -> list:
    """Every float a result carries (named tuples, arrays, frames, dicts)."""
    if isinstance(result, (float, np.floating)):
        return [float(result)]
    if isinstance(result, (bool, int, str, dt.date, type(None))):
        return []
    if isinstance(result, np.ndarray):
        return result.astype(np.float64).ravel().tolist() if result.dtype.kind in "fiu" else []
    if isinstance(result, pd.DataFrame):
        return [x for c in result.columns if result[c].dtype.kind == "f" for x in result[c]]
    if isinstance(result, dict):
        return [x for v in result.values() for x in numbers(v)]
    if isinstance(result, (tuple, list)):
        return [x for v in result for x in numbers(v)]
    if hasattr(result, "to_dict"):
        # A measure a result cannot give is NaN only where it says why.
        unavailable = getattr(result, "unavailable", None) or {}
        assert all(isinstance(why, str) and why for why in unavailable.values()), unavailable
        return numbers({k: v for k, v in result.to_dict().items() if k not in unavailable})
    return []


# For a long run's figures: one line per call, "what | outcome", appended here.
TALLY = os.environ.get("NURV_PROPERTY_TALLY")


def check(call: Call) -> None:
    try:
        outcome = _check(call)
    except BaseException as e:
        _tally(call, f"FAILED {type(e).__name__}")
        raise
    _tally(call, outcome)


def _check(call: Call) -> str:
    # Quotes the library's bootstrap cannot fit (its root finder stepping
    # where survival underflows) are reported so, never priced.
    try:
        _check_numbers(call)
    except nurv.CurveBuildError:
        if call.invalid:
            raise
        return "CurveBuildError"
    return "ok"


def _tally(call: Call, outcome: str) -> None:
    if TALLY:
        with open(TALLY, "a") as f:
            f.write(f"{call.what.split(':')[0]} | {outcome}\n")


def _check_numbers(call: Call) -> None:
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
        if call.invalid:
            try:
                got = call.run()
            except nurv.InvalidArgumentError:
                return
            pytest.fail(f"{call.what}: gave {got!r} instead of raising InvalidArgumentError")
        got = call.run()
    values = numbers(got)
    assert all(math.isfinite(x) for x in values), f"{call.what}: {got!r}"


def valid_or(edits) -> st.SearchStrategy:
    """No edit (a valid call) about half the time, else one of ``edits``."""
    return st.none() | st.sampled_from(sorted(edits)) if edits else st.none()


# --- a valid market, moved ------------------------------------------------------

def shifted(iso: str, days: int) -> str:
    return (dt.date.fromisoformat(iso) + dt.timedelta(days=days)).isoformat()


@st.composite
def markets(draw) -> dict:
    """The example market's inputs moved by a number of days, its rates shifted
    and its spreads scaled; a few of its names."""
    days = draw(st.integers(-3650, 3650))
    shift = draw(st.floats(-0.015, 0.03))
    scale = draw(st.floats(0.1, 5.0))
    rates = BASE["rate_curve"]
    tenors = draw(st.booleans())
    curves = {}
    for name in BASE_NAMES:
        c = BASE["credit_curves"][name]
        curves[name] = {"spreads": [s * scale for s in c["spreads"]],
                        "maturities": [shifted(d, days) for d in c["maturities"]],
                        "effective_date": shifted(c["effective_date"], days),
                        "recovery": draw(st.floats(0.0, 0.9))}
    return {"value_date": shifted(BASE["value_date"], days),
            "rate_curve": {"rates": [r + shift for r in rates["rates"]],
                           "maturities": TENORS if tenors else [shifted(d, days) for d in rates["maturities"]],
                           "deposits": 6},
            "credit_curves": curves}


def rate_curve_of(m: dict) -> nurv.RateCurve:
    r = m["rate_curve"]
    return nurv.RateCurve(m["value_date"], r["rates"], r["maturities"], deposits=r["deposits"])


def credit_curve_of(m: dict, z: nurv.RateCurve, name: str) -> nurv.CreditCurve:
    c = m["credit_curves"][name]
    return nurv.CreditCurve(z, c["spreads"], c["maturities"], effective_date=c["effective_date"],
                            recovery=c["recovery"])


def value_day(m: dict) -> dt.date:
    return dt.date.fromisoformat(m["value_date"])


# --- curves and their queries -----------------------------------------------------

RATE_EDITS = {
    "rate not finite": lambda r, d, k: (r[:k] + [NAN] + r[k + 1:], d, 6),
    "rate in percent": lambda r, d, k: (r[:k] + [r[k] * 100 + 2.0] + r[k + 1:], d, 6),
    "maturities out of order": lambda r, d, k: (r, d[:k] + [d[k + 1], d[k]] + d[k + 2:] if k < len(d) - 1
                                               else [d[-1]] + d[:-1], 6),
    "fewer maturities than rates": lambda r, d, k: (r, d[:-1], 6),
    "deposits 0": lambda r, d, k: (r, d, 0),
    "deposits beyond the ladder": lambda r, d, k: (r, d, 16),
    "a tenor that is none": lambda r, d, k: (r, TENORS[:k] + ["5X"] + TENORS[k + 1:], 6),
}
CREDIT_EDITS = {
    "spread not finite": lambda s, d, k, R: (s[:k] + [INF] + s[k + 1:], d, R),
    "spread negative": lambda s, d, k, R: (s[:k] + [-0.001] + s[k + 1:], d, R),
    "spread in basis points": lambda s, d, k, R: (s[:k] + [s[k] * 10000 + 2.0] + s[k + 1:], d, R),
    "recovery of 1": lambda s, d, k, R: (s, d, 1.0),
    "recovery in percent": lambda s, d, k, R: (s, d, 40.0),
    "recovery negative": lambda s, d, k, R: (s, d, -0.1),
    "recovery not finite": lambda s, d, k, R: (s, d, NAN),
    "end dates out of order": lambda s, d, k, R: (s, [d[-1]] + d[:-1], R),
    "fewer end dates than spreads": lambda s, d, k, R: (s, d[:-1], R),
}
QUERIES = ("discount", "zero_rate", "survival", "default_probability", "hazard_rate")


@st.composite
def curve_calls(draw) -> Call:
    m = draw(markets())
    k = draw(st.integers(0, 14))
    which = draw(st.sampled_from(["rates", "credit", "query"]))
    edit = draw(valid_or(RATE_EDITS if which == "rates" else CREDIT_EDITS if which == "credit"
                         else ["before the value date", "past the last date"]))
    r = m["rate_curve"]
    if which == "rates":
        rates, dates, deposits = r["rates"], r["maturities"], 6
        if edit is not None:
            rates, dates, deposits = RATE_EDITS[edit](list(rates), list(dates), k)

        def run():
            z = nurv.RateCurve(m["value_date"], rates, dates, deposits=deposits)
            return z.discount(list(z.maturities)), z.zero_rate(z.maturities[-1])
        return Call(f"RateCurve, {edit or 'valid'}", run, edit is not None)

    name = draw(st.sampled_from(BASE_NAMES))
    c = m["credit_curves"][name]
    if which == "credit":
        spreads, dates, recovery = c["spreads"], c["maturities"], c["recovery"]
        if edit is not None:
            spreads, dates, recovery = CREDIT_EDITS[edit](list(spreads), list(dates), k % 8, recovery)

        def run():
            h = nurv.CreditCurve(rate_curve_of(m), spreads, dates, effective_date=c["effective_date"],
                                 recovery=recovery)
            return h.survival(list(h.maturities)), h.par_spread(list(h.maturities))
        return Call(f"CreditCurve, {edit or 'valid'}", run, edit is not None)

    query = draw(st.sampled_from(QUERIES))
    many = draw(st.booleans())
    today = value_day(m)
    if edit == "before the value date":
        day = today - dt.timedelta(days=draw(st.integers(1, 3000)))
    elif edit == "past the last date":
        day = np.datetime64("10000-01-01") + np.timedelta64(draw(st.integers(0, 1000)), "D")
    else:
        day = today + dt.timedelta(days=draw(st.integers(0, 40000)))
    dates: Any = [today, day] if many else day

    def run():
        z = rate_curve_of(m)
        curve = z if query in ("discount", "zero_rate") else credit_curve_of(m, z, name)
        return getattr(curve, query)(dates)
    return Call(f"{query}, {edit or 'valid'}", run, edit is not None)



# --- contracts: value and risk ------------------------------------------------------

CDS_EDITS = {
    "maturity before the accrual start": dict(maturity=-1),
    "coupon negative": dict(coupon_bps=-100.0),
    "coupon as a decimal above the bound": dict(coupon_bps=100_000.5),
    "coupon not finite": dict(coupon_bps=NAN),
    "notional zero": dict(notional=0.0),
    "notional negative": dict(notional=-1e6),
    "notional not finite": dict(notional=INF),
}
RISK_EDITS = {
    "roll tenor that is none": dict(roll_tenors=["0D", "3X"]),
    "par tenor that is none": dict(par_tenors=["Y"]),
    "scenario shift not finite": dict(scenario_shifts=[0.0, NAN]),
    "threads 0": dict(threads=0),
    "threads beyond the cap": dict(threads=10_000),
    "roll before the accrual start": dict(roll_tenors=["-100Y"]),
}


@st.composite
def contract_terms(draw, today: dt.date, forward_days: int = 400) -> dict:
    accrual = today + dt.timedelta(days=draw(st.integers(-400, forward_days)))
    maturity = accrual + dt.timedelta(days=draw(st.integers(7, 7300)))
    return dict(maturity=maturity, accrual_start=accrual,
                coupon_bps=draw(st.sampled_from([0.0, 25.0, 100.0, 500.0, 1000.0, 100_000.0])
                                | st.floats(0.0, 100_000.0)),
                notional=draw(st.floats(1.0, 1e12)), side=draw(st.sampled_from(["buy", "sell"])))


@st.composite
def contract_calls(draw) -> Call:
    m = draw(markets())
    name = draw(st.sampled_from(BASE_NAMES))
    today = value_day(m)
    terms = draw(contract_terms(today, forward_days=300))
    which = draw(st.sampled_from(["value", "risk"]))
    edit = draw(valid_or(list(CDS_EDITS) + (list(RISK_EDITS) if which == "risk" else [])))
    kwargs: dict = {}
    if which == "risk":
        kwargs = dict(scenario_shifts=draw(st.lists(st.floats(-100.0, 500.0), max_size=3)),
                      roll_tenors=draw(st.lists(st.sampled_from(["0D", "3M", "6M", "1Y"]), max_size=3)),
                      par_tenors=draw(st.lists(st.sampled_from(["1Y", "3Y", "5Y", "10Y"]), max_size=3)),
                      threads=draw(st.integers(1, 4)))
    if edit in CDS_EDITS:
        change = dict(CDS_EDITS[edit])
        if "maturity" in change:
            change["maturity"] = terms["accrual_start"] - dt.timedelta(days=draw(st.integers(1, 400)))
        terms.update(change)
    elif edit in RISK_EDITS:
        kwargs.update(RISK_EDITS[edit])

    def run():
        z = rate_curve_of(m)
        h = credit_curve_of(m, z, name)
        cds = nurv.CDS(**terms)
        return cds.value(z, h) if which == "value" else cds.risk(z, h, **kwargs)
    return Call(f"CDS.{which}, {edit or 'valid'}: {terms}", run, edit is not None)



# --- quoting ------------------------------------------------------------------------

QUOTE_EDITS = {
    "spread negative": dict(spread=-0.0001),
    "spread beyond 10": dict(spread=10.5),
    "spread not finite": dict(spread=NAN),
    "upfront beyond the loss": dict(upfront=1.5),
    "recovery of 1": dict(recovery=1.0),
    "recovery negative": dict(recovery=-0.2),
    "coupon negative": dict(coupon_bps=-1.0),
    "maturity on the step-in": dict(maturity="step-in"),
}


@st.composite
def quote_calls(draw) -> Call:
    m = draw(markets())
    today = value_day(m)
    accrual = today - dt.timedelta(days=draw(st.integers(0, 200)))
    terms = dict(maturity=today + dt.timedelta(days=draw(st.integers(30, 7300))), accrual_start=accrual,
                 coupon_bps=draw(st.sampled_from([0.0, 100.0, 500.0, 100_000.0]) | st.floats(0.0, 100_000.0)),
                 recovery=draw(st.floats(0.0, 0.9)))
    spread = draw(st.floats(0.0, 10.0))
    edit = draw(valid_or(QUOTE_EDITS))
    upfront_of: Optional[float] = None
    if edit is not None:
        change = dict(QUOTE_EDITS[edit])
        spread = change.pop("spread", spread)
        upfront_of = change.pop("upfront", None)
        if change.get("maturity") == "step-in":
            change["maturity"] = today + dt.timedelta(days=1)
        terms.update(change)

    def run():
        z = rate_curve_of(m)
        if upfront_of is not None:
            return nurv.quoted_spread(upfront_of, rate_curve=z, **terms)
        upfront = nurv.points_upfront(spread, rate_curve=z, **terms)
        return upfront, nurv.quoted_spread(upfront, rate_curve=z, **terms)
    return Call(f"quoting, {edit or 'valid'}: spread {spread!r}, {terms}", run, edit is not None)



# --- standard dates -------------------------------------------------------------------

STANDARD_EDITS = {
    "standard_maturity": ("tenor that is none", "past the last date"),
    "CDS.standard": ("tenor that is none", "past the last date"),
    "accrual_start": (),
    "imm_dates": ("end before start",),
}


@st.composite
def standard_date_calls(draw) -> Call:
    trade = draw(st.dates(dt.date(1700, 1, 1), dt.date(9900, 12, 31)))
    tenor = draw(st.sampled_from(["6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y"]))
    which = draw(st.sampled_from(sorted(STANDARD_EDITS)))
    edit = draw(valid_or(STANDARD_EDITS[which]))
    end = trade + dt.timedelta(days=draw(st.integers(0, 2000)))
    if edit == "tenor that is none":
        tenor = draw(st.sampled_from(["5X", "Y", "", "1.5Y", "99999Y"]))
    elif edit == "end before start":
        end = trade - dt.timedelta(days=draw(st.integers(1, 2000)))
    elif edit == "past the last date":
        trade = draw(st.dates(dt.date(9995, 1, 1), dt.date(9999, 12, 31)))
        tenor = "10Y"

    def run():
        if which == "standard_maturity":
            return nurv.standard_maturity(trade, tenor)
        if which == "accrual_start":
            return nurv.accrual_start(trade)
        if which == "imm_dates":
            dates = nurv.imm_dates(trade, end)
            assert all(d.day == 20 and d.month % 3 == 0 and trade <= d <= end for d in dates)
            return dates
        cds = nurv.CDS.standard(trade, tenor)
        return cds.maturity, cds.accrual_start
    return Call(f"{which}, {edit or 'valid'}: ({trade}, {tenor!r}, {end})", run, edit is not None)



# --- market files ---------------------------------------------------------------------

def _set(path: list, value: Any) -> Callable[[dict], None]:
    def edit(d: dict) -> None:
        obj = d
        for key in path[:-1]:
            obj = obj[key]
        obj[path[-1]] = value
    return edit


def _drop(path: list) -> Callable[[dict], None]:
    def edit(d: dict) -> None:
        obj = d
        for key in path[:-1]:
            obj = obj[key]
        del obj[path[-1]]
    return edit


FIRST = BASE_NAMES[0]
MARKET_EDITS = {
    "no value date": _drop(["value_date"]),
    "value date not a date": _set(["value_date"], "2026-13-01"),
    "no rate curve": _drop(["rate_curve"]),
    "a rate as text": _set(["rate_curve", "rates", 3], "0.02"),
    "a rate in percent": _set(["rate_curve", "rates", 3], 2.5),
    "deposits 0": _set(["rate_curve", "deposits"], 0),
    "deposits as text": _set(["rate_curve", "deposits"], "6"),
    "no spreads": _drop(["credit_curves", FIRST, "spreads"]),
    "a spread in basis points": _set(["credit_curves", FIRST, "spreads", 2], 52.0),
    "recovery in percent": _set(["credit_curves", FIRST, "recovery"], 40),
    "recovery as text": _set(["credit_curves", FIRST, "recovery"], "0.4"),
    "an end date not a date": _set(["credit_curves", FIRST, "maturities", 1], "soon"),
    "credit curves a list": _set(["credit_curves"], []),
    "a misspelt recovery key": lambda d: d["credit_curves"][FIRST].update(recovery_rate=0.25),
    "an unknown top-level key": lambda d: d.update(rate_curves={}),
}


@st.composite
def market_calls(draw) -> Call:
    m = draw(markets())
    edit = draw(valid_or(MARKET_EDITS))
    if edit is not None:
        MARKET_EDITS[edit](m)

    def run():
        market = nurv.Market.from_dict(m)
        out = [market.rates.discount(market.rates.maturities[-1])]
        for name in market.names:
            h = market.credit(name)
            out.append(h.survival(h.maturities[-1]))
        return out
    return Call(f"Market.from_dict, {edit or 'valid'}", run, edit is not None)



# --- books ------------------------------------------------------------------------------

ROW_EDITS = {
    "maturity before the accrual start": lambda row, today: row.update(maturity=row["accrual_start"] - dt.timedelta(days=1)),
    "coupon negative": lambda row, today: row.update(coupon_bps=-100.0),
    "coupon above the bound": lambda row, today: row.update(coupon_bps=1e6),
    "notional zero": lambda row, today: row.update(notional=0.0),
    "notional not finite": lambda row, today: row.update(notional=INF),
    "notional missing": lambda row, today: row.update(notional=NAN),
    "maturity missing": lambda row, today: row.update(maturity=None),
    "side neither buy nor sell": lambda row, today: row.update(side="long"),
    "accrual start before the first date": lambda row, today: row.update(accrual_start=dt.date(1600, 12, 31)),
    "maturity past the last date": lambda row, today: row.update(maturity="10000-01-01"),
}
BOOK_EDITS = {
    "unknown name": lambda frame: frame.__setitem__("name", ["Nobody"] + list(frame["name"][1:])),
    "no maturity column": lambda frame: frame.pop("maturity"),
}


@st.composite
def book_calls(draw) -> Call:
    m = draw(markets())
    today = value_day(m)
    rows = []
    for _ in range(draw(st.integers(1, 6))):
        t = draw(contract_terms(today, forward_days=300))
        rows.append(dict(name=draw(st.sampled_from(BASE_NAMES)), **t))
    kind = draw(st.sampled_from(["valid", "row", "book"]))
    bad_row, edit = None, None
    if kind == "row":
        edit = draw(st.sampled_from(sorted(ROW_EDITS)))
        bad_row = draw(st.integers(0, len(rows) - 1))
        ROW_EDITS[edit](rows[bad_row], today)
    frame = pd.DataFrame({k: [r[k] for r in rows] for k in rows[0]})
    if kind == "book":
        edit = draw(st.sampled_from(sorted(BOOK_EDITS)))
        BOOK_EDITS[edit](frame)
    measures = draw(st.sampled_from([("dirty",), ("dirty", "clean", "cs01", "rec01", "jtd")]))
    threads = draw(st.integers(1, 3))

    def run():
        return nurv.value_book(frame, nurv.Market.from_dict(m), measures=measures, threads=threads,
                               progress=False)

    def unbuildable():
        market, out = nurv.Market.from_dict(m), set()
        for name in market.names:
            try:
                market.credit(name)
            except nurv.CurveBuildError:
                out.add(name)
        return out

    def run_checking_rows():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
            try:
                book = run().values
            except nurv.InvalidArgumentError:
                if bad_row is None:
                    raise
                return None  # refused as a whole, which a bad row may be
        for i in range(len(rows)):
            values = [book[c].iloc[i] for c in measures if c != "rec01"]
            if i == bad_row:
                assert book["error"].iloc[i] != "" and all(math.isnan(v) for v in values), \
                    f"row {i}, {edit}: {book.iloc[i].to_dict()} from {rows[i]}"
            elif rows[i]["name"] in unbuildable():
                assert book["error"].iloc[i] != "" and all(math.isnan(v) for v in values)
            else:
                assert book["error"].iloc[i] == "" and all(math.isfinite(v) for v in values), \
                    f"row {i}: {book.iloc[i].to_dict()} from {rows[i]}"
        return None

    if kind == "book":
        return Call(f"value_book, {edit}", run, True)
    return Call(f"value_book, {edit or 'valid'}", run_checking_rows, False)


# --- every kind of call -----------------------------------------------------------------

@pytest.mark.parametrize("calls", [curve_calls, contract_calls, quote_calls, standard_date_calls, market_calls,
                                   book_calls], ids=lambda calls: calls.__name__)
def test_generated_calls(calls):
    @SETTINGS
    @given(calls())
    def one(call):
        check(call)
    one()
