"""The golden corpus through the Python module: every recorded risk run and
upfront example, rerun through `nurv` and compared bit for bit.

The corpus (tests/golden/corpus.txt) also feeds the C++ test, which checks the
error reports too; here a case's printed text is compared only when it holds
no error report, because the report shows the message ring, which depends on
what earlier calls of the process logged and when its time headers fell.
"""
import json
import os
import re
import struct
import subprocess
import sys
import textwrap
import urllib.parse
from pathlib import Path

import pytest

from risk_market import EXCLUDE_PARAMS, INDEX_PARAMS, SINGLE_NAME_PARAMS

CORPUS = Path(__file__).resolve().parents[1] / "golden" / "corpus.txt"

PARAMS = {
    "cds_all_in_one": SINGLE_NAME_PARAMS,
    "cds_all_in_one_exclude_ir_tenor_dates": EXCLUDE_PARAMS,
    "cds_index_all_in_one": INDEX_PARAMS,
    "compute_nurv_upfront": ["coupon"],
}
SCALARS = {"trade_date", "effective_date", "maturity_date", "value_date", "accrual_start_date",
           "recovery_rate", "coupon", "notional", "is_buy_protection", "verbose"}
# (row, index) of the clock-ticks entry, which the corpus leaves out.
CLOCK = {"cds_all_in_one": (0, 5), "cds_all_in_one_exclude_ir_tenor_dates": (0, 5),
         "cds_index_all_in_one": (1, 3)}


def _double(token):
    return struct.unpack(">d", bytes.fromhex(token))[0]


def _text(token):
    return "" if token == "%" else urllib.parse.unquote(token)


def _value(kind, tokens):
    if kind == "s":
        return [_text(t) for t in tokens]
    if kind == "d":
        return [_double(t) for t in tokens]
    if kind == "i":
        return [int(t) for t in tokens]
    groups, group = [], []
    for t in tokens:
        if t == "|":
            groups.append(group)
            group = []
        else:
            group.append(_double(t))
    return groups


def load_corpus():
    cases, case = [], None
    for line in CORPUS.read_text().splitlines():
        parts = line.split(" ")
        if not line or line.startswith("#"):
            continue
        tag = parts[0]
        if tag == "case":
            case = {"id": parts[1], "kind": parts[2], "in": {}, "out": {}}
        elif tag in ("in", "out"):
            tokens = [t for t in parts[3:] if t]
            raw = tokens if parts[2] in "dD" else None
            case[tag][parts[1]] = (_value(parts[2], tokens), raw)
        elif tag == "printed":
            case["printed"] = _text(parts[1])
        elif tag == "end":
            cases.append(case)
    return [c for c in cases if c["kind"] in PARAMS]


CASES = load_corpus()

# Runs every case in one fresh interpreter, in corpus order, with its printed
# text caught per case at the file-descriptor level (the module writes to the
# C runtime's stdout).
RUNNER = textwrap.dedent("""
    import ctypes, json, os, struct, sys, tempfile
    import nurv
    libc = ctypes.CDLL(None)
    cases = json.load(open(sys.argv[1]))
    results = {}
    for c in cases:
        fn = getattr(nurv, c["kind"])
        with tempfile.TemporaryFile() as tmp:
            sys.stdout.flush(); libc.fflush(None)
            saved = os.dup(1)
            os.dup2(tmp.fileno(), 1)
            try:
                value = fn(*c["args"])
                error = None
            except Exception as e:
                value, error = None, repr(e)
            finally:
                sys.stdout.flush(); libc.fflush(None)
                os.dup2(saved, 1)
                os.close(saved)
            tmp.seek(0)
            printed = tmp.read().decode("latin-1")
        if isinstance(value, tuple):
            rows = [[struct.pack(">d", x).hex() for x in row] for row in value]
        else:
            rows = value
        results[c["id"]] = {"rows": rows, "error": error, "printed": printed}
    json.dump(results, open(sys.argv[2], "w"))
""")


def _args(case):
    args = []
    for name in PARAMS[case["kind"]]:
        value = case["in"][name][0]
        args.append(value[0] if name in SCALARS else value)
    return args


@pytest.fixture(scope="module")
def reruns(tmp_path_factory):
    d = tmp_path_factory.mktemp("golden")
    (d / "cases.json").write_text(json.dumps(
        [{"id": c["id"], "kind": c["kind"], "args": _args(c)} for c in CASES]))
    env = dict(os.environ, ZELCDS_LOG_FILE=str(d / "error.log"))
    proc = subprocess.run([sys.executable, "-c", RUNNER, str(d / "cases.json"), str(d / "out.json")],
                          capture_output=True, text=True, timeout=600, env=env, cwd=d)
    assert proc.returncode == 0, proc.stderr
    return json.loads((d / "out.json").read_text())


def _mask(text):
    return re.sub(r"0x[0-9a-fA-F]+", "0x?", text)


@pytest.mark.parametrize("case", CASES, ids=[c["id"] for c in CASES])
def test_module_reproduces_golden_case(case, reruns):
    got = reruns[case["id"]]
    assert got["error"] is None
    if case["kind"] == "compute_nurv_upfront":
        assert got["rows"] == case["out"]["status"][0][0]
    else:
        rows = [list(r) for r in got["rows"]]
        row, index = CLOCK[case["kind"]]
        del rows[row][index]
        want = [case["out"][f"row{k}"][1] for k in range(len(rows)) if f"row{k}" in case["out"]]
        assert len(want) == sum(1 for k in case["out"] if k.startswith("row"))
        assert rows == want
    if "Error log contains" not in case["printed"]:
        assert _mask(got["printed"]) == case["printed"]


def test_corpus_covers_every_entry_point():
    kinds = {c["kind"] for c in CASES}
    assert kinds == set(PARAMS)
    assert any(len(c["in"].get("constituent_spreads", ([], None))[0]) == 125 for c in CASES)
