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

import numpy as np
import pytest

import nurv
from nurv.__main__ import load_market, money, single_name_arguments
from nurv.cli import NEXT_STEP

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
    # The grid's last row, then a blank line and where to go next.
    assert lines[-3].split()[1:] == [f"{v:,.2f}" for v in last]
    assert lines[-2:] == ["", NEXT_STEP]
    # Every section is there, the scenario grid with one row per shift.
    for heading in ("Headline values", "Premium strip", "Par spreads", "Scenarios"):
        assert any(line.startswith(heading) for line in lines), heading
    header = next(i for i, line in enumerate(lines) if line.startswith("  shift "))
    assert len(lines) - header - 3 == len(market["report"]["scenario_shifts"])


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


def test_report_of_a_failed_run_is_an_error_after_the_library_lines(tmp_path):
    # A credit curve that cannot be built: the all-in-one run prints its
    # failure lines from C++ to the process's stdout, which must go to
    # stderr; its figures are NaN, which must not pass for a report.
    market = load_market()
    market["credit"]["spread_rates"] = [-0.01] * 8
    path = tmp_path / "market.json"
    path.write_text(json.dumps(market))
    proc = run("report", "--market", path)
    assert proc.returncode == 1, proc.stderr
    assert "bad spreadcurve" in proc.stderr
    assert proc.stdout == ""
    last = proc.stderr.splitlines()[-1]
    assert last.startswith(f"nurv report: error: {path}: the run gives no finite headline values")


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
    (["value", "m.json", "t.csv", "--threads", str(2**40)], 2, "--threads: expected a whole number"),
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


# --- value, curve, risk on the bundled market --------------------------------

MARKET = Path(nurv.__file__).with_name("market_eur.json")
NAME = "Nordlicht Industrie AG"


@pytest.fixture(scope="module")
def market():
    return nurv.Market.from_json(MARKET)


@pytest.fixture
def trades(tmp_path):
    """A small book with one trade that cannot be valued; returns (frame, csv path)."""
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({
        "trade_id": ["A1", "A2", "B1", "X9"],
        "name": [NAME, NAME, "Dunmore Retail plc", "Kastell Bau AG"],
        "maturity": ["2031-12-20", "2028-06-20", "2031-12-20", "2026-06-20"],
        "accrual_start": ["2026-12-21"] * 4,
        "coupon_bps": [100.0, 100.0, 500.0, 100.0],
        "notional": [10e6, 2.5e6, 5e6, 1e6],
        "side": ["buy", "sell", "sell", "buy"],
    })
    path = tmp_path / "trades.csv"
    frame.to_csv(path, index=False)
    return frame, path


@pytest.mark.parametrize("suffix", [".csv", ".parquet"])
def test_value_prints_one_row_per_trade(trades, market, suffix):
    frame, path = trades
    if suffix == ".parquet":
        path = path.with_suffix(suffix)
        frame.to_parquet(path)
    proc = run("value", MARKET, path)
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr == ""  # no progress bar off a terminal
    lines = proc.stdout.splitlines()
    assert lines[0].split() == ["trade_id", "name", "dirty", "clean", "accrued", "cs01", "dv01",
                                "error", "warning"]
    assert len(lines) == 1 + len(frame)
    expected = nurv.value_book(frame, market)
    assert f"{expected['dirty'].iloc[0]:,.2f}" in lines[1]
    # The failed trade keeps its row, with the message and no figures.
    assert lines[4].startswith("  X9") and "maturity" in lines[4]
    assert lines[4].split()[-1] not in {f"{v:,.2f}" for v in expected.iloc[0, :5]}


def test_value_table_keeps_a_row_a_line_when_a_curve_fails(trades, market, tmp_path):
    # A curve that cannot be built: its trades' message carries the library's
    # log lines, which the file keeps and the table leaves out.
    frame, _ = trades
    data = market.to_dict()
    curve = dict(data["credit_curves"][NAME])
    curve["spreads"] = [-0.01] * len(curve["spreads"])
    data["credit_curves"]["Broken"] = curve
    market_path = tmp_path / "market.json"
    market_path.write_text(json.dumps(data))
    frame = frame.assign(name=["Broken", NAME, "Broken", NAME])
    book = tmp_path / "broken.csv"
    frame.to_csv(book, index=False)
    proc = run("value", market_path, book)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert len(lines) == 1 + len(frame)
    error = nurv.value_book(frame, nurv.Market.from_dict(data))["error"][0]
    first, rest = error.split("\n", 1)
    assert lines[1].endswith(first) and rest
    out = tmp_path / "values.json"
    assert run("value", market_path, book, "-o", out).returncode == 0
    assert json.loads(out.read_text())[0]["error"] == error


