"""The error-log file cannot be turned against the user, seen from Python.

Each case runs a good cds_all_in_one (which switches logging on) and then
failing ones (an invalid maturity date) in a fresh interpreter, whose first
message decides the file, and reads what it printed, what it said on stderr
and what it left on disk.
"""
import os
import subprocess
import sys
import textwrap

import pytest

from risk_market import SINGLE_NAME_PARAMS, positional, single_name_kwargs

GOOD_ARGS = positional(SINGLE_NAME_PARAMS, single_name_kwargs(roll_tenors=["0D"], scenario_shifts=[0.0]))
FAILING_ARGS = positional(SINGLE_NAME_PARAMS, single_name_kwargs(
    maturity_date="31/02/2031", roll_tenors=["0D"], scenario_shifts=[0.0]))
FIRST_LINE = "ZelcdsMDYToDate: Invalid date: 2/31/2031\n"


def failing_runs(cwd, runs=1, **env):
    """Run the failing call `runs` times; env None removes a variable."""
    environ = {k: v for k, v in os.environ.items()
               if k not in ("ZELCDS_LOG_FILE", "ZELCDS_LOG_MAX_BYTES")}
    environ.update({k: v for k, v in env.items() if v is not None})
    code = f"""
        import sys
        import nurv
        nurv.cds_all_in_one(*{GOOD_ARGS!r})
        for _ in range({runs}):
            nurv.cds_all_in_one(*{FAILING_ARGS!r})
        sys.stdout.flush()
    """
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=300, env=environ, cwd=cwd)
    assert proc.returncode == 0, proc.stderr[-3000:]
    return proc


def reported_lines(stdout):
    """The lines of the first error report, the time header left out."""
    report = stdout.split("Error log contains:\n------------------:\n", 1)[1]
    report = report.split("\n\nError log contains:", 1)[0]
    return [line for line in report.splitlines(keepends=True)
            if line.strip() and not line.startswith(("--", "\n--"))]


@pytest.mark.parametrize("where", ["empty name", "a directory", "a missing folder"])
def test_an_unopenable_file_still_leaves_the_report_its_lines(tmp_path, where):
    name = {"empty name": "", "a directory": str(tmp_path),
            "a missing folder": str(tmp_path / "missing" / "error.log")}[where]
    proc = failing_runs(tmp_path, ZELCDS_LOG_FILE=name)
    lines = reported_lines(proc.stdout)
    assert lines[0] == FIRST_LINE
    assert "ZelcdsCdsPrice: Failed.\n" in lines
    assert not (tmp_path / "missing").exists()


def test_a_path_longer_than_255_bytes_is_used_whole(tmp_path):
    # Relative to the run's folder, so that byte 255 falls inside a folder's name
    # wherever the test runs, and a path cut there names nothing that exists.
    relative = os.path.join(*["d" * 60] * 5, "error.log")
    assert len(relative) > 255 and "/" not in relative[254:256]
    (tmp_path / relative).parent.mkdir(parents=True)
    failing_runs(tmp_path, ZELCDS_LOG_FILE=relative)
    assert FIRST_LINE in (tmp_path / relative).read_text()
    # Nothing was written at the path's first 255 bytes instead.
    assert not (tmp_path / relative[:255]).exists()


@pytest.mark.parametrize("named", [True, False], ids=["named", "default name"])
def test_a_symbolic_link_is_not_written_through(tmp_path, named):
    target = tmp_path / "precious.txt"
    target.write_text("keep me\n")
    link = tmp_path / "error.log"
    link.symlink_to(target)
    proc = failing_runs(tmp_path, runs=2, ZELCDS_LOG_FILE=str(link) if named else None)
    assert target.read_text() == "keep me\n"
    said = [line for line in proc.stderr.splitlines() if "symbolic link" in line]
    assert said == [f"nurv: error log {link if named else 'error.log'} is a symbolic link; "
                    "not writing through it"]
    assert reported_lines(proc.stdout)[0] == FIRST_LINE


def test_the_file_stops_at_its_limit_with_one_line_saying_so(tmp_path):
    log = tmp_path / "error.log"
    proc = failing_runs(tmp_path, runs=30, ZELCDS_LOG_FILE=str(log), ZELCDS_LOG_MAX_BYTES="2000")
    text = log.read_text()
    cut = "-- log cut: it reached its limit of 2000 bytes --\n"
    assert text.endswith(cut) and text.count(cut) == 1
    assert len(text) - len(cut) <= 2000
    # The report of the last run still shows its lines.
    last = proc.stdout.rsplit("Error log contains:\n------------------:\n", 1)[1]
    assert "ZelcdsCdsPrice: Failed.\n" in last
    # Without the limit the same runs write far more.
    free = tmp_path / "free.log"
    failing_runs(tmp_path, runs=30, ZELCDS_LOG_FILE=str(free))
    assert free.stat().st_size > 4 * 2000
