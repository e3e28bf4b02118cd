"""What the risk runs print, read from the process's own standard output in a
fresh interpreter: the verbose trace of one run, the error report after an
invalid date, the example report of `python -m nurv`, and survival of hostile
input."""
import datetime as _dt
import json
import os
import re
import subprocess
import sys
import tempfile
import textwrap

import pytest

from risk_market import (INDEX_PARAMS, MARKET_FILE, SINGLE_NAME_PARAMS, index_kwargs,
                         load_market, parse, positional, single_name_kwargs, tdate, tenor_date)

MARKET = load_market()
LOG_FILE = os.path.join(tempfile.gettempdir(), "nurv-pytest-error.log")


def python(code, timeout=300):
    """Run code in a fresh interpreter (stdout is the native stream the
    library prints to); fail on a non-zero exit, a crash included."""
    env = dict(os.environ, ZELCDS_LOG_FILE=LOG_FILE)
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout, env=env, cwd=tempfile.gettempdir())
    assert proc.returncode == 0, f"exit {proc.returncode}\n{proc.stdout[-3000:]}\n{proc.stderr[-3000:]}"
    return proc


def run_in_subprocess(kw_list):
    """Run cds_all_in_one for each argument set; return (stdout, results)."""
    args = json.dumps([positional(SINGLE_NAME_PARAMS, kw) for kw in kw_list])
    code = f"""
        import json, sys
        import nurv
        results = [nurv.cds_all_in_one(*args) for args in json.loads({args!r})]
        sys.stdout.flush()
        print(json.dumps(results), file=sys.stderr)
    """
    proc = python(code)
    results = json.loads(proc.stderr.strip().splitlines()[-1])
    return proc.stdout, results


# --- the verbose trace ---------------------------------------------------------

class Number:
    """An expected line whose number is checked to within tol of value."""

    def __init__(self, prefix, value=None, tol=1e-15):
        self.prefix, self.value, self.tol = prefix, value, tol

    def matches(self, line):
        if not line.startswith(self.prefix):
            return False
        text = line[len(self.prefix):]
        if not re.fullmatch(r"-?\d+\.\d{15}", text):
            return False
        return self.value is None or abs(float(text) - self.value) <= self.tol


class Address:
    def matches(self, line):
        return re.fullmatch(r"0x[0-9a-f]+", line) is not None