# The command with the progress bar's delay set by the test, not left to how
# fast the machine values the book.
BAR_NOW = [sys.executable, "-c", "import runpy, nurv._book; nurv._book._BAR_AFTER_SECONDS = 0.0; "
           "runpy.run_module('nurv', run_name='__main__', alter_sys=True)"]


def run_on_a_terminal(*args):
    """Run the command, its progress bar due at once, with stderr on a
    pseudo-terminal; return (status, what it showed)."""
    pty = pytest.importorskip("pty")
    import fcntl
    import struct
    import termios
    import threading
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    shown = []

    def drain():  # a full terminal buffer would stall the child
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                return
            if not chunk:
                return
            shown.append(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    proc = subprocess.run(BAR_NOW + [str(a) for a in args], stdout=subprocess.DEVNULL,
                          stderr=slave, timeout=300)
    os.close(slave)
    reader.join(timeout=10)
    os.close(master)
    return proc.returncode, b"".join(shown).decode(errors="replace")


def test_value_shows_the_progress_bar_on_a_terminal_unless_told_not_to(trades, tmp_path):
    frame, _ = trades
    path = tmp_path / "book.csv"
    frame.iloc[:3].sample(n=300, replace=True, random_state=1).to_csv(path, index=False)
    args = ["value", MARKET, path, "--measures", "dirty,cs01,dv01,rec01,theta",
            "--threads", "1", "-o", tmp_path / "out.parquet"]
    status, shown = run_on_a_terminal(*args)
    assert status == 0 and "trade/s" in shown
    status, shown = run_on_a_terminal(*args, "--no-progress")
    assert status == 0 and shown == ""


@pytest.mark.parametrize("suffix", [".csv", ".json", ".parquet"])
def test_value_writes_the_books_figures_exactly(trades, market, tmp_path, suffix):
    pd = pytest.importorskip("pandas")
    frame, path = trades
    out = tmp_path / f"values{suffix}"
    proc = run("value", MARKET, path, "-o", out, "--measures", "dirty,cs01", "rec01",
               "bucketed_cs01", "--threads", "2")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == ""
    expected, buckets = nurv.value_book(frame, market,
                                        measures=("dirty", "cs01", "rec01", "bucketed_cs01"))
    if suffix == ".csv":
        got = pd.read_csv(out, keep_default_na=False, na_values=[""])
        got_buckets = pd.read_csv(out.with_name("values_bucketed.csv"))
    elif suffix == ".json":
        got = pd.DataFrame(json.loads(out.read_text()))
        got_buckets = pd.DataFrame(json.loads(out.with_name("values_bucketed.json").read_text()))
    else:
        got = pd.read_parquet(out)
        got_buckets = pd.read_parquet(out.with_name("values_bucketed.parquet"))
    assert list(got.columns) == ["trade_id", "name", "dirty", "cs01", "rec01", "error", "warning"]
    assert list(got["trade_id"]) == list(frame["trade_id"])
    # Bit for bit: every written number reads back as the library's, the
    # failed trade's as NaN.
    for m in ("dirty", "cs01", "rec01"):
        np.testing.assert_array_equal(got[m].astype(float), expected[m])
    assert np.isnan(got["dirty"].astype(float).iloc[3])
    assert got["error"].fillna("").tolist() == expected["error"].tolist()
    assert len(got_buckets) == len(buckets)
    np.testing.assert_array_equal(got_buckets["value"].astype(float), buckets["value"])


@pytest.mark.parametrize("make, words", [
    (lambda f: f.drop(columns="side"), "'side'"),
    (lambda f: f.assign(name=["Nobody"] * len(f)), "'Nobody'"),
])
def test_value_refuses_a_bad_book_naming_what_is_wrong(trades, tmp_path, make, words):
    frame, _ = trades
    path = tmp_path / "bad.csv"
    make(frame).to_csv(path, index=False)
    assert words in one_line_error(run("value", MARKET, path))


@pytest.mark.parametrize("args, words", [
    (["--measures", "dirty,vega"], "argument --measures: unknown measure 'vega'"),
    (["-o", "values.xlsx"], "argument -o/--output: values.xlsx is none of .csv, .parquet, .json"),
    (["--plot", "risk.bmpx"], "argument --plot: risk.bmpx: matplotlib draws none of .bmpx"),
])
def test_value_refuses_bad_options(trades, tmp_path, args, words):
    # Usage errors, found before the book is valued.
    _, path = trades
    assert words in one_line_error(run("value", MARKET, path, *args, cwd=tmp_path), 2)
    assert [p.name for p in tmp_path.iterdir()] == [path.name]  # nor a temporary file


def test_curve_shows_quotes_par_spreads_and_points(market, tmp_path):
    png = tmp_path / "curve.png"
    proc = run("curve", MARKET, "nordlicht", "--plot", png)
    assert proc.returncode == 0, proc.stderr
    curve = market.credit(NAME)
    lines = proc.stdout.splitlines()
    assert lines[0] == f"Credit curve of {NAME}"
    quotes = lines[lines.index("Quotes and the par spreads of the curve") + 2:][:len(curve.spreads)]
    for line, date, par in zip(quotes, curve.maturities, curve.par_spread(curve.maturities)):
        assert line.split()[0] == date.isoformat()
        assert line.split()[2] == f"{par * 1e4:,.4f}"
    points = lines[-len(curve.points):]
    for line, point in zip(points, curve.points):
        date, hazard, survival, default = line.split()
        assert date == point.date.isoformat()
        # The table's hazard rate is the point's, the hazard rate at its date.
        assert hazard == f"{point.rate * 1e4:,.4f}" == f"{curve.hazard_rate(point.date) * 1e4:,.4f}"
        assert survival == f"{curve.survival(point.date):.6%}"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("name, words", [
    ("Zeta", "not in the market"),
    ("Alpha", "ambiguous: Alpha Bank, Alpha Corp"),
])
def test_curve_of_an_unknown_or_ambiguous_name(market, tmp_path, name, words):
    data = market.to_dict()
    curve = data["credit_curves"][NAME]
    data["credit_curves"] = {"Alpha Bank": curve, "Alpha Corp": curve}
    path = tmp_path / "market.json"
    path.write_text(json.dumps(data))
    assert words in one_line_error(run("curve", path, name))


def test_curve_warns_of_a_recovery_fallback_in_one_line(market, tmp_path):
    data = market.to_dict()
    data["credit_curves"] = {"Distressed": {
        "effective_date": "2026-12-20", "recovery": 0.98,
        "spreads": [0.05, 0.04, 0.042, 0.044, 0.046, 0.048, 0.05, 0.052],
        "maturities": [f"{y}-12-20" for y in (2027, 2028, 2029, 2030, 2031, 2033, 2036, 2037)],
    }}
    path = tmp_path / "market.json"
    path.write_text(json.dumps(data))
    proc = run("curve", path, "Distressed")
    assert proc.returncode == 0, proc.stderr
    warning, = proc.stderr.splitlines()
    assert warning.startswith("nurv: warning: ") and "0.98" in warning
    assert "(bootstrapped with " in proc.stdout.splitlines()[1]
    # Asked for, the library's own diagnostics follow on stderr too.
    loud = run("-v", "curve", path, "Distressed")
    assert loud.stdout == proc.stdout
    assert any(line.startswith("nurv: INFO: ") for line in loud.stderr.splitlines())


RISK_TRADE = ["--name", NAME, "--coupon", "100", "--notional", "1e7", "--side", "buy",
              "--accrual-start", "2026-12-20"]


def test_risk_shows_every_measure_of_the_trade(market, tmp_path):
    png = tmp_path / "risk.png"
    proc = run("risk", MARKET, "--maturity", "5Y", *RISK_TRADE, "--plot", png)
    assert proc.returncode == 0, proc.stderr
    maturity = nurv.standard_maturity(market.value_date, "5Y")
    cds = nurv.CDS(maturity, accrual_start="2026-12-20", coupon_bps=100, notional=1e7,
                   side="buy")
    risk = cds.risk(market.rates, market.credit(NAME), scenario_shifts=(-50, -25, 0, 25, 50, 100),
                    roll_tenors=("0D", "-6M", "-1Y", "-2Y", "-3Y"))
    out = proc.stdout
    assert f"to {maturity.isoformat()}" in out.splitlines()[1]
    rows = {line.split()[0]: line.split()[-1] for line in out.splitlines()[5:13]}
    assert rows == {m: f"{getattr(risk, m):,.2f}" for m in
                    ("dirty", "clean", "accrued", "cs01", "dv01", "rec01", "jtd", "theta")}
    sections = out.split("\n\n")
    bucket_rows = {s.splitlines()[0].split(":")[0]: len(s.splitlines()) - 2 for s in sections}
    assert bucket_rows["Bucketed CS01"] == len(risk.bucketed_cs01) == 8
    assert bucket_rows["Bucketed DV01"] == len(risk.bucketed_dv01) == 15
    scenario = sections[-1].splitlines()
    assert len(scenario) == 2 + 6
    assert scenario[-1].split()[1:] == [f"{v:,.2f}" for v in risk.scenarios.values[-1]]
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("maturity, words", [
    ("2031-02-30", "maturity"),
    ("7Q", "maturity"),
    ("99999Y", "'99999Y'"),  # past the calendar
])
def test_risk_refuses_a_bad_maturity_naming_it(maturity, words):
    # The library refuses a value given on the command line: a usage error.
    line = one_line_error(run("risk", MARKET, "--maturity", maturity, *RISK_TRADE), 2)
    assert words in line and line.endswith("(see nurv risk --help)")


# --- files the command writes: whole or not at all ----------------------------

def run_with_file_limit(limit, *args, cwd=None):
    """Run the command with writes past ``limit`` bytes of any file failing,
    as on a disk that fills midway (Python ignores SIGXFSZ: the write fails)."""
    resource = pytest.importorskip("resource")

    def limit_files():
        hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, hard))

    return subprocess.run(NURV + [str(a) for a in args], capture_output=True, text=True,
                          cwd=cwd, timeout=120, preexec_fn=limit_files)


