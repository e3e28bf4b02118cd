"""The nurv command, run as a user runs it: in a child process, from the shell.

Figures are checked against the Python API on the same inputs; the rest is
the command's contract: exit status, what goes to stdout and what to stderr,
and the shape of its output.
"""
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import nurv
from nurv.__main__ import load_market, money, single_name_arguments

NURV = [sys.executable, "-m", "nurv"]


def run(*args, cwd=None, timeout=120):
    return subprocess.run(NURV + [str(a) for a in args], capture_output=True, text=True,
                          cwd=cwd, timeout=timeout)


def one_line_error(proc, status=1):
    """The command failed with one line on stderr (no traceback); return it."""
    assert proc.returncode == status, (proc.returncode, proc.stdout, proc.stderr)
    lines = proc.stderr.splitlines()
    assert len(lines) == 1, proc.stderr
    assert proc.stdout == ""
    return lines[0]


@pytest.fixture(scope="module")
def example_report():
    proc = run("report")
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""
    return proc.stdout


# --- report ----------------------------------------------------------------

def test_report_shows_the_all_in_one_figures(example_report):
    market = load_market()
    result = nurv.cds_all_in_one(*single_name_arguments(market))
    lines = example_report.splitlines()
    assert lines[0] == f"nurv {nurv.__version__}: risk report of an example trade"
    for entry, label in ((0, "Dirty value"), (1, "Clean value"), (3, "CS01 (spreads +1bp)")):
        assert f"  {label:<22}{money(result[0][entry])}" in lines
    last = result[-1]
    assert lines[-1].split()[1:] == [f"{v:,.2f}" for v in last]
    # Every section is there, the scenario grid with one row per shift.
    for heading in ("Headline values", "Premium strip", "Par spreads", "Scenarios"):
        assert any(line.startswith(heading) for line in lines), heading
    header = next(i for i, line in enumerate(lines) if line.startswith("  shift "))
    assert len(lines) - header - 1 == len(market["report"]["scenario_shifts"])


def test_report_is_the_same_on_every_run_and_is_the_default(example_report):
    assert "clock ticks" not in example_report
    assert run("report").stdout == example_report
    assert run().stdout == example_report


def test_report_ticks_add_the_one_line_that_changes():
    proc = run("report", "--ticks")
    assert proc.returncode == 0
    ticks = [line for line in proc.stdout.splitlines() if "clock ticks" in line]
    assert len(ticks) == 1
    assert ticks[0].split()[0] == "Elapsed" and float(ticks[0].split()[1]) >= 0
    assert proc.stdout.replace(ticks[0] + "\n", "") == run("report").stdout


def test_report_on_a_given_market_sends_library_lines_to_stderr(tmp_path):
    # A credit curve that cannot be built: the all-in-one run prints its
    # failure lines from C++ to the process's stdout, which must not end up
    # in the middle of the report.
    market = load_market()
    market["credit"]["spread_rates"] = [-0.01] * 8
    path = tmp_path / "market.json"
    path.write_text(json.dumps(market))
    proc = run("report", "--market", path)
    assert proc.returncode == 0, proc.stderr
    assert "bad spreadcurve" in proc.stderr
    assert "bad spreadcurve" not in proc.stdout
    assert proc.stdout.startswith("nurv ")


@pytest.mark.parametrize("how", ["closed at once", "head -n 3"])
def test_report_into_a_closed_pipe_ends_quietly(how):
    if how == "closed at once":
        child = subprocess.Popen(NURV + ["report"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        child.stdout.close()
        _, err = child.communicate(timeout=120)
        err = err.decode()
        assert child.returncode == 141
    else:
        shell = subprocess.run(
            ["sh", "-c", f"'{sys.executable}' -m nurv report | head -n 3"],
            capture_output=True, text=True, timeout=120)
        assert shell.returncode == 0
        assert len(shell.stdout.splitlines()) == 3
        err = shell.stderr
    assert "Traceback" not in err and "BrokenPipe" not in err
    assert err == ""


# --- the command's frame -----------------------------------------------------

@pytest.mark.parametrize("command", ["report", "value", "curve", "risk"])
def test_every_subcommand_has_help(command):
    proc = run(command, "--help")
    assert proc.returncode == 0
    assert proc.stdout.startswith(f"usage: nurv {command}")
    assert proc.stderr == ""


def test_console_script_runs_the_same_command():
    script = Path(sys.executable).with_name("nurv")
    if not script.exists():
        pytest.skip("nurv is not installed as a console script next to this interpreter")
    proc = subprocess.run([str(script), "--version"], capture_output=True, text=True)
    assert proc.returncode == 0
    assert proc.stdout.strip() == f"nurv {nurv.__version__}"


@pytest.mark.parametrize("args, status, words", [
    (["frobnicate"], 2, "invalid choice"),
    (["report", "--bogus"], 2, "nurv report: error: unrecognized arguments: --bogus"),
    (["report", "--market", "no/such/market.json"], 1, "No such file"),
    (["value", "m.json", "t.csv", "--threads", "0"], 2, "--threads"),
    (["risk", "m.json", "--name", "X"], 2, "required"),
])
def test_usage_and_input_errors_are_one_line(args, status, words):
    assert words in one_line_error(run(*args), status)


def test_report_market_without_its_sections_names_the_field(tmp_path):
    path = tmp_path / "market.json"
    path.write_text(json.dumps({"trade": {}}))
    line = one_line_error(run("report", "--market", path))
    assert line.startswith("nurv report: error: ")
    assert "'rates'" in line and str(path) in line
