"""The command line's parser: its exit statuses, the argument types that read
numbers, coupons, sides and notionals, the market argument, the usage error a
value refused by the library becomes, and what the arguments name in a market
(a name by prefix, a maturity by tenor)."""
import argparse
import contextlib
import math
import re
from pathlib import Path

import nurv
from nurv import _checks, _dates

PROG = "nurv"

# Exit statuses besides 0: a shell reports a pipe reader that went away and an
# interrupt as death by SIGPIPE or SIGINT, so we do as if we had died by them.
EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130
EXIT_PIPE_CLOSED = 141


def _credit(market, name):
    """The market's credit curve of a name given whole or by a unique prefix
    (names such as "Nordlicht Industrie AG, senior unsecured" are long to type)."""
    names = list(market.names)
    if name in names:
        return name, market.credit(name)
    folded = name.casefold()
    found = [n for n in names if n.casefold().startswith(folded)]
    if len(found) == 1:
        return found[0], market.credit(found[0])
    if found:
        raise ValueError(f"name {name!r} is ambiguous: {', '.join(found)}")
    raise ValueError(f"name {name!r} is not in the market; it has: {', '.join(names)}")


def _number(text):
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected a number, got {text!r}") from None


def _finite(text):
    x = _number(text)
    if not math.isfinite(x):
        raise argparse.ArgumentTypeError(f"{text} is not a finite number")
    return x


def _coupon(text):
    x = _number(text)
    bounds = _checks.COUPON_BPS
    if not bounds.low <= x <= bounds.high:
        raise argparse.ArgumentTypeError(
            f"{text} is not a coupon: give it in basis points, from {bounds.low:,.0f} to "
            f"{bounds.high:,.0f} (100 is 1%)")
    return x


def _side(text):
    problem = _checks.side_problem(text)
    if problem is not None:
        # argparse names the option itself: the library's words after it.
        raise argparse.ArgumentTypeError(problem[len("side: "):])
    return text.lower()


def _notional(text):
    x = _number(text)
    if not 0 < x < math.inf:
        raise argparse.ArgumentTypeError(
            f"{text} is not a notional: give a positive amount (--side buy or sell is the "
            "direction)")
    return x


def _thread_count(text):
    try:
        n = int(text)
    except ValueError:
        n = 0
    if not 1 <= n <= _checks.MAX_THREADS:
        raise argparse.ArgumentTypeError(
            f"expected a whole number from 1 to {_checks.MAX_THREADS}, got {text!r}")
    return n


def _trade_dates(args, market):
    value_date = market.value_date
    maturity = args.maturity
    if _dates.is_tenor(maturity, signed=False, letters="DWMY"):
        maturity = nurv.standard_maturity(value_date, maturity.upper())
    accrual = args.accrual_start
    if accrual is None:
        accrual = nurv.accrual_start(value_date)
    return maturity, accrual


class _UsageError(Exception):
    """A value given on the command line that the library refused."""


@contextlib.contextmanager
def _refused_as_usage():
    try:
        yield
    except nurv.InvalidArgumentError as exc:
        raise _UsageError(str(exc)) from exc


# Values that start with a minus and are not options: numbers (-1e7, -.5,
# -inf) and tenors (-6M), so that "--notional -1e7" or "--rolls 0D -6M" read
# as values.
_NEGATIVE_VALUE = re.compile(
    r"^-((\d+\.?\d*|\.\d+)(e[-+]?\d+)?|inf(inity)?|nan|\d+[a-z])$", re.IGNORECASE)


class _Parser(argparse.ArgumentParser):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._negative_number_matcher = _NEGATIVE_VALUE

    def error(self, message):
        self.exit(EXIT_USAGE, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


def _market_argument(p):
    p.add_argument("market", type=Path, metavar="MARKET", help="market file (JSON)")
    p.add_argument("--conventions", metavar="NAME", choices=nurv.CONVENTIONS,
                   help="read the market under these conventions instead of its own top-level "
                        f"ones ({', '.join(nurv.CONVENTIONS)})")