def expected_trace(kw, result):
    value = parse(kw["value_date"])
    V = tdate(value)
    step_in = V + 1
    settle = tdate(tenor_date(value, "3D"))
    E, A, M = (tdate(parse(kw[k])) for k in ("effective_date", "accrual_start_date", "maturity_date"))
    recovery = kw["recovery_rate"]
    coupon = kw["coupon"] / 10000
    headline, par = result[0], result[2]
    lines = [f"value_date_zel {V}", f"trade_date_zel {tdate(parse(kw['trade_date']))}",
             f"effective_date_zel {E}", f"accrual_start_date_zel {A}", f"maturity_date_zel {M}"]

    def zero_curve():
        out = [f"build_zero_interest_rate_curve2::BaseDate = {V}",
               f"build_zero_interest_rate_curve2::BaseDateShifted = {tdate(tenor_date(value, '2D'))}",
               "build_zero_interest_rate_curve2::n = 15", "build_zero_interest_rate_curve2::n = 15"]
        for i, text in enumerate(kw["swap_dates"]):
            d = parse(text)
            out += ["build_zero_interest_rate_curve2::n = 15",
                    f"build_zero_interest_rate_curve2::dates = {tdate(d if i <= 6 else tenor_date(d, '0D'))}"]
        return out + ["calling ZelcdsBuildIRZeroCurve..."]

    def credit_curve():
        return [f"today = {V}", f"startDate = {E}", f"stepInDate = {step_in}",
                f"cashSettleDate = {settle}", "calling ZelcdsBuildCleanSpreadCurve...",
                f"shiftedRecoveryRate = {recovery - 0.01:f}"]

    def price(end, start, cpn, clean, number):
        return ["", "", f"today = {V}", f"valueDate = {settle}", f"stepInDate = {step_in}",
                f"startDate = {start}", f"endDate = {end}", f"coupon = {cpn:f}",
                f"isPriceClean = {clean}", f"recoveryRate = {recovery:f}",
                "calling ZelcdsCdsPrice...", number]

    lines += zero_curve() + zero_curve()
    lines += [f"{i} {s + 0.0001:g}" for i, s in enumerate(kw["spread_rates"])]
    for name in ("spreadcurve", "spreadcurve_cs01", "spreadcurve_dv01"):
        lines += credit_curve() + [Address(), f"{name} OK!"]
    # Notional 1 and the seller's side: the headline holds the prices themselves.
    P, P_clean = -headline[0], -headline[1]
    lines += price(M, A, coupon, 0, f"calling ZelcdsCdsPrice = {P:.15f}")
    lines += price(M, A, coupon, 1, f"calling ZelcdsCdsPrice = {P_clean:.15f}")
    lines += price(M, A, coupon, 0, Number("calling ZelcdsCdsPrice = ", P - headline[3]))
    lines += price(M, A, coupon, 0, Number("calling ZelcdsCdsPrice = ", P - headline[4]))
    for text in kw["spread_dates"]:
        d = tdate(parse(text))
        lines += price(d, V, 0.01, 0, Number("calling ZelcdsCdsPrice = "))
        lines += price(d, V, 0.0101, 0, Number("calling ZelcdsCdsPrice = "))
    maturity = parse(kw["maturity_date"])
    for k, _ in enumerate(kw["scenario_shifts"]):
        lines += credit_curve()
        for tenor, value_k in zip(kw["roll_tenors"], result[3 + k]):
            roll = tdate(tenor_date(maturity, tenor))
            lines += price(roll, A, coupon, 1, f"calling ZelcdsCdsPrice = {-value_k:.15f}")
    lines += ["", "", f"today = {V}", f"valueDate = {settle}", f"stepInDate = {step_in}",
              f"startDate = {A}", f"endDate = {M}", f"coupon = {coupon:f}", "isPriceClean = 1",
              f"recoveryRate = {recovery:f}", f"nbEndDates = {len(kw['par_spread_tenors'])}",
              "calling ZelcdsCdsPrice..."]
    lines += [f"calling ZelcdsCdsParSpreads = {p:.15f}" for p in par]
    return lines


def test_a_verbose_run_prints_its_whole_trace_in_order():
    kw = single_name_kwargs(MARKET, is_buy_protection=0, notional=1.0, verbose=1,
                            par_spread_tenors=["1Y", "5Y"], roll_tenors=["-1Y"],
                            scenario_shifts=[25.0])
    out, (result,) = run_in_subprocess([kw])
    got = out.split("\n")
    assert got[-1] == ""
    got = got[:-1]
    expected = expected_trace(kw, result)
    for i, (line, want) in enumerate(zip(got, expected)):
        ok = want.matches(line) if not isinstance(want, str) else line == want
        assert ok, f"line {i}: {line!r}, expected {getattr(want, 'prefix', want)!r}"
    assert len(got) == len(expected)


def test_verbose_other_than_one_leaves_out_only_the_date_lines():
    kw = single_name_kwargs(MARKET, verbose=1, roll_tenors=["-1Y"], scenario_shifts=[0.0])
    out1, _ = run_in_subprocess([kw])
    out2, _ = run_in_subprocess([dict(kw, verbose=2)])
    strip_addresses = lambda text: re.sub(r"0x[0-9a-f]+", "ADDR", text)
    lines1 = strip_addresses(out1).split("\n")
    assert [l for l in lines1 if "_zel " not in l] == strip_addresses(out2).split("\n")
    assert sum("_zel " in l for l in lines1) == 5


