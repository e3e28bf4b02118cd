"""The ``nurv`` command: the example report, book valuation, curves and risk.

Each subcommand writes to stdout only what it was asked for.  Diagnostics,
warnings and errors go to stderr; an error is one line there and a non-zero
exit status (1 for a failure, 2 for a usage error or a value given on the
command line that the library refuses).  A figure that is not a finite number
is a failure, never an output.  The files a run writes appear whole, all of
them, or not at all.  A reader that closes the pipe early
(``nurv report | head``) ends the command quietly.
"""
from __future__ import annotations

import logging
import os
import sys
import warnings
from pathlib import Path
from typing import Optional, Sequence

import nurv
from nurv import _checks
from nurv.cli._args import (EXIT_FAILURE, EXIT_INTERRUPTED, EXIT_PIPE_CLOSED, EXIT_USAGE, PROG, _coupon,
                            _finite, _market_argument, _notional, _Parser, _side, _thread_count, _UsageError)
from nurv.cli._io import OUTPUT_SUFFIXES, TEXT_COLUMNS, _output_path, _Outputs
from nurv.cli._plotting import _plot_option
from nurv.cli._report import (MARKET_FILE, NEXT_STEP, SINGLE_NAME_ARGS, _cmd_report, load_market, money, report,
                              single_name_arguments)
from nurv.cli._value import DEFAULT_MEASURES, DRAWN_MEASURES, MEASURES, _cmd_value, _measure_list
from nurv.cli._explain import _cmd_explain
from nurv.cli._curve import _cmd_curve
from nurv.cli._risk import DEFAULT_PAR_TENORS, DEFAULT_ROLLS, DEFAULT_SHIFTS, _cmd_risk
from nurv.cli._index import _cmd_index


def _show_warning(message, category, filename, lineno, file=None, line=None):
    # One line per warning: the user reads a command's stderr, not our sources.
    print(f"{PROG}: warning: {message}", file=sys.stderr)


def _one_line(exc, verbose=0):
    """The error as the user should read it: one line, no traceback."""
    if isinstance(exc, OSError) and exc.strerror and exc.filename:
        text = f"{exc.filename}: {exc.strerror}"
    elif isinstance(exc, KeyError) and len(exc.args) == 1:
        text = f"missing {exc.args[0]!r}"
    else:
        text = str(exc)
    if isinstance(exc, _nurv_errors()) and "\n" in text.strip():
        # The library's log lines follow what went wrong; they are for -v.
        text, log = text.strip().split("\n", 1)
        if verbose:
            for line in log.splitlines():
                print(f"{PROG}: library: {line}", file=sys.stderr)
        else:
            text += " (-v shows the library's messages)"
    text = " ".join(text.split())
    # Failures of the input or the library speak for themselves; anything else
    # is a fault of ours and says what it is.
    expected = (ValueError, LookupError, OSError, ImportError) + _nurv_errors()
    if not text or not isinstance(exc, expected):
        text = f"{type(exc).__name__}: {text}" if text else type(exc).__name__
    return text


