"""The C++ side's example market (tests/example_market.h) is the market file's:
the header is what its generator makes of the file today, and its numbers
read back as the file's."""
import ast
import datetime as dt
import json
import re
import runpy
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HEADER = ROOT / "tests" / "example_market.h"
MARKET = json.loads((ROOT / "examples" / "market_eur.json").read_text(encoding="utf-8"))


def _header_text():
    """What the generator writes for the file today (run from its path: tests/ is no package)."""
    return runpy.run_path(str(ROOT / "tests" / "gen_example_market.py"))["header_text"]()


def _array(name):
    """The entries of one of the header's arrays, read as Python literals."""
    body = re.search(rf"\b{name}\[\d+\] = \{{(.*?)\}};", HEADER.read_text(encoding="utf-8"), re.S).group(1)
    return ast.literal_eval("[" + body.replace("{", "(").replace("}", ")") + "]")


def _iso(entries):
    return [dt.date(*ymd).isoformat() for ymd in entries]


def test_the_header_is_generated_from_the_market_file_as_it_stands():
    assert HEADER.read_text(encoding="utf-8") == _header_text(), \
        "examples/market_eur.json changed: run python3 tests/gen_example_market.py"


def test_the_headers_numbers_and_dates_are_the_files():
    first = next(iter(MARKET["credit_curves"].values()))
    assert _array("kRates") == MARKET["rate_curve"]["rates"]
    assert _iso(_array("kRateMaturities")) == MARKET["rate_curve"]["maturities"]
    assert _array("kSpreads") == first["spreads"]
    assert _iso(_array("kSpreadMaturities")) == first["maturities"]


def test_the_files_all_in_one_sections_repeat_its_curves_exactly():
    # The all-in-one sections keep their own layout for the report that reads
    # them; they must still quote the same market.
    def iso(texts):
        return [dt.datetime.strptime(t, "%d/%m/%Y").date().isoformat() for t in texts]

    curves = MARKET["credit_curves"]
    first = curves[MARKET["credit"]["name"].split(",")[0]]
    assert MARKET["rates"]["swap_rates"] == MARKET["rate_curve"]["rates"]
    assert iso(MARKET["rates"]["swap_dates"]) == MARKET["rate_curve"]["maturities"]
    assert MARKET["credit"]["spread_rates"] == first["spreads"]
    assert iso(MARKET["credit"]["spread_dates"]) == first["maturities"]
    assert MARKET["trade"]["recovery_rate"] == first["recovery"]
    for c in MARKET["index"]["constituents"]:
        assert (c["spread_rates"], c["recovery_rate"]) == (curves[c["name"]]["spreads"], curves[c["name"]]["recovery"])