def test_a_quiet_successful_run_prints_nothing():
    out, _ = run_in_subprocess([single_name_kwargs(MARKET)])
    assert out == ""


# --- failure output ------------------------------------------------------------

# The header's time is read back as a time, not matched by shape: the day of
# month has one digit on days 1-9, as the time text gives it.
HEADER = [r"\n-{26}\n", r"-- (?P<stamp>[^\n]*) --\n", r"-{26}\n"]


def assert_header_time(match):
    _dt.datetime.strptime(match["stamp"], "%d-%b-%Y %H:%M:%S")


def report_pattern(lines):
    """The error report of these recorded lines (regular expressions)."""
    return ("\nError log contains:\n------------------:\n" +
            "".join(line + "\n" for line in lines))


def test_an_invalid_maturity_is_logged_and_reported_and_its_values_are_nan():
    good = single_name_kwargs(MARKET, roll_tenors=["0D", "-1Y"], scenario_shifts=[0.0])
    bad = dict(good, maturity_date="31/02/2031")
    out, (first, second) = run_in_subprocess([good, bad])
    # The first run switches logging on and prints nothing; the second logs
    # the date, then every price to the invalid date fails and reports.
    first_report = report_pattern(HEADER + [re.escape(l) for l in [
        "ZelcdsMDYToDate: Invalid date: 2/31/2031\n",
        "ZelcdsDate: Failed.\n",
        "ZelcdsCdsFeeLegMake: Required condition (endDate >= startDate) fails!\n",
        "ZelcdsCdsFeeLegMake: Failed.\n",
        "ZelcdsCdsFeeLegPV: Failed.\n",
        "ZelcdsCdsPrice: Failed.\n",
    ]])
    match = re.match(first_report, out)
    assert match, out[:2000]
    assert_header_time(match)
    # Four headline prices, the roll dates, and two scenario prices.
    assert out.count("Error log contains:") == 7
    assert "calculate_cds_roll_dates: invalid interval for element[0].\n" in out
    nan = lambda x: x != x
    assert all(nan(x) for x in second[0][:5])
    assert second[1] == first[1] and second[2] == first[2]
    assert all(nan(x) for x in second[3])


def test_a_missing_credit_curve_is_announced_whatever_verbose_says():
    kw = single_name_kwargs(MARKET, spread_dates=list(reversed(MARKET["credit"]["spread_dates"])),
                            scenario_shifts=[])
    out, (r,) = run_in_subprocess([kw])
    # Each of the three builds gives up with its error report, then the run
    # names the missing curve after its (null) address.
    assert out.count("\n*** ERROR ***\n") == 3
    for name in ("spreadcurve", "spreadcurve_cs01", "spreadcurve_dv01"):
        assert re.search(rf"(^|\n)0\nbad {name}\n", out), name
    assert all(x != x for x in r[0][:5])
    assert all(x != x for x in r[2])


# --- the example report --------------------------------------------------------

def test_python_m_nurv_prints_the_example_risk_report():
    env = dict(os.environ, ZELCDS_LOG_FILE=LOG_FILE)
    proc = subprocess.run([sys.executable, "-m", "nurv"], capture_output=True, text=True,
                          timeout=300, env=env, cwd=tempfile.gettempdir())
    assert proc.returncode == 0, proc.stderr
    out = proc.stdout
    for label in ("Dirty value", "Clean value", "Accrued premium", "CS01", "DV01",
                  "Premium strip", "Par spreads", "Scenarios"):
        assert label in out, label
    for tenor in MARKET["report"]["par_spread_tenors"]:
        assert re.search(rf"^\s+{tenor}\s+\d+\.\d+ bp$", out, re.M), tenor
    for shift in MARKET["report"]["scenario_shifts"]:
        assert re.search(r"^\s*" + re.escape(f"{shift:+.0f}%") + r"\s", out, re.M), shift
    assert "Error log contains" not in out and "nan" not in out.lower()


