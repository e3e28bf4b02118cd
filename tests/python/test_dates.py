"""The one reading of a tenor text and the one date converter: the forms
each takes, those it refuses and what the refusal says, through the reader
itself and through the public calls that use it."""
import datetime as dt
import re

import numpy as np
import pandas as pd
import pytest

import nurv
from nurv import _dates
from book_market import BASE_SPREADS, EFFECTIVE, QUOTE_DATES, RATE_DATES, RATES
from book_market import VALUE_DATE as VALUE


# --- tenors -------------------------------------------------------------------------------

# (text, a tenor to the risk run and the curves, a tenor to the command line's --maturity)
TENOR_SHAPES = [
    ("5Y", True, True), ("5y", True, True), ("10Y", True, True), ("6m", True, True), ("40D", True, True),
    ("2w", True, True), ("0D", True, True), ("-1Y", True, False), ("+6M", True, False), ("2Q", True, False),
    ("1s", True, False), ("5X", True, False), ("1234567Y", True, True),
    ("Y", False, False), ("5", False, False), ("5Yx", False, False), (" 5Y", False, False), ("5Y ", False, False),
    ("5Y\n", False, False), ("1.5Y", False, False), ("+-1Y", False, False), ("", False, False),
    ("\u0665Y", False, False), ("2026-12-21", False, False), (5, False, False), (None, False, False),
    (b"5Y", False, False),
]


@pytest.mark.parametrize("text, tenor, command_line", TENOR_SHAPES)
def test_a_tenor_is_a_count_and_one_letter_and_nothing_else(text, tenor, command_line):
    assert _dates.is_tenor(text) is tenor
    assert _dates.is_tenor(text, signed=False, letters="DWMY") is command_line


NOT_STANDARD = "is not a tenor: a positive count and one of M, Q, S, Y (for example '6M' or '5Y')"
NOT_SIGNED = "is not a tenor (a signed count and one of D, W, M, Q, S, Y)"


@pytest.fixture(scope="module")
def curves():
    rates = nurv.RateCurve(VALUE, RATES, RATE_DATES)
    return rates, nurv.CreditCurve(rates, BASE_SPREADS, QUOTE_DATES, effective_date=EFFECTIVE)


@pytest.mark.parametrize("tenor, standard, par", [
    # Lower case reads as upper case everywhere.
    ("5y", dt.date(2031, 12, 20), None),
    ("6m", dt.date(2027, 6, 20), None),
    ("2q", dt.date(2027, 6, 20), None),
    ("-1y", f"tenor: '-1y' {NOT_STANDARD}", "par_tenors[0]: '-1y' gives 2025-12-21, before the protection start"),
    ("40d", f"tenor: '40d' {NOT_STANDARD}", None),
    ("0Y", f"tenor: '0Y' {NOT_STANDARD}", "par_tenors[0]: '0Y' gives 2026-12-21, before the protection start"),
    ("5X", f"tenor: '5X' {NOT_STANDARD}", f"par_tenors[0]: '5X' {NOT_SIGNED}"),
    ("1234567Y", f"tenor: '1234567Y' {NOT_STANDARD}", f"par_tenors[0]: '1234567Y' {NOT_SIGNED}"),
    # Not shaped as a tenor: a date to the risk run.
    ("Y", f"tenor: 'Y' {NOT_STANDARD}", "par_tenors[0]: 'Y' is not an ISO date (YYYY-MM-DD)"),
    ("5Yx", f"tenor: '5Yx' {NOT_STANDARD}", "par_tenors[0]: '5Yx' is not an ISO date (YYYY-MM-DD)"),
])
def test_each_call_reads_a_tenor_or_names_what_is_wrong(curves, tenor, standard, par):
    rates, credit = curves
    if isinstance(standard, dt.date):
        assert nurv.standard_maturity(VALUE, tenor) == standard == nurv.standard_maturity(VALUE, tenor.upper())
    else:
        with pytest.raises(nurv.InvalidArgumentError) as info:
            nurv.standard_maturity(VALUE, tenor)
        assert str(info.value) == standard
    cds = nurv.CDS.standard(VALUE, "5Y")
    if par is None:
        got = cds.risk(rates, credit, par_tenors=[tenor]).par_spreads
        upper = cds.risk(rates, credit, par_tenors=[tenor.upper()]).par_spreads
        assert got.dates == upper.dates and list(got.values) == list(upper.values)
    else:
        with pytest.raises(nurv.InvalidArgumentError) as info:
            cds.risk(rates, credit, par_tenors=[tenor])
        assert str(info.value).startswith(par)


