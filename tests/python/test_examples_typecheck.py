"""The examples type-check against the package's stubs (mypy --strict), and
the stubs are tight enough to catch a wrong side or measure."""
import os
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

import nurv

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


@pytest.fixture(scope="module")
def mypy(tmp_path_factory):
    pytest.importorskip("mypy")
    package = Path(nurv.__file__).resolve().parent
    if not (package / "_engine.pyi").exists():
        pytest.skip("no generated stubs beside the extension (a sanitized build makes none)")
    assert (package / "py.typed").exists() and (package / "__init__.pyi").exists()
    env = dict(os.environ)
    installed = {Path(sysconfig.get_paths()[k]).resolve() for k in ("purelib", "platlib")}
    if package.parent not in installed:  # a build tree on PYTHONPATH: mypy reads MYPYPATH
        env["MYPYPATH"] = str(package.parent)

    # One cache for the module: the package and numpy are read once.
    cache = tmp_path_factory.mktemp("mypy-cache")

    def run(*paths):
        return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(cache),
                               *map(str, paths)], capture_output=True, text=True, env=env, timeout=600)
    return run


def test_the_examples_type_check_strictly(mypy):
    proc = mypy(EXAMPLES)
    assert proc.returncode == 0, proc.stdout + proc.stderr


GOOD = """
    import numpy as np
    import nurv
    from nurv import plot

    market = nurv.Market.from_json("market_eur.json")
    curve = market.credit("Nordlicht Industrie AG")
    one: float = curve.survival("2030-06-20")
    many: np.ndarray = curve.survival(["2030-06-20", "2031-06-20"])
    rate: float = market.rates.discount("2030-06-20")
    cds = nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1e7, side="sell")
    side: nurv.Side = cds.side
    plot.bucketed(cds.risk(market.rates, curve), "dv01")
    nurv.Calendar.weekends().adjust("2031-12-20", "modified_following")
    nurv.Conventions(name="desk", bad_day="following", maturity_bad_day="none")
"""

# Each mistake on a line of its own, so that the report names the line.
BAD = {
    'side="long"': 'nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1e7, side="long")',
    'standard side': 'nurv.CDS.standard("2026-12-21", "5Y", side="Long")',
    "plot measure": 'plot.bucketed(risk, "rec01")',
    "one date is a float": 'text: str = curve.survival("2030-06-20")',
    "business-day rule": 'nurv.Calendar.weekends().adjust("2031-12-20", "modified")',
    "conventions' rule": 'nurv.conventions("EUR-IBOR").replace(name="x"); nurv.Conventions(bad_day="modfollowing")',
}


def test_the_stubs_give_real_types(mypy, tmp_path):
    path = tmp_path / "good.py"
    path.write_text(textwrap.dedent(GOOD))
    proc = mypy(path)
    assert proc.returncode == 0, proc.stdout


def test_mypy_catches_a_wrong_side_or_measure(mypy, tmp_path):
    head = textwrap.dedent("""
        import nurv
        from nurv import plot

        market = nurv.Market.from_json("market_eur.json")
        curve = market.credit("Nordlicht Industrie AG")
        risk = nurv.CDS.standard("2026-12-21", "5Y").risk(market.rates, curve)
    """)
    lines = head.splitlines()
    where = {}
    for what, line in BAD.items():
        lines.append(line)
        where[len(lines)] = what
    path = tmp_path / "bad.py"
    path.write_text("\n".join(lines) + "\n")
    proc = mypy(path)
    assert proc.returncode == 1, proc.stdout
    flagged = {int(line.split(":")[1]) for line in proc.stdout.splitlines() if line.startswith(str(path))}
    assert {where[n] for n in flagged if n in where} == set(BAD), proc.stdout
    assert flagged <= set(where), proc.stdout
    assert "\"Literal['long']\"; expected \"Literal['buy', 'sell']\"" in proc.stdout