def test_compute_nurv_upfront_prints_the_example_and_returns_its_status():
    proc = python("""
        import sys, nurv
        status = nurv.compute_nurv_upfront(100.0)
        sys.stdout.flush()
        print(status, file=sys.stderr)
    """)
    assert proc.stderr.strip().splitlines()[-1] == "0"
    assert proc.stdout.startswith("starting...\nCDS version VERSION\nenabling logging...\n"
                                  "building zero curve...\n")
    assert re.search(r"\nUpfront charge @ cpn = 100\.000000bps   =  -?\d+\.\d{6}\n", proc.stdout)
    assert proc.stdout.endswith("\nError log contains:\n------------------:\n")


# --- hostile input -------------------------------------------------------------

HOSTILE = r"""
import sys
import nurv

base = BASE
nan, inf = float("nan"), float("inf")
cases = []
def case(**kw):
    cases.append(kw)

for date_arg in ("trade_date", "effective_date", "maturity_date", "value_date", "accrual_start_date"):
    for text in ("", "31/02/2026", "2026-12-21", "00/00/0000", "1/1/1", "99/99/99999", "\x00", "a/b/c"):
        case(**{date_arg: text})
case(spread_dates=list(reversed(base["spread_dates"])))
case(swap_dates=list(reversed(base["swap_dates"])))
case(swap_dates=["junk"] * 15)
for r in (0.0, 1.0):
    case(recovery_rate=r)
for text in ("20/12/2031abc", "20/12/20316", "20/12/2031\x00junk", "20/12/2031" + "9" * 100000):
    case(maturity_date=text)
case(swap_dates=base["swap_dates"][:5] + ["01/01/3000"] + base["swap_dates"][6:])
for bad in (nan, inf, -inf, -0.99, 5.0):
    case(swap_rates=[bad] + base["swap_rates"][1:])
    case(spread_rates=base["spread_rates"][:3] + [bad] + base["spread_rates"][4:])
case(spread_rates=[0.0] * 8)
case(spread_rates=[0.2, 0.1, 0.05, 0.01, 0.005, 0.001, 0.0005, 0.0001])
case(coupon=nan); case(coupon=-inf); case(notional=inf); case(notional=0.0)
case(par_spread_tenors=["5X", "", "+", "-", "1Y" * 40, "-5Y", "0D", "2147483647Y"])
case(roll_tenors=["3X", "", "0D", "-100000Y", "99999999M", "-2147483648D"])
case(scenario_shifts=[nan, inf, -inf, -100.0, -1e308, 1e308])
case(par_spread_tenors=[], roll_tenors=[], scenario_shifts=[], reserved_strings=[])
case(par_spread_tenors=["1Y"] * 2000, roll_tenors=["-3M"] * 300, reserved_strings=["x"] * 100000)
case(spread_rates=base["spread_rates"] * 5000, swap_rates=base["swap_rates"] * 1000,
     swap_dates=base["swap_dates"] * 1000)
case(spread_dates=base["spread_dates"] + ["junk"] * 50, scenario_shifts=[10.0] * 20)
case(verbose=-2147483648)

def args(kw):
    full = dict(base, **kw)
    return [full[p] for p in PARAMS]

survived = 0
for kw in cases:
    for f in (nurv.cds_all_in_one, nurv.cds_all_in_one_exclude_ir_tenor_dates):
        a = args(kw)
        if f is nurv.cds_all_in_one_exclude_ir_tenor_dates:
            del a[11]
        r = f(*a)
        assert len(r) == 3 + len(dict(base, **kw)["scenario_shifts"])
        assert len(r[0]) == 6
    idx = dict(base, **kw)
    r = nurv.cds_index_all_in_one(*[
        idx["trade_date"], idx["effective_date"], idx["maturity_date"], idx["value_date"],
        idx["accrual_start_date"], [idx["recovery_rate"], 0.4], idx["coupon"], idx["notional"],
        idx["is_buy_protection"], idx["swap_rates"], idx["par_spread_tenors"], idx["swap_dates"],
        [idx["spread_rates"], base["spread_rates"]], idx["reserved_strings"], idx["roll_tenors"],
        idx["spread_dates"], idx["scenario_shifts"], idx["verbose"]])
    assert len(r) == 2 and len(r[0]) == 6 and len(r[1]) == 4
    survived += 1

refused = 0
for kw in (dict(swap_rates=[]), dict(spread_rates=[0.01] * 7), dict(swap_dates=[]),
           dict(spread_dates=["20/12/2031"])):
    try:
        nurv.cds_all_in_one(*args(kw))
    except ValueError:
        refused += 1
for r in (-0.5, 1.02, 1.5, 250.0, nan, inf, -inf):
    for f in (nurv.cds_all_in_one, nurv.cds_all_in_one_exclude_ir_tenor_dates):
        a = args(dict(recovery_rate=r))
        if f is nurv.cds_all_in_one_exclude_ir_tenor_dates:
            del a[11]
        try:
            f(*a)
        except ValueError:
            refused += 1
for bad in ([[0.01] * 8, []], [[0.01] * 8, [0.01] * 7]):
    try:
        nurv.cds_index_all_in_one(*[base[p] if p not in ("recovery_rates", "constituent_spreads")
                                    else ([0.4, 0.4] if p == "recovery_rates" else bad)
                                    for p in INDEX])
    except ValueError:
        refused += 1
sys.stdout.flush()
print("survived", survived, len(cases), "refused", refused, file=sys.stderr)
"""


