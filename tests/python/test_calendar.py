"""Holiday calendars: business days against the holidays package itself, the
bad-day rules and business-day counts against a day-by-day walk, equality by
content, pickling, threads, and refusals."""
import datetime as dt
import pickle

import holidays
import numpy as np
import pytest

import nurv
from on_threads import assert_threads_agree

ONE_DAY = dt.timedelta(days=1)
FIRST, LAST = dt.date(2024, 1, 1), dt.date(2030, 12, 31)
DAYS = [FIRST + k * ONE_DAY for k in range((LAST - FIRST).days + 1)]
YEARS = range(2023, 2032)  # the walks step past the days tested


def package_holidays(code):
    if code in holidays.list_supported_financial():
        return set(holidays.financial_holidays(code, years=YEARS))
    country, _, subdivision = code.partition("-")
    return set(holidays.country_holidays(country, subdiv=subdivision or None, years=YEARS))


def business(d, closed):
    return d.weekday() < 5 and d not in closed


@pytest.mark.parametrize("codes", ["TAR", "USNY", "GB", "GB-ENG", "US-NY", "XLON", "USNY+GB-ENG", "TAR+JP"])
def test_business_days_and_holidays_are_the_holidays_packages(codes):
    closed = set().union(*(package_holidays(c) for c in codes.split("+")))
    calendar = nurv.Calendar(codes)
    assert calendar.is_business_day(DAYS).tolist() == [business(d, closed) for d in DAYS]
    assert calendar.holidays(FIRST, LAST) == tuple(sorted(d for d in closed if FIRST <= d <= LAST
                                                          and d.weekday() < 5))
    assert calendar.name == codes


def walk_adjust(d, rule, closed):
    step = -1 if rule == "preceding" else 1
    moved = d
    while not business(moved, closed):
        moved += step * ONE_DAY
    if rule == "modified_following" and moved.month != d.month:
        return walk_adjust(d, "preceding", closed)
    return moved


def walk_add(d, n, closed):
    step = -1 if n < 0 else 1
    for _ in range(abs(n)):
        d += step * ONE_DAY
        while not business(d, closed):
            d += step * ONE_DAY
    return d


@pytest.mark.parametrize("codes", [None, "TAR", "USNY+GB-ENG"])
def test_adjust_and_business_day_counts_match_a_walk_on_every_day(codes):
    calendar = nurv.Calendar(codes) if codes else nurv.Calendar.weekends()
    closed = set().union(*(package_holidays(c) for c in codes.split("+"))) if codes else set()
    days = np.array(DAYS, dtype="datetime64[D]")
    for rule in ("following", "modified_following", "preceding"):
        got = calendar.adjust(days, rule=rule)
        assert got.dtype == np.dtype("datetime64[D]")
        assert got.astype(object).tolist() == [walk_adjust(d, rule, closed) for d in DAYS], rule
    for n in (-3, -1, 0, 1, 3, 20):
        got = calendar.add_business_days(DAYS, n).astype(object).tolist()
        assert got == [walk_add(d, n, closed) for d in DAYS], n


@pytest.mark.parametrize("date, rule, expected", [
    # Saturday 30 March 2024 between Good Friday and Easter Monday.
    ("2024-03-30", "following", dt.date(2024, 4, 2)),
    ("2024-03-30", "modified_following", dt.date(2024, 3, 28)),
    ("2024-03-30", "preceding", dt.date(2024, 3, 28)),
    ("2024-03-29", "modified_following", dt.date(2024, 3, 28)),
    # Saturday 31 May 2025, and Sunday 31 August 2025 before no holiday.
    ("2025-05-31", "following", dt.date(2025, 6, 2)),
    ("2025-05-31", "modified_following", dt.date(2025, 5, 30)),
    ("2025-08-31", "modified_following", dt.date(2025, 8, 29)),
    ("2025-08-31", "following", dt.date(2025, 9, 1)),
    # Wednesday 31 December 2025 is a TARGET business day; 1 January is not.
    ("2025-12-31", "modified_following", dt.date(2025, 12, 31)),
    ("2026-01-01", "preceding", dt.date(2025, 12, 31)),
])
def test_bad_day_rules_on_month_end_weekends(date, rule, expected):
    assert nurv.Calendar("TAR").adjust(date, rule=rule) == expected


