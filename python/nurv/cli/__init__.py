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
from typing import Optional, Sequence

import nurv
from nurv.cli import _curve, _explain, _index, _report, _risk, _value
from nurv.cli._args import EXIT_FAILURE, EXIT_INTERRUPTED, EXIT_PIPE_CLOSED, EXIT_USAGE, PROG, _Parser, _UsageError
from nurv.cli._io import _Outputs

# The names the command line's module had before it was a package.
from nurv.cli._io import OUTPUT_SUFFIXES, TEXT_COLUMNS  # noqa: F401
from nurv.cli._report import (MARKET_FILE, NEXT_STEP, SINGLE_NAME_ARGS, load_market, money,  # noqa: F401
                              report, single_name_arguments)
from nurv.cli._risk import DEFAULT_PAR_TENORS, DEFAULT_ROLLS, DEFAULT_SHIFTS  # noqa: F401
from nurv.cli._value import DEFAULT_MEASURES, DRAWN_MEASURES, MEASURES  # noqa: F401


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
    if isinstance(exc, nurv.NurvError) and "\n" in text.strip():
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
    expected = (ValueError, LookupError, OSError, ImportError, nurv.NurvError)
    if not text or not isinstance(exc, expected):
        text = f"{type(exc).__name__}: {text}" if text else type(exc).__name__
    return text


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

    for command in (_report, _value, _curve, _risk, _index, _explain):
        command.add_parser(sub)
    parser.subparser = sub.choices.__getitem__
    return parser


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