def test_hostile_input_never_crashes_the_interpreter():
    base = single_name_kwargs(MARKET, roll_tenors=["0D", "-1Y"], scenario_shifts=[0.0, 50.0])
    code = (HOSTILE.replace("BASE", repr(base))
            .replace("PARAMS", repr(SINGLE_NAME_PARAMS))
            .replace("INDEX", repr(INDEX_PARAMS)))
    proc = python(code, timeout=900)
    counts = proc.stderr.strip().splitlines()[-1].split()
    assert counts[0] == "survived" and counts[1] == counts[2]
    assert counts[3:] == ["refused", "20"]


def _dates_reversed(kw):
    return dict(kw, spread_dates=list(reversed(kw["spread_dates"])))


# Without a credit curve every value is NaN but the elapsed time.
ALL = ["headline", "strip", "par", "last roll"]

FAILURE_CASES = [
    # (label, change to the example run, lines stdout must hold, entries that read NaN)
    ("out-of-order spread dates", _dates_reversed,
     ["0\nbad spreadcurve\n", "build_credit_spread_par_curve: Failed.\n"], ALL),
    ("invalid value date", lambda kw: dict(kw, value_date="32/12/2026"),
     ["0\nbad spreadcurve\n", "0\nbad spreadcurve_dv01\n"], ALL),
    ("unknown roll tenor", lambda kw: dict(kw, roll_tenors=["-1Y", "3X"]),
     ["ZelcdsMakeDateInterval: Interval type X not valid.\n",
      "calculate_cds_roll_dates: invalid interval for element[1].\n"], ["last roll"]),
    ("unknown par-spread tenor", lambda kw: dict(kw, par_spread_tenors=["5X"]),
     ["calculate_cds_par_spread: invalid interval for element[0].\n"], ["par"]),
    ("NaN spread", lambda kw: dict(kw, spread_rates=[float("nan")] + kw["spread_rates"][1:]),
     ["0\nbad spreadcurve\n", "CdsBootstrap: Could not add CDS maturity 20270620 spread nanbp\n"],
     ALL),
    ("trailing text after the maturity", lambda kw: dict(kw, maturity_date=kw["maturity_date"] + "abc"),
     [], ["headline", "last roll"]),
    ("a deposit maturing after the swaps",
     lambda kw: dict(kw, swap_dates=kw["swap_dates"][:5] + ["01/01/3000"] + kw["swap_dates"][6:]),
     ["0\nbad spreadcurve\n", "0\nbad spreadcurve_dv01\n"], ALL),
    ("recovery of one", lambda kw: dict(kw, recovery_rate=1.0), [], []),
]


