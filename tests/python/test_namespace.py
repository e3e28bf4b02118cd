"""What a new user sees of the package: the engine's API in dir() and
__all__, a module docstring, the all-in-one names still importable, and a
reference page for every public name."""
import re
import subprocess
import sys
import types
from pathlib import Path

import pytest

import nurv

DOCS = Path(__file__).resolve().parents[2] / "docs"

# The SWIG module's names: importable as nurv.<name>, kept out of the listing.
ALL_IN_ONE = [
    "cds_all_in_one", "cds_all_in_one_exclude_ir_tenor_dates", "cds_index_all_in_one",
    "compute_nurv_upfront", "average", "my_mod", "factoral", "setCallback",
    "doSomeWithCallback", "Callback", "cvar", "VecDouble", "VecVecdouble", "VecInteger",
    "VecVecInteger", "VecString", "VecVecString", "SwigPyIterator", "OverloadError",
]


def fresh(code):
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


def test_dir_and_all_show_the_engine_and_nothing_of_the_all_in_one_surface():
    public = [n for n in dir(nurv) if not n.startswith("_")]
    # Submodules other tests imported show too, and only those.
    modules = {n for n in public if isinstance(getattr(nurv, n), types.ModuleType)}
    assert modules <= {"plot", "dask", "cli"}
    assert [n for n in public if n not in modules] == sorted(nurv.__all__)
    assert {"Market", "CDS", "RateCurve", "CreditCurve", "value_book", "NurvError"} <= set(public)
    assert [n for n in ALL_IN_ONE if n in public or n in nurv.__all__] == []
    assert "__version__" in dir(nurv) and "__builtin__" not in dir(nurv)
    assert all(hasattr(nurv, n) for n in nurv.__all__)


def test_the_all_in_one_names_stay_importable_as_before():
    # A fresh interpreter: the names as a script that never saw the engine meets them.
    out = fresh("import nurv\nfrom nurv import " + ", ".join(ALL_IN_ONE) + "\n"
                "print(nurv.factoral(5), nurv.my_mod(7, 3), type(nurv.VecDouble([1.0])).__name__)")
    assert out.split() == ["120", "1", "VecDouble"]
    assert all(getattr(nurv, n) is not None for n in ALL_IN_ONE)


def test_star_import_gives_the_engine():
    out = fresh("from nurv import *\nprint(sorted(k for k in dir() if not k.startswith('_')))")
    assert out.strip() == str(sorted(nurv.__all__))


def test_a_submodule_shows_once_imported():
    out = fresh("import nurv\nprint('plot' in dir(nurv))\nfrom nurv import plot\nprint('plot' in dir(nurv))")
    assert out.split() == ["False", "True"]


def test_the_module_has_a_docstring_naming_its_parts():
    doc = nurv.__doc__
    assert doc and doc.startswith("nurv: credit-default-swap pricing and risk.")
    for name in ("Market", "CDS", "value_book", "nurv.plot", "cds_all_in_one"):
        assert name in doc, name


# --- the reference covers every public name ------------------------------------

def documented(page):
    """The names each autosummary lists in a page, by the module current there."""
    names, module = {}, None
    in_summary = False
    for line in (DOCS / page).read_text().splitlines():
        if m := re.match(r"\.\. currentmodule:: (\S+)", line):
            module = m.group(1)
        elif line.startswith(".. autosummary::"):
            in_summary = True
        elif in_summary and re.match(r"   \w+$", line):
            names.setdefault(module, set()).add(line.strip())
        elif in_summary and line and not line.startswith("   "):
            in_summary = False
    return names


def test_every_public_name_has_a_reference_page():
    from nurv import dask, plot
    names = documented("api/index.rst")
    assert names["nurv"] == set(nurv.__all__)
    assert names["nurv.plot"] == set(plot.__all__)
    assert names["nurv.dask"] == set(dask.__all__)


def test_the_all_in_one_page_lists_every_name_of_that_surface():
    page = (DOCS / "api" / "all_in_one.rst").read_text()
    assert [n for n in ALL_IN_ONE if f"``{n}``" not in page and f":: {n}" not in page] == []