def _nurv_errors():
    return tuple(c for c in (getattr(nurv, "NurvError", None),) if isinstance(c, type))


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

    p = sub.add_parser(
        "value", help="value a book of trades on a market",
        description="Values every trade of TRADES (CSV or Parquet with the columns name, "
                    "maturity, accrual_start, coupon_bps, notional, side and optionally "
                    "trade_id) on MARKET. A trade that cannot be valued gets empty "
                    "measures and its message in the error column; the rest is valued.")
    _market_argument(p)
    p.add_argument("trades", type=Path, metavar="TRADES", help="trades file (.csv or .parquet)")
    p.add_argument("-o", "--output", type=_output_path, metavar="OUT",
                   help="write the result to OUT (.csv, .parquet or .json) instead of a "
                        "table on stdout; bucketed measures go to OUT_bucketed beside it")
    p.add_argument("--measures", nargs="+", type=_measure_list, metavar="MEASURE",
                   help=f"measures to compute, by name or comma-separated "
                        f"(default: {','.join(DEFAULT_MEASURES)}; any of {', '.join(MEASURES)})")
    p.add_argument("--threads", type=_thread_count, metavar="N",
                   help=f"worker threads, 1 to {_checks.MAX_THREADS} (default: one per core)")
    _plot_option(p, "the book's risk by name")
    p.add_argument("--no-progress", action="store_true",
                   help="no progress bar (it shows only on a terminal, for long books)")
    p.set_defaults(run=_cmd_value)

    p = sub.add_parser(
        "curve", help="a credit curve: points, survival, hazard, par spreads",
        description="Prints the credit curve of NAME: its quotes against the par spreads "
                    "it gives, and at each curve point the hazard rate, survival and "
                    "default probability.")
    _market_argument(p)
    p.add_argument("name", metavar="NAME", help="the name (or a unique prefix of it)")
    _plot_option(p, "the curve and its par spreads")
    p.set_defaults(run=_cmd_curve)

    p = sub.add_parser(
        "risk", help="every measure of one trade, bucketed risk as tables",
        description="Values one trade on MARKET and prints every measure: values, CS01, "
                    "DV01, recovery risk, jump to default, theta, bucketed CS01 and DV01, "
                    "par spreads and the scenario grid.")
    _market_argument(p)
    p.add_argument("--name", required=True, help="the name (or a unique prefix of it)")
    p.add_argument("--maturity", required=True, metavar="DATE",
                   help="maturity as YYYY-MM-DD, or a tenor (5Y) for the standard maturity")
    p.add_argument("--coupon", required=True, type=_coupon, metavar="BP",
                   help="running coupon in basis points (100 is 1%%), from 0 to 100,000")
    p.add_argument("--notional", required=True, type=_notional, metavar="N",
                   help="notional, a positive amount (the side gives the direction)")
    p.add_argument("--side", required=True, type=_side, metavar="{buy,sell}",
                   help="buy or sell protection")
    p.add_argument("--accrual-start", metavar="DATE",
                   help="accrual start (default: the standard one for a trade on the value date)")
    p.add_argument("--shifts", nargs="+", type=_finite, default=DEFAULT_SHIFTS, metavar="PCT",
                   help="relative spread shifts of the scenario grid, in percent")
    p.add_argument("--rolls", nargs="+", default=DEFAULT_ROLLS, metavar="TENOR",
                   help="maturity rolls of the scenario grid (0D, -6M, ...)")
    p.add_argument("--par-tenors", nargs="+", default=DEFAULT_PAR_TENORS, metavar="TENOR",
                   help="tenors of the par spreads")
    _plot_option(p, "bucketed CS01, DV01 and the scenario grid")
    p.set_defaults(run=_cmd_risk)

    p = sub.add_parser(
        "index", help="an index trade: by constituent, totals, basis and adjustment",
        description="Values a trade on the index INDEX of MARKET from its constituents and "
                    "prints each one's share (value, CS01, jump to default, settlement of a "
                    "default) and the totals; with --quoted-spread also the quoted value, the "
                    "basis and the factor that adjusts the constituents' quotes to close it.")
    _market_argument(p)
    p.add_argument("index", metavar="INDEX", help="the index's name in the market file")
    p.add_argument("--maturity", required=True, metavar="DATE",
                   help="maturity as YYYY-MM-DD, or a tenor (5Y) for the standard maturity")
    p.add_argument("--coupon", required=True, type=_coupon, metavar="BP",
                   help="running coupon in basis points (100 is 1%%), from 0 to 100,000")
    p.add_argument("--quoted-spread", type=_finite, metavar="BP",
                   help="the index's quoted spread in basis points")
    p.add_argument("--notional", type=_notional, default=10_000_000.0, metavar="N",
                   help="original notional, a positive amount (default 10,000,000)")
    p.add_argument("--side", type=_side, default="buy", metavar="{buy,sell}",
                   help="buy or sell protection (default buy)")
    p.add_argument("--accrual-start", metavar="DATE",
                   help="accrual start (default: the standard one for a trade on the value date)")
    p.add_argument("--method", choices=("multiplicative", "additive"), default="multiplicative",
                   help="how the adjustment moves the constituents' quotes (default multiplicative)")
    _plot_option(p, "CS01 by constituent")
    p.set_defaults(run=_cmd_index)

    _explain_parser(sub)
    parser.subparser = sub.choices.__getitem__
    return parser


def _explain_parser(sub):
    p = sub.add_parser(
        "explain", help="P&L of a book from one market to another, explained",
        description="Values TRADES on MARKET_THEN and MARKET_NOW and splits the P&L by "
                    "revaluing the book with the date, the rates, the credit quotes and the "
                    "recoveries moved one after another (the steps and the cash add up to "
                    "the total), beside the estimate the risk on MARKET_THEN gives.")
    p.add_argument("market_then", type=Path, metavar="MARKET_THEN", help="the earlier market file")
    p.add_argument("market_now", type=Path, metavar="MARKET_NOW", help="the later market file")
    p.add_argument("trades", type=Path, metavar="TRADES", help="trades file (.csv or .parquet)")
    p.add_argument("--order", default=",".join(nurv.EXPLAIN_STEPS), metavar="STEPS",
                   help=f"the order of the steps, comma-separated (default: {','.join(nurv.EXPLAIN_STEPS)})")
    p.add_argument("-o", "--output", type=_output_path, metavar="OUT",
                   help="write the per-trade table to OUT (.csv, .parquet or .json) instead of stdout")
    p.add_argument("--threads", type=_thread_count, metavar="N",
                   help=f"worker threads, 1 to {_checks.MAX_THREADS} (default: one per core)")
    _plot_option(p, "the book's P&L as a waterfall")
    p.set_defaults(run=_cmd_explain)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Run the command line on ``argv`` (default: the process's arguments);
    return the exit status."""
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
        with _Outputs() as files:
            args.run(args, files)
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
    except _UsageError as exc:
        if args.traceback:
            raise
        print(f"{PROG} {args.command}: error: {_one_line(exc.__cause__, args.verbose)} "
              f"(see {PROG} {args.command} --help)", file=sys.stderr)
        return EXIT_USAGE
    except Exception as exc:
        if args.traceback:
            raise
        print(f"{PROG} {args.command}: error: {_one_line(exc, args.verbose)}", file=sys.stderr)
        return EXIT_FAILURE
    return 0