@pytest.mark.parametrize("label,change,lines,nan_entries", FAILURE_CASES,
                         ids=[c[0] for c in FAILURE_CASES])
def test_hostile_input_gives_its_logged_failure_and_nan_values(label, change, lines, nan_entries):
    # A first run switches logging on, so that every failure of the second is recorded.
    warm = single_name_kwargs(MARKET, scenario_shifts=[0.0])
    out, (_, r) = run_in_subprocess([warm, change(dict(warm))])
    for line in lines:
        assert line in out, (label, line)
    nan = lambda x: x != x
    groups = {"headline": r[0][:5], "strip": r[1], "par": r[2], "last roll": r[3][-1:]}
    for name, values in groups.items():
        if name in nan_entries:
            assert all(nan(x) for x in values), (label, name, values)
        else:
            assert not any(nan(x) for x in values), (label, name, values)
    assert r[0][5] >= 0


@pytest.mark.parametrize("coupon,status", [(100.0, 0), (float("nan"), 1), (1e308, 1),
                                           (float("inf"), 1), (-1e308, 1)])
def test_compute_nurv_upfront_fails_when_the_charge_cannot_be_computed(coupon, status):
    proc = python(f"""
        import sys, nurv
        status = nurv.compute_nurv_upfront(float({str(coupon)!r}))
        sys.stdout.flush()
        print(status, file=sys.stderr)
    """)
    assert proc.stderr.strip().splitlines()[-1] == str(status)
    assert "\nUpfront charge @ cpn = " in proc.stdout


EXAMPLES = MARKET_FILE.parent


@pytest.mark.parametrize("script,needles", [
    ("single_name.py", ["Nordlicht Industrie AG", "par spreads: 1Y", "Checks"]),
    ("index.py", ["Example euro investment-grade basket", "Lusitana Papel SA", "total"]),
])
def test_the_example_scripts_run(script, needles):
    env = dict(os.environ, ZELCDS_LOG_FILE=LOG_FILE)
    proc = subprocess.run([sys.executable, str(EXAMPLES / script)], capture_output=True,
                          text=True, timeout=300, env=env, cwd=tempfile.gettempdir())
    assert proc.returncode == 0, proc.stderr
    for needle in needles:
        assert needle in proc.stdout, needle
    assert "nan" not in proc.stdout.lower()


def test_the_index_run_prints_dates_only_at_verbose_one_and_no_curve_messages():
    outputs = {}
    for verbose in (0, 1, 2):
        args = json.dumps(positional(INDEX_PARAMS, index_kwargs(MARKET, verbose=verbose)))
        outputs[verbose] = python(f"""
            import json, sys, nurv
            nurv.cds_index_all_in_one(*json.loads({args!r}))
            sys.stdout.flush()
        """).stdout
    assert outputs[0] == ""
    value = tdate(parse(MARKET["trade"]["value_date"]))
    assert outputs[1].startswith(f"value_date_zel {value}\n")
    assert outputs[1].count("_zel ") == 5 and "_zel " not in outputs[2]
    names = len(MARKET["index"]["constituents"])
    for out in (outputs[1], outputs[2]):
        assert "spreadcurve" not in out
        # One rates curve, then per name a credit curve and two prices.
        assert out.count("calling ZelcdsBuildIRZeroCurve...") == 1
        assert out.count("calling ZelcdsBuildCleanSpreadCurve...") == names
        assert out.count("calling ZelcdsCdsPrice = ") == 2 * names