def files_in(folder):
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}


SMALL = ["--measures", "dirty", "bucketed_cs01"]
LARGE = ["--measures", "dirty,cs01", "bucketed_cs01", "bucketed_dv01"]


@pytest.mark.parametrize("suffix", [".csv", ".json", ".parquet"])
@pytest.mark.parametrize("failing", ["OUT", "OUT_bucketed"])
def test_a_disk_that_fills_midway_leaves_the_previous_pair(trades, tmp_path, suffix, failing):
    _, book = trades
    folder = tmp_path / "out"
    folder.mkdir()
    out = folder / f"values{suffix}"
    assert run("value", MARKET, book, "-o", out, *SMALL).returncode == 0
    before = files_in(folder)
    # The sizes of the next run's files, from a run of it elsewhere.
    probe = tmp_path / "probe"
    probe.mkdir()
    assert run("value", MARKET, book, "-o", probe / out.name, *LARGE).returncode == 0
    size = {"OUT": (probe / out.name).stat().st_size,
            "OUT_bucketed": (probe / f"values_bucketed{suffix}").stat().st_size}
    assert size["OUT_bucketed"] > size["OUT"]
    # The failing file is one byte over; the table fits when the buckets fail.
    limit = size[failing] - 1 if failing == "OUT" else size["OUT"]
    proc = run_with_file_limit(limit, "value", MARKET, book, "-o", out, *LARGE)
    line = one_line_error(proc)
    assert "File too large" in line and (out.name if failing == "OUT" else "_bucketed") in line
    assert files_in(folder) == before  # both old files, no temporary left


