"""The engine's one table of measures and its readers: every name the Python
face, the stubs, the command line and value_book's docstring list is the
table's, and a book's value of every measure is CDS.risk's bit for bit."""
import datetime as dt
import pathlib
import typing

import numpy as np
import pytest

import nurv
from nurv import _book, cli

import book_market as bm

# The distressed name falls back in recovery; that is not what these tests look at.
pytestmark = pytest.mark.filterwarnings("ignore::nurv.RecoveryFallbackWarning")

SCALARS = tuple(m.name for m in nurv.MEASURES if m.shape == "scalar")


def test_every_reader_lists_the_tables_measures():
    names = tuple(m.name for m in nurv.MEASURES)
    assert len(set(names)) == len(names)
    assert nurv.BOOK_MEASURES == names
    assert nurv.BUCKETED_MEASURES == tuple(m.name for m in nurv.MEASURES if m.shape == "bucketed")
    # The static list the type checkers read, and the command line's.
    assert typing.get_args(_book.ScalarMeasure) == tuple(m.name for m in nurv.MEASURES if m.shape != "bucketed")
    assert cli.MEASURES == names
    # Every measure is a field of CDS.risk's result, defined in the result's help beside the
    # fields, and is named in value_book's help.
    fields = {f.name for f in nurv.Risk.__dataclass_fields__.values()}
    assert set(names) <= fields
    for name in names:
        assert f"``{name}``" in nurv.value_book.__doc__, name
        assert f"``{name}``" in nurv.Risk.__doc__, name
    # And each definition is written down once, in the table, as one sentence.
    for m in nurv.MEASURES:
        assert m.doc.endswith(".") and m.doc.count(". ") == 0, m.name
        assert m.unit, m.name


def test_the_stubs_reexport_the_api_that_carries_the_table():
    stubs = pathlib.Path(nurv.__file__).with_name("__init__.pyi").read_text()
    assert "from nurv._api import *" in stubs
    for name in ("MEASURES", "MeasureInfo", "explain", "Explanation", "value_book", "Risk"):
        assert name in nurv._api.__all__, name


def test_the_needs_say_which_curves_a_measure_is_priced_on():
    needs = {m.name: set(m.needs) for m in nurv.MEASURES}
    assert needs["dirty"] == set()
    assert needs["cs01"] == {"spreads +1bp"}
    assert needs["cs01_gamma"] == {"spreads +1bp", "spreads -1bp"}
    assert needs["theta"] == needs["carry"] == needs["roll_down"] == {"next business day"}
    assert needs["bucketed_dv01"] == {"each rate +1bp"}
    assert nurv.MEASURES[[m.name for m in nurv.MEASURES].index("spread_shifts")].columns == (
        "spread_shifts_x0.5", "spread_shifts_x1.5", "spread_shifts_x2")


@pytest.fixture(scope="module")
def book(tmp_path_factory):
    market = bm.market(tmp_path_factory.mktemp("m"), broken=False)
    trades = bm.trades(n=9)
    return market, trades


def test_a_book_gives_every_measure_of_the_table_as_the_trade_alone(book):
    market, trades = book
    values, buckets = nurv.value_book(trades, market, measures=nurv.BOOK_MEASURES, threads=3)
    # Only the distressed name's doubled spreads cannot be bootstrapped.
    assert all(e == "" or e.startswith("spread_shifts: ") for e in values["error"]), values["error"].tolist()
    for i, row in enumerate(trades.itertuples()):
        r = bm.cds_of(row).risk(market.rates, market.credit(row.name))
        for name in SCALARS:
            assert values[name].iloc[i] == getattr(r, name) or (
                np.isnan(values[name].iloc[i]) and np.isnan(getattr(r, name))), (i, name)
        for factor, shifted in r.spread_shifts.items():
            got = values[f"spread_shifts_x{factor:g}"].iloc[i]
            assert got == shifted or (np.isnan(got) and np.isnan(shifted)), (i, factor)
        mine = buckets[buckets.index == trades.index[i]]
        assert mine[mine["measure"] == "bucketed_cs01"]["value"].tolist() == r.bucketed_cs01.values.tolist()


@pytest.mark.parametrize("measure", [m.name for m in nurv.MEASURES if m.shape == "scalar"])
def test_each_measure_alone_is_the_same_number_as_among_all(book, measure):
    market, trades = book
    alone = nurv.value_book(trades, market, measures=measure).values
    every = nurv.value_book(trades, market, measures=SCALARS).values
    assert alone[measure].tolist() == every[measure].tolist() or np.allclose(
        alone[measure], every[measure], equal_nan=True, rtol=0, atol=0)


def test_the_command_line_takes_every_measure(tmp_path):
    import subprocess
    import sys
    market = bm.market_json(tmp_path / "m.json", broken=False)
    bm.trades(n=4).to_csv(tmp_path / "t.csv", index=False)
    out = tmp_path / "out.csv"
    proc = subprocess.run([sys.executable, "-m", "nurv", "value", str(market), str(tmp_path / "t.csv"),
                           "--measures", ",".join(m.name for m in nurv.MEASURES if m.shape != "bucketed"), "-o", str(out)], capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    import pandas as pd
    header = pd.read_csv(out).columns.tolist()
    for m in nurv.MEASURES:
        for column in m.columns:
            assert column in header, column