def test_curves_read_tenors_as_the_calls_do(curves):
    rates, credit = curves
    # Every maturity a tenor, or each one a date.
    tenors = ["1M", "2m", "3M", "6M", "9M", "1Y", "2Y", "3Y", "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"][:len(RATES)]
    by_tenor = nurv.RateCurve(VALUE, RATES, tenors)
    assert by_tenor.tenors == tuple(tenors)
    with pytest.raises(nurv.InvalidArgumentError, match=r"^maturities\[1\]: '2X' is not a tenor"):
        nurv.RateCurve(VALUE, RATES, ["1M", "2X"] + tenors[2:])
    # A mix is read as dates.
    with pytest.raises(nurv.InvalidArgumentError, match=r"^maturities\[0\]: '1M' is not an ISO date"):
        nurv.RateCurve(VALUE, RATES, ["1M", "soon"] + tenors[2:])
    quoted = ["6m", "1Y", "2Y", "3Y", "4Y", "5y", "7Y", "10Y"][:len(QUOTE_DATES)]
    h = nurv.CreditCurve(rates, BASE_SPREADS, quoted, effective_date=EFFECTIVE)
    assert h.maturities == tuple(nurv.standard_maturity(VALUE, t) for t in quoted)
    with pytest.raises(nurv.InvalidArgumentError, match="^" + re.escape(f"maturities[0]: '1D' {NOT_STANDARD}")):
        nurv.CreditCurve(rates, BASE_SPREADS, ["1D"] + quoted[1:], effective_date=EFFECTIVE)


# --- dates ------------------------------------------------------------------------------

def day_number(iso):
    """Days from 1601-01-01, counted by numpy's calendar rather than the converter's."""
    return int((np.datetime64(iso, "D") - np.datetime64("1601-01-01", "D")).astype(int))


OUTSIDE = "is outside 1601-01-02..9999-12-31"