def test_a_failing_plot_leaves_the_previous_one(tmp_path):
    png = tmp_path / "curve.png"
    assert run("curve", MARKET, NAME, "--plot", png).returncode == 0
    before = files_in(tmp_path)
    proc = run_with_file_limit(len(before["curve.png"]) // 2, "curve", MARKET, NAME, "--plot", png)
    assert proc.returncode == 1 and "curve.png: File too large" in proc.stderr
    assert files_in(tmp_path) == before


@pytest.mark.parametrize("earlier", [True, False], ids=["over an earlier pair", "new"])
def test_a_pair_whose_buckets_cannot_be_written_replaces_neither(trades, tmp_path, earlier):
    _, book = trades
    out = tmp_path / "values.json"
    if earlier:
        assert run("value", MARKET, book, "-o", out, *SMALL).returncode == 0
        (tmp_path / "values_bucketed.json").unlink()
    (tmp_path / "values_bucketed.json").mkdir()  # in the way of the buckets
    before = files_in(tmp_path)
    line = one_line_error(run("value", MARKET, book, "-o", out, *LARGE))
    assert "values_bucketed.json: Is a directory" in line
    assert files_in(tmp_path) == before
    assert out.exists() == earlier


@pytest.mark.parametrize("earlier", [True, False], ids=["over an earlier pair", "new"])
def test_a_pair_whose_second_rename_fails_is_put_back(trades, tmp_path, monkeypatch, capsys,
                                                       earlier):
    # A rename in a folder we could write to rarely fails, but when the
    # second of a pair does the first must not stay replaced.
    from nurv import cli
    import warnings
    _, book = trades
    out = tmp_path / "values.csv"
    if earlier:
        assert run("value", MARKET, book, "-o", out, *SMALL).returncode == 0
    before = files_in(tmp_path)
    replace = os.replace

    def failing_replace(src, dst):
        if str(dst).endswith("values_bucketed.csv"):
            raise PermissionError(13, "Permission denied", str(dst))
        replace(src, dst)

    monkeypatch.setattr(cli.os, "replace", failing_replace)
    monkeypatch.setattr(warnings, "showwarning", warnings.showwarning)
    status = cli.main(["value", str(MARKET), str(book), "-o", str(out), "--no-progress", *LARGE])
    assert status == 1
    assert "values_bucketed.csv: Permission denied" in capsys.readouterr().err
    assert files_in(tmp_path) == before


def test_an_interrupted_write_leaves_the_previous_file_and_no_temporary(trades, tmp_path,
                                                                       monkeypatch):
    pd = pytest.importorskip("pandas")
    from nurv import cli
    import warnings
    _, book = trades
    out = tmp_path / "values.csv"
    assert run("value", MARKET, book, "-o", out).returncode == 0
    before = files_in(tmp_path)

    def interrupted(frame, path, **kwargs):
        Path(path).write_text("trade_id,na")  # half a file, then Ctrl-C
        raise KeyboardInterrupt

    monkeypatch.setattr(pd.DataFrame, "to_csv", interrupted)
    monkeypatch.setattr(warnings, "showwarning", warnings.showwarning)
    assert cli.main(["value", str(MARKET), str(book), "-o", str(out), "--no-progress"]) == 130
    assert files_in(tmp_path) == before


@pytest.mark.parametrize("umask, earlier, mode", [
    (0o022, None, 0o644),
    (0o077, None, 0o600),
    (0o022, 0o600, 0o600),  # a file the user closed keeps closed
    (0o077, 0o664, 0o664),
])
def test_outputs_get_the_mode_an_ordinary_write_gives(trades, tmp_path, umask, earlier, mode):
    _, book = trades
    out = tmp_path / "values.csv"
    buckets = tmp_path / "values_bucketed.csv"
    if earlier is not None:
        for path in (out, buckets):
            path.write_text("old\n")
            path.chmod(earlier)
    proc = subprocess.run(NURV + ["value", str(MARKET), str(book), "-o", str(out), *SMALL],
                          capture_output=True, text=True, timeout=120,
                          preexec_fn=lambda: os.umask(umask))
    assert proc.returncode == 0, proc.stderr
    assert [oct(p.stat().st_mode & 0o777) for p in (out, buckets)] == [oct(mode)] * 2


def test_an_output_through_a_symlink_replaces_the_file_it_points_to(trades, tmp_path):
    _, book = trades
    real = tmp_path / "data" / "values.csv"
    real.parent.mkdir()
    real.write_text("old\n")
    link = tmp_path / "values.csv"
    link.symlink_to(real)
    assert run("value", MARKET, book, "-o", link).returncode == 0
    assert link.is_symlink() and real.read_text().startswith("trade_id,name,dirty")


def test_an_output_on_a_full_device_is_an_error_naming_it(trades, tmp_path):
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full here")
    _, book = trades
    link = tmp_path / "full.csv"
    link.symlink_to("/dev/full")
    line = one_line_error(run("value", MARKET, book, "-o", link))
    assert f"{link}: No space left on device" in line


# --- trade files ---------------------------------------------------------------

MISSING_LOOKING = ["NA", "NULL", "None", "N/A", "nan"]


def test_value_keeps_ids_names_and_sides_as_written(market, tmp_path):
    pd = pytest.importorskip("pandas")
    data = market.to_dict()
    curve = data["credit_curves"][NAME]
    data["credit_curves"] = {name: curve for name in MISSING_LOOKING}
    market_path = tmp_path / "market.json"
    market_path.write_text(json.dumps(data))
    rows = [f"{text},{text},2031-12-20,2026-12-21,{100 + k},1e7,buy"
            for k, text in enumerate(MISSING_LOOKING)]
    # A numeric column keeps pandas' missing markers: this notional is missing.
    rows.append("T6,NA,2031-12-20,2026-12-21,100,NA,sell")
    book = tmp_path / "trades.csv"
    book.write_text("trade_id,name,maturity,accrual_start,coupon_bps,notional,side\n"
                    + "\n".join(rows) + "\n")
    out = tmp_path / "values.json"
    assert run("value", market_path, book, "-o", out).returncode == 0
    got = json.loads(out.read_text())
    assert [r["trade_id"] for r in got] == MISSING_LOOKING + ["T6"]
    assert [r["name"] for r in got] == MISSING_LOOKING + ["NA"]
    frame = pd.DataFrame({
        "name": MISSING_LOOKING, "maturity": "2031-12-20", "accrual_start": "2026-12-21",
        "coupon_bps": [100.0 + k for k in range(5)], "notional": 1e7, "side": "buy"})
    expected = nurv.value_book(frame, nurv.Market.from_dict(data))
    assert [r["dirty"] for r in got[:5]] == expected["dirty"].tolist()
    assert all(r["error"] == "" for r in got[:5])
    assert got[5]["dirty"] is None and "notional" in got[5]["error"]
    table = run("value", market_path, book).stdout.splitlines()
    assert [line.split()[:2] for line in table[1:6]] == [[t, t] for t in MISSING_LOOKING]


@pytest.mark.parametrize("content, words", [
    (b"", "is empty"),
    (b"\n\n", "is empty"),
    (b"trade_id,name,maturity,accrual_start,coupon_bps,notional,side\n", "no trades"),
    (b"name,maturity\nK\xf6ln,2031-12-20\n", "can't decode"),
])
def test_value_names_a_trade_file_it_cannot_read(tmp_path, content, words):
    book = tmp_path / "trades.csv"
    book.write_bytes(content)
    line = one_line_error(run("value", MARKET, book))
    assert f"TRADES: {book}" in line and words in line


# --- values given on the command line -------------------------------------------

RISK_5Y = ["risk", MARKET, "--name", NAME, "--maturity", "5Y", "--side", "buy"]


@pytest.mark.parametrize("option, value, words", [
    ("--coupon", "-100", "in basis points, from 0 to 100,000 (100 is 1%)"),
    ("--coupon", "1e300", "in basis points"),
    ("--coupon", "nan", "in basis points"),
    ("--coupon", "-inf", "in basis points"),
    ("--notional", "-1e7", "a positive amount (--side buy or sell is the direction)"),
    ("--notional", "0", "a positive amount"),
    ("--notional", "inf", "a positive amount"),
    ("--notional", "nan", "a positive amount"),
    ("--notional", "ten", "expected a number, got 'ten'"),
    ("--shifts", "nan", "nan is not a finite number"),
])
def test_risk_refuses_a_value_out_of_its_domain_saying_the_unit(option, value, words):
    given = {"--coupon": "100", "--notional": "1e7", option: value}
    args = [a for k, v in given.items() for a in (k, v)]
    line = one_line_error(run(*RISK_5Y, *args), 2)
    assert line.startswith(f"nurv risk: error: argument {option}: ") and words in line
    assert value in line


def test_risk_reads_negative_numbers_and_tenors_as_values(market):
    proc = run(*RISK_5Y, "--coupon", "100", "--notional", "1e7", "--shifts", "-5e1", "-.25e2",
               "25", "--rolls", "0D", "-6M", "-1Y", "--accrual-start", "2026-12-20")
    assert proc.returncode == 0, proc.stderr
    cds = nurv.CDS(nurv.standard_maturity(market.value_date, "5Y"), accrual_start="2026-12-20",
                   coupon_bps=100, notional=1e7)
    risk = cds.risk(market.rates, market.credit(NAME), scenario_shifts=(-50, -25, 25),
                    roll_tenors=("0D", "-6M", "-1Y"))
    grid = proc.stdout.split("\n\n")[-1].splitlines()
    assert grid[1].split()[1::2] == ["0D", "-6M", "-1Y"]
    assert [line.split()[0] for line in grid[2:]] == ["-50%", "-25%", "+25%"]
    assert grid[2].split()[1:] == [f"{v:,.2f}" for v in risk.scenarios.values[0]]


@pytest.mark.parametrize("args, words", [
    (["--accrual-start", "2040-01-01"], "before the accrual start 2040-01-01"),
    (["--accrual-start", "2026-12-20", "--rolls", "-9Y"], "roll_tenors[0]"),
    (["--accrual-start", "20/12/2026"], "accrual_start"),
])
def test_risk_values_the_library_refuses_are_usage_errors(args, words):
    line = one_line_error(run(*RISK_5Y, "--coupon", "100", "--notional", "1e7", *args), 2)
    assert words in line and line.endswith("(see nurv risk --help)")


# --- figures that are not numbers ------------------------------------------------

def test_risk_of_a_trade_too_large_to_value_is_an_error():
    proc = run(*RISK_5Y, "--coupon", "1e5", "--notional", "1e308")
    line = one_line_error(proc)
    assert "-inf is not finite" in line and "notional" in line


@pytest.mark.parametrize("suffix", [".csv", ".json"])
def test_value_never_writes_a_figure_that_is_not_a_number(trades, tmp_path, suffix):
    frame, _ = trades
    book = tmp_path / "trades.csv"
    frame.assign(coupon_bps=[100.0, 1e5, 500.0, 100.0],
                 notional=[10e6, 1e308, 5e6, 1e6]).to_csv(book, index=False)
    out = tmp_path / f"values{suffix}"
    out.write_text("earlier\n")
    proc = run("value", MARKET, book, "-o", out)
    text = out.read_text()
    if proc.returncode == 0:
        # Reported as the book reports a trade it cannot value: no figure is
        # infinite (the error's words may say "inf").
        pd = pytest.importorskip("pandas")
        got = (pd.read_csv(out, keep_default_na=False, na_values=[""]) if suffix == ".csv"
               else pd.DataFrame(json.loads(text)))
        figures = got.select_dtypes("number").to_numpy(dtype=float)
        assert not (figures == float("inf")).any() and not (figures == -float("inf")).any()
        a2 = got.set_index("trade_id").loc["A2"]
        assert pd.isna(a2["dirty"]) and "not finite" in a2["error"]
    else:
        assert "trade A2 (row 2): " in one_line_error(proc) and text == "earlier\n"


def test_a_library_failure_is_one_short_line_and_its_log_is_for_verbose():
    args = [*RISK_5Y, "--coupon", "100", "--notional", "1e7", "--shifts", "-500"]
    line = one_line_error(run(*args))
    assert line.startswith("nurv risk: error: scenarios[0] (shift -500%): credit curve: ")
    assert line.endswith(" (-v shows the library's messages)") and "Zelcds" not in line
    loud = run("-v", *args).stderr.splitlines()
    assert loud[-1] == line.replace(" (-v shows the library's messages)", "")
    assert any(lin.startswith("nurv: library: Zelcds") for lin in loud[:-1])
