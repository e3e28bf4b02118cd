"""The ``nurv`` command: the example report, book valuation, curves and risk.

Each subcommand writes to stdout only what it was asked for.  Diagnostics,
warnings and errors go to stderr; an error is one line there and a non-zero
exit status (1 for a failure, 2 for a usage error).  A reader that closes the
pipe early (``nurv report | head``) ends the command quietly.
"""
from __future__ import annotations

import argparse
import contextlib
import json
import logging
import os
import sys
import textwrap
import warnings
from pathlib import Path

import nurv

PROG = "nurv"
MARKET_FILE = Path(__file__).resolve().with_name("market_eur.json")

# Exit statuses besides 0: a shell reports a pipe reader that went away and an
# interrupt as death by SIGPIPE or SIGINT, so we do as if we had died by them.
EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130
EXIT_PIPE_CLOSED = 141


# --- the example report ------------------------------------------------------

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


def money(x):
    return f"{x:>16,.2f}"


def report(market, result, out=sys.stdout, ticks=True):
    """Write the labelled report of one cds_all_in_one result.

    The clock-tick line is the one figure that changes from run to run; leave
    it out (ticks=False) where the report must be reproducible."""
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


def _cmd_report(args):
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
    report(market, result, out=sys.stdout, ticks=args.ticks)


# --- plumbing ----------------------------------------------------------------

def _flush_native_stdio():
    try:
        import ctypes
        ctypes.CDLL(None).fflush(None)
    except (OSError, AttributeError):  # no C runtime to reach (not on a POSIX build)
        pass


@contextlib.contextmanager
def _native_stdout_to_stderr():
    """Send what the C++ core prints to fd 1 to stderr while the block runs.

    The all-in-one calls print their failure lines to the process's stdout;
    the command's stdout must carry only its own output, in order."""
    sys.stdout.flush()
    _flush_native_stdio()
    saved = os.dup(1)
    try:
        os.dup2(2, 1)
        yield
    finally:
        _flush_native_stdio()
        os.dup2(saved, 1)
        os.close(saved)


def _show_warning(message, category, filename, lineno, file=None, line=None):
    # One line per warning: the user reads a command's stderr, not our sources.
    print(f"{PROG}: warning: {message}", file=sys.stderr)


def _one_line(exc):
    """The error as the user should read it: one line, no traceback."""
    if isinstance(exc, OSError) and exc.strerror and exc.filename:
        text = f"{exc.filename}: {exc.strerror}"
    elif isinstance(exc, KeyError) and len(exc.args) == 1:
        text = f"missing {exc.args[0]!r}"
    else:
        text = str(exc)
    text = " ".join(text.split())
    # Failures of the input or the library speak for themselves; anything else
    # is a fault of ours and says what it is.
    expected = (ValueError, LookupError, OSError, ImportError) + _nurv_errors()
    if not text or not isinstance(exc, expected):
        text = f"{type(exc).__name__}: {text}" if text else type(exc).__name__
    return text


def _nurv_errors():
    return tuple(c for c in (getattr(nurv, "NurvError", None),) if isinstance(c, type))


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.exit(EXIT_USAGE, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


def build_parser():
    parser = _Parser(
        prog=PROG,
        description="Credit-default-swap pricing and risk from the shell. "
                    "Without a subcommand, prints the example report.",
    )
    parser.add_argument("--version", action="version", version=f"{PROG} {nurv.__version__}")
    parser.add_argument("-v", "--verbose", action="count", default=0,
                        help="log the library's diagnostics to stderr (-vv for debug detail)")
    parser.add_argument("--traceback", action="store_true",
                        help="on failure, show the Python traceback instead of one line")
    sub = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)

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

    parser.subparser = sub.choices.__getitem__
    return parser


def main(argv=None):
    """Run the command line; return the exit status."""
    argv = sys.argv[1:] if argv is None else list(argv)
    parser = build_parser()
    args, extra = parser.parse_known_args(argv)
    if args.command is None:
        args, extra = parser.parse_known_args(argv + ["report"])
    if extra:
        # Say it in the subcommand's words, whose --help lists what it takes.
        parser.subparser(args.command).error(f"unrecognized arguments: {' '.join(extra)}")
    if args.verbose:
        handler = logging.StreamHandler(sys.stderr)
        handler.setFormatter(logging.Formatter(f"{PROG}: %(levelname)s: %(message)s"))
        logger = logging.getLogger("nurv")
        logger.addHandler(handler)
        logger.setLevel(logging.DEBUG if args.verbose > 1 else logging.INFO)
    warnings.showwarning = _show_warning
    try:
        args.run(args)
        sys.stdout.flush()
    except BrokenPipeError:
        # Whatever is still buffered would fail again at exit, with a
        # traceback: let it go to nowhere instead.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
        return EXIT_PIPE_CLOSED
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except Exception as exc:
        if args.traceback:
            raise
        print(f"{PROG} {args.command}: error: {_one_line(exc)}", file=sys.stderr)
        return EXIT_FAILURE
    return 0