def test_weekends_only_and_a_desks_own_dates():
    weekends = nurv.Calendar.weekends()
    assert weekends.holidays(FIRST, LAST) == ()
    assert weekends.is_business_day("2024-12-25") is True
    assert weekends.adjust("2024-03-30") == dt.date(2024, 4, 1)
    # Repeats and weekend days are dropped; the order does not matter.
    desk = nurv.Calendar.from_dates(["2024-04-01", "2024-03-29", "2024-03-30", dt.date(2024, 4, 1)], name="desk")
    assert desk.name == "desk"
    assert desk.holidays("2024-01-01", "2024-12-31") == (dt.date(2024, 3, 29), dt.date(2024, 4, 1))
    assert desk.add_business_days("2024-03-28", 1) == dt.date(2024, 4, 2)
    assert nurv.Calendar.from_dates([], name="nothing") == weekends
    assert nurv.Calendar.from_dates(["2024-03-30"]) == weekends


def test_calendars_are_equal_by_holidays_hash_alike_and_pickle():
    a, b = nurv.Calendar("GB-ENG"), nurv.Calendar("gb-eng")
    desk = nurv.Calendar.from_dates(a.holidays("1950-01-01", "2150-12-31"), name="my copy")
    assert a == b == desk and len({a, b, desk}) == 1
    assert a != nurv.Calendar("GB-SCT") and a != nurv.Calendar.weekends()
    for c in (a, nurv.Calendar("USNY+GB-ENG"), nurv.Calendar.weekends(), desk):
        back = pickle.loads(pickle.dumps(c))
        assert back == c and hash(back) == hash(c) and back.name == c.name
    with pytest.raises(AttributeError):
        a.name = "x"


def test_threads_share_calendars_and_get_the_serial_answers():
    days = np.array(DAYS, dtype="datetime64[D]")
    codes = ["TAR", "USNY", "GB-ENG", "USNY+GB-ENG"]
    serial = {c: nurv.Calendar(c).adjust(days, rule="modified_following").tolist() for c in codes}

    def work(k):
        c = codes[k % len(codes)]
        made = nurv.Calendar.from_dates(nurv.Calendar(c).holidays(FIRST, LAST), name=str(k))
        return made.adjust(days, rule="modified_following").tolist()

    assert_threads_agree(work, range(32), expected=[serial[codes[k % len(codes)]] for k in range(32)])


@pytest.mark.parametrize("make, error, message", [
    (lambda: nurv.Calendar("ZZ"), nurv.InvalidArgumentError, r"^calendar: 'ZZ' is neither a financial market"),
    (lambda: nurv.Calendar("GB-XX"), nurv.InvalidArgumentError, r"^calendar: 'GB-XX': 'XX' is not a subdivision"),
    (lambda: nurv.Calendar("TAR+"), nurv.InvalidArgumentError, r"^calendar: 'TAR\+' is not a code"),
    (lambda: nurv.Calendar(""), nurv.InvalidArgumentError, r"^calendar: '' is not a code"),
    (lambda: nurv.Calendar(7), TypeError, r"^calendar: expected a code"),
    (lambda: nurv.Calendar.from_dates(["2024-01-02", "2024-02-30"]), nurv.InvalidArgumentError,
     r"^dates\[1\]: '2024-02-30' is not a calendar date"),
    (lambda: nurv.Calendar.from_dates("2024-01-02"), TypeError, r"^dates: expected a sequence of dates"),
    (lambda: nurv.Calendar.weekends().adjust("2024-01-06", rule="nearest"), nurv.InvalidArgumentError,
     r"^rule: 'nearest' is not one of following"),
    (lambda: nurv.Calendar.weekends().add_business_days("2024-01-06", 1.5), TypeError, r"^n: expected an int"),
    (lambda: nurv.Calendar.weekends().is_business_day(["2024-01-06", "soon"]), nurv.InvalidArgumentError,
     r"^dates\[1\]: 'soon' is not an ISO date"),
    (lambda: nurv.Calendar.weekends().holidays("2024-02-01", "2024-01-01"), nurv.InvalidArgumentError,
     r"^end: '2024-01-01' is before the start"),
    (lambda: nurv.Calendar.weekends().add_business_days("9999-12-31", 1), nurv.InvalidArgumentError,
     r"^dates\[0\]: no business day 1 from 9999-12-31 within 1601-01-02..9999-12-31"),
    (lambda: nurv.Calendar.from_dates(["9999-12-31"]).adjust(["2024-01-06", "9999-12-31"]),
     nurv.InvalidArgumentError,
     r"^dates\[1\]: no business day for 9999-12-31 within"),
])
def test_bad_input_is_refused_naming_the_argument(make, error, message):
    with pytest.raises(error, match=message):
        make()