@pytest.mark.parametrize("value, expected", [
    # Each kind of date, on an ordinary day and on the first and last.
    ("2026-12-21", "2026-12-21"), ("1601-01-02", "1601-01-02"), ("9999-12-31", "9999-12-31"),
    (dt.date(2026, 12, 21), "2026-12-21"), (dt.date(1601, 1, 2), "1601-01-02"), (dt.date(9999, 12, 31), "9999-12-31"),
    (dt.datetime(2026, 12, 21), "2026-12-21"), (dt.datetime(9999, 12, 31), "9999-12-31"),
    (pd.Timestamp("2026-12-21"), "2026-12-21"),
    (np.datetime64("2026-12-21"), "2026-12-21"), (np.datetime64("2026-12-21T00:00:00.000000000"), "2026-12-21"),
    (np.datetime64("1601-01-02"), "1601-01-02"), (np.datetime64("9999-12-31"), "9999-12-31"),
    (np.array(np.datetime64("2026-12-21")), "2026-12-21"),
    # The day before the first and the day after the last.
    ("1601-01-01", f"d: '1601-01-01' {OUTSIDE}"),
    (dt.date(1601, 1, 1), f"d: datetime.date(1601, 1, 1) {OUTSIDE}"),
    (dt.datetime(1601, 1, 1), f"d: datetime.datetime(1601, 1, 1, 0, 0) {OUTSIDE}"),
    (np.datetime64("1601-01-01"), f"d: {np.datetime64('1601-01-01')!r} {OUTSIDE}"),
    (np.datetime64("10000-01-01"), f"d: {np.datetime64('10000-01-01')!r} {OUTSIDE}"),
    ("0001-01-01", f"d: '0001-01-01' {OUTSIDE}"),
    # A time of day or a time zone is no date.
    (dt.datetime(2026, 12, 21, 12), "d: datetime.datetime(2026, 12, 21, 12, 0) is not a whole day (give a date)"),
    (pd.Timestamp("2026-12-21") + pd.Timedelta(1, "ns"), "d: Timestamp('2026-12-21 00:00:00.000000001') is not a "
                                                           "whole day (give a date)"),
    (np.datetime64("2026-12-21T06"), f"d: {np.datetime64('2026-12-21T06')!r} is not a whole day"),
    (dt.datetime(2026, 12, 21, tzinfo=dt.timezone.utc), "d: datetime.datetime(2026, 12, 21, 0, 0, "
                                                       "tzinfo=datetime.timezone.utc) carries a time zone; a date "
                                                       "has none (give a date)"),
    (pd.Timestamp("2026-12-21", tz="UTC"), "d: Timestamp('2026-12-21 00:00:00+0000', tz='UTC') carries a time zone; "
                                           "a date has none (give a date)"),
    # Text that is not one ISO date.
    ("2026-02-30", "d: '2026-02-30' is not a calendar date"),
    ("2026-1-2", "d: '2026-1-2' is not an ISO date (YYYY-MM-DD)"),
    ("2026-12-21T00:00", "d: '2026-12-21T00:00' is not an ISO date (YYYY-MM-DD)"),
    (" 2026-12-21", "d: ' 2026-12-21' is not an ISO date (YYYY-MM-DD)"),
    (pd.NaT, "d: NaT is not a date (the value is missing)"),
    (np.datetime64("NaT"), "d: NaT is not a date (the value is missing)"),
])
def test_one_date_converter_takes_each_kind_of_date_and_refuses_the_rest_as_given(value, expected):
    if expected[0].isdigit():
        assert _dates.to_day(value, "d") == day_number(expected)
        assert _dates.to_date(_dates.to_day(value, "d")) == dt.date.fromisoformat(expected)
        # One in a sequence, or in an array of datetime64, is read the same.
        assert _dates.to_day_list(["2026-01-02", value], "d")[1] == day_number(expected)
        return
    with pytest.raises(nurv.InvalidArgumentError) as info:
        _dates.to_day(value, "d")
    assert str(info.value) == expected
    with pytest.raises(nurv.InvalidArgumentError) as info:
        _dates.to_day_list(["2026-01-02", value], "d")
    assert str(info.value) == expected.replace("d: ", "d[1]: ", 1)


@pytest.mark.parametrize("value", [5, 2026.5, b"2026-12-21", None, dt.time(0, 0)])
def test_what_is_no_kind_of_date_is_a_type_error(value):
    with pytest.raises(TypeError, match=r"^d: expected a date \(datetime.date, numpy.datetime64 or 'YYYY-MM-DD'\)"):
        _dates.to_day(value, "d")


def test_arrays_and_book_columns_keep_the_bounds_and_give_the_one_refusal():
    bounds = np.array(["1601-01-02", "9999-12-31"], dtype="datetime64[D]")
    assert _dates.to_days(bounds, "d").tolist() == [1, day_number("9999-12-31")]
    for after in (np.datetime64("1601-01-01"), np.datetime64("10000-01-01")):
        with pytest.raises(nurv.InvalidArgumentError) as info:
            _dates.to_days(np.array([bounds[0], after]), "d")
        assert str(info.value) == f"d[1]: {after!r} {OUTSIDE}"
    from nurv._book import _tdates
    for column in (pd.Series(["1601-01-02", "9999-12-31"]), pd.Series(bounds),
                   pd.Series([dt.date(1601, 1, 2), dt.date(9999, 12, 31)], dtype=object)):
        assert _tdates(column, "maturity").tolist() == [1, day_number("9999-12-31")]
    with pytest.raises(nurv.InvalidArgumentError) as info:
        _tdates(pd.Series(["2026-12-21", "1601-01-01"]), "maturity")
    assert str(info.value) == f"trades: column 'maturity' row 1: '1601-01-01' {OUTSIDE}"
