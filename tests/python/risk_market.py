"""The example euro market and argument builders for the risk-run tests.

Dates here are computed the way the library defines them (month steps clip
to the month's end, modified following over weekends), so that tests can say
which dates a run must use without asking the library.
"""
import calendar
import datetime as dt
import json
from pathlib import Path

MARKET_FILE = Path(__file__).resolve().parents[2] / "examples" / "market_eur.json"

SINGLE_NAME_PARAMS = [
    "trade_date", "effective_date", "maturity_date", "value_date", "accrual_start_date",
    "recovery_rate", "coupon", "notional", "is_buy_protection", "swap_rates",
    "par_spread_tenors", "swap_dates", "spread_rates", "reserved_strings", "roll_tenors",
    "spread_dates", "scenario_shifts", "verbose",
]
EXCLUDE_PARAMS = [p for p in SINGLE_NAME_PARAMS if p != "swap_dates"]
INDEX_PARAMS = [
    "trade_date", "effective_date", "maturity_date", "value_date", "accrual_start_date",
    "recovery_rates", "coupon", "notional", "is_buy_protection", "swap_rates",
    "par_spread_tenors", "swap_dates", "constituent_spreads", "reserved_strings", "roll_tenors",
    "spread_dates", "scenario_shifts", "verbose",
]


def load_market():
    with open(MARKET_FILE) as f:
        return json.load(f)


def single_name_kwargs(market=None, **overrides):
    m = market or load_market()
    kw = dict(m["trade"])
    kw.update(
        swap_rates=list(m["rates"]["swap_rates"]),
        swap_dates=list(m["rates"]["swap_dates"]),
        spread_rates=list(m["credit"]["spread_rates"]),
        spread_dates=list(m["credit"]["spread_dates"]),
        par_spread_tenors=list(m["report"]["par_spread_tenors"]),
        roll_tenors=list(m["report"]["roll_tenors"]),
        scenario_shifts=list(m["report"]["scenario_shifts"]),
        reserved_strings=[],
        verbose=0,
    )
    unknown = set(overrides) - set(SINGLE_NAME_PARAMS)
    assert not unknown, unknown
    kw.update(overrides)
    return kw


def index_kwargs(market=None, constituents=None, **overrides):
    m = market or load_market()
    cons = m["index"]["constituents"] if constituents is None else constituents
    kw = single_name_kwargs(m)
    del kw["recovery_rate"], kw["spread_rates"]
    kw.update(recovery_rates=[c["recovery_rate"] for c in cons],
              constituent_spreads=[list(c["spread_rates"]) for c in cons],
              coupon=m["index"]["coupon"])
    kw.update(overrides)
    return kw


def positional(params, kw):
    return [kw[p] for p in params]


# --- dates --------------------------------------------------------------------

EPOCH = dt.date(1601, 1, 1)


def parse(text):
    d, m, y = (int(x) for x in text.split("/"))
    return dt.date(y, m, d)


def fmt(date):
    return date.strftime("%d/%m/%Y")


def tdate(date):
    """The library's day count since 1 January 1601."""
    return (date - EPOCH).days


def add_months(date, months):
    m = date.month - 1 + months
    y, m = date.year + m // 12, m % 12 + 1
    return dt.date(y, m, min(date.day, calendar.monthrange(y, m)[1]))


def add_tenor(date, tenor):
    n, unit = int(tenor[:-1] or 1), tenor[-1].upper()
    if unit == "D":
        return date + dt.timedelta(days=n)
    return add_months(date, n * {"M": 1, "Q": 3, "S": 6, "Y": 12, "A": 12}[unit])


def modified_following(date):
    d = date
    while d.weekday() >= 5:
        d += dt.timedelta(days=1)
    if d.month != date.month:
        d = date
        while d.weekday() >= 5:
            d -= dt.timedelta(days=1)
    return d


def tenor_date(base, tenor):
    return modified_following(add_tenor(base, tenor))
