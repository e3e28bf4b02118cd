"""nurv report: the example trade's all-in-one run as a labelled report, and
the helpers it is built from (importable from nurv.cli and nurv.__main__)."""
import json
import sys
import textwrap
from pathlib import Path

import numpy as np

import nurv
from nurv.cli._redirect import _native_stdout_to_stderr

# The bundled market beside the package's modules.
MARKET_FILE = Path(__file__).resolve().parents[1] / "market_eur.json"

SINGLE_NAME_ARGS = (
    "trade_date", "effective_date", "maturity_date", "value_date", "accrual_start_date",
    "recovery_rate", "coupon", "notional", "is_buy_protection", "swap_rates",
    "par_spread_tenors", "swap_dates", "spread_rates", "reserved_strings", "roll_tenors",
    "spread_dates", "scenario_shifts", "verbose",
)


def load_market(path=MARKET_FILE):
    with open(path) as f:
        return json.load(f)


def single_name_arguments(market):
    """The 18 positional arguments of cds_all_in_one for the market's trade."""
    kw = dict(market["trade"])
    kw.update(
        swap_rates=market["rates"]["swap_rates"],
        swap_dates=market["rates"]["swap_dates"],
        spread_rates=market["credit"]["spread_rates"],
        spread_dates=market["credit"]["spread_dates"],
        par_spread_tenors=market["report"]["par_spread_tenors"],
        roll_tenors=market["report"]["roll_tenors"],
        scenario_shifts=market["report"]["scenario_shifts"],
        reserved_strings=[],
        verbose=0,
    )
    return [kw[name] for name in SINGLE_NAME_ARGS]


# The report's last line: where a new user goes from the all-in-one call.
NEXT_STEP = "Next: the same trade on the engine (README, docs/) or `nurv risk --help`"


def money(x):
    return f"{x:>16,.2f}"


def report(market, result, out=None, ticks=True):
    """Write the labelled report of one cds_all_in_one result (to stdout by default).

    The clock-tick line is the one figure that changes from run to run; leave
    it out (ticks=False) where the report must be reproducible."""
    out = sys.stdout if out is None else out
    trade, credit, rep = market["trade"], market["credit"], market["report"]
    headline, strip, par_spreads, scenarios = result[0], result[1], result[2], result[3:]
    side = "buyer" if trade["is_buy_protection"] else "seller"
    w = out.write
    w(f"nurv {nurv.__version__}: risk report of an example trade\n\n")
    w(textwrap.fill(market["description"], 78, initial_indent="Market    ",
                    subsequent_indent=" " * 10) + "\n")
    w(f"Name      {credit['name']}, recovery {trade['recovery_rate']:.0%}\n")
    w(f"Trade     protection {side}, notional {trade['notional']:,.0f}, "
      f"coupon {trade['coupon']:g} bp,\n"
      f"          accrual from {trade['accrual_start_date']} to {trade['maturity_date']}, "
      f"valued {trade['value_date']}\n\n")

    w(f"Headline values (protection {side}'s side)\n")
    labels = ("Dirty value", "Clean value", "Accrued premium",
              "CS01 (spreads +1bp)", "DV01 (rates +1bp)")
    for label, value in zip(labels, headline):
        w(f"  {label:<22}{money(value)}\n")
    if ticks:
        w(f"  {'Elapsed':<22}{headline[5]:>16.0f} processor clock ticks\n")
    w("\n")

    w("Premium strip: change in value, per unit notional, if the running premium\n"
      "from the value date to each spread date were 1bp higher\n")
    for date, value in zip(credit["spread_dates"], strip):
        w(f"  {date}  {value:12.8f}\n")
    w("\n")

    w("Par spreads from the value date\n")
    for tenor, spread in zip(rep["par_spread_tenors"], par_spreads):
        w(f"  {tenor:<5}{spread * 1e4:10.2f} bp\n")
    w("\n")

    w("Scenarios: clean value with every spread shifted by a relative amount (rows),\n"
      "the maturity rolled by a tenor (columns)\n")
    columns = rep["roll_tenors"]
    w("  shift " + "".join(f"{'maturity ' + t:>18}" for t in columns) + "\n")
    for shift, row in zip(rep["scenario_shifts"], scenarios):
        w(f"  {shift:+.0f}%".ljust(8) + "".join(f"{v:>18,.2f}" for v in row) + "\n")
    w(f"\n{NEXT_STEP}\n")


def _cmd_report(args, files):
    try:
        market = load_market(args.market)
        call = single_name_arguments(market)
    except KeyError as exc:
        raise ValueError(f"{args.market}: no field {exc.args[0]!r} (a report needs the "
                         "trade, rates, credit and report sections)") from None
    except ValueError as exc:
        raise ValueError(f"{args.market}: {exc}") from None
    with _native_stdout_to_stderr():
        result = nurv.cds_all_in_one(*call)
    # A failed run gives NaN where its figures would be; a report of them
    # would pass for one.
    parts = ("headline values", "premium strip", "par spreads", "scenarios")
    failed = [part for part, values in zip(parts, (result[0][:5], result[1], result[2], result[3:]))
              if not np.isfinite(np.asarray(values, dtype=float)).all()]
    if failed:
        raise nurv.PricingError(f"{args.market}: the run gives no finite {', '.join(failed)} "
                                "(the library's messages above say why)")
    report(market, result, out=sys.stdout, ticks=args.ticks)


def add_parser(sub):
    p = sub.add_parser(
        "report", help="risk report of the example trade (all-in-one run)",
        description="Values the example trade with one all-in-one run and prints the "
                    "labelled result: headline values, premium strip, par spreads and "
                    "the scenario grid. Its figures are the same on every run.")
    p.add_argument("--market", type=Path, default=MARKET_FILE, metavar="FILE",
                   help="market file with a trade and report section "
                        "(default: the bundled euro market)")
    p.add_argument("--ticks", action="store_true",
                   help="also print the run's elapsed processor clock ticks, "
                        "which change from run to run")
    p.set_defaults(run=_cmd_report)
