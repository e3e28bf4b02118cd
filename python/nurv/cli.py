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

import argparse
import contextlib
import datetime as _dt
import json
import logging
import math
import os
import re
import secrets
import stat
import sys
import textwrap
import warnings
from pathlib import Path
from typing import Optional, Sequence

import numpy as np

import nurv
from nurv import _book, _checks, _dates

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


# --- market, trades and tables -------------------------------------------------

MEASURES = nurv.BOOK_MEASURES
DEFAULT_MEASURES = nurv.DEFAULT_BOOK_MEASURES
# Summed by name in currency: the table's scalars in currency but the two parts of the value.
DRAWN_MEASURES = tuple(m.name for m in nurv.MEASURES if m.shape == "scalar" and m.unit.startswith("currency")
                       and m.name not in ("clean", "accrued"))
# The scenario grid and par-spread tenors of the example report.
DEFAULT_SHIFTS = (-50.0, -25.0, 0.0, 25.0, 50.0, 100.0)
DEFAULT_ROLLS = ("0D", "-6M", "-1Y", "-2Y", "-3Y")
DEFAULT_PAR_TENORS = ("6M", "1Y", "2Y", "3Y", "4Y", "5Y", "7Y", "10Y")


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


def _currency(market):
    # Market files carry no currency yet; the plots then say "currency".
    return getattr(market, "currency", None)


def _iso(d):
    """A date of any kind the library returns, as YYYY-MM-DD."""
    import numpy as np
    return str(np.datetime64(d, "D"))


def _table(frame, out, *, floats="{:,.2f}", formats=None, index=False):
    """Write a DataFrame as an aligned text table: numbers to the right, text
    to the left, three blanks between columns.  ``formats`` maps a column to
    its number format (else ``floats``)."""
    if index:
        frame = frame.reset_index()
    formats = formats or {}

    def cell(v, form):
        if isinstance(v, float):
            return "" if math.isnan(v) else form.format(v)
        if isinstance(v, _dt.datetime) and v.time() == _dt.time():
            return v.date().isoformat()  # dates that pandas keeps as timestamps
        # A row is a line: of a message, what went wrong (the library's log
        # lines after it stay in the files written with -o).
        return "" if v is None else str(v).split("\n", 1)[0]

    columns = [str(c) for c in frame.columns]
    cells = [[cell(v, formats.get(c, floats)) for v in frame[c].tolist()]
             for c in frame.columns]
    numeric = [frame[c].dtype.kind in "fiu" for c in frame.columns]
    widths = [max([len(h)] + [len(v) for v in col]) for h, col in zip(columns, cells)]

    def line(values):
        parts = [v.rjust(w) if num else v.ljust(w)
                 for v, w, num in zip(values, widths, numeric)]
        return ("  " + "   ".join(parts)).rstrip() + "\n"

    out.write(line(columns))
    for row in zip(*cells):
        out.write(line(row))


def _section(out, title):
    out.write(f"\n{title}\n")


# Columns that are text whatever they hold: an id "NA" or a name "None" is
# not a missing value.
TEXT_COLUMNS = ("trade_id", "name", "side")
# pandas' default missing-value markers, which the other columns keep.
_MISSING = ("", "#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan", "1.#IND",
            "1.#QNAN", "<NA>", "N/A", "NA", "NULL", "NaN", "None", "n/a", "nan", "null")


def _read_trades(path):
    import pandas as pd
    suffix = path.suffix.lower()
    if suffix not in (".csv", ".parquet", ".pq"):
        raise ValueError(f"TRADES: {path} is neither .csv nor .parquet")
    try:
        if suffix != ".csv":
            return pd.read_parquet(path)
        header = pd.read_csv(path, nrows=0, skipinitialspace=True).columns
        text = [c for c in header if c in TEXT_COLUMNS]
        frame = pd.read_csv(path, dtype={c: str for c in text}, keep_default_na=False,
                            na_values={c: [""] if c in text else _MISSING for c in header},
                            skipinitialspace=True)
    except ImportError as exc:
        raise ImportError("reading Parquet needs pyarrow: "
                          "pip install pyarrow (or '.[parquet]' in a clone of nurv)") from exc
    except pd.errors.EmptyDataError:
        raise ValueError(f"TRADES: {path} is empty; a book starts with a header line naming "
                         "its columns") from None
    except (ValueError, UnicodeError) as exc:
        # The readers' own messages do not say which file they read.
        raise ValueError(f"TRADES: {path}: {exc}") from None
    if frame.empty:
        raise ValueError(f"TRADES: {path} has a header line but no trades")
    return frame


def _write_frame(frame, path, files):
    suffix = path.suffix.lower()
    if suffix == ".csv":
        files.write(path, lambda p: frame.to_csv(p, index=False))
    elif suffix in (".parquet", ".pq"):
        try:
            files.write(path, lambda p: frame.to_parquet(p, index=False))
        except ImportError as exc:
            raise ImportError("writing Parquet needs pyarrow: "
                              "pip install pyarrow (or '.[parquet]' in a clone of nurv)") from exc
    elif suffix == ".json":
        files.write(path, lambda p: _write_json(frame, p))
    else:
        raise AssertionError(f"{path}: the parser lets only {', '.join(OUTPUT_SUFFIXES)} through")


def _write_json(frame, path):
    """Records with every float as Python prints it, so the file reads back to
    the same numbers (pandas' writer keeps 15 digits at most); NaN as null."""

    def plain(v):
        if isinstance(v, (float, np.floating)):
            return None if math.isnan(v) else float(v)
        if isinstance(v, np.integer):
            return int(v)
        if isinstance(v, np.datetime64) or hasattr(v, "isoformat"):
            return _iso(v)
        return v

    records = [{k: plain(v) for k, v in row.items()}
               for row in frame.to_dict(orient="records")]
    with open(path, "w") as f:
        json.dump(records, f, indent=1, allow_nan=False)
        f.write("\n")


class _Outputs:
    """The files one run writes, all or none.

    Each is written to a temporary file beside it and renamed into place
    when the run has written every one of them whole; a run that fails
    leaves every earlier file as it was and no temporary file behind.  A
    target that exists and is not a regular file (a device, a pipe) cannot
    be replaced by a rename and is written directly."""

    def __init__(self):
        self._staged = []  # (temporary, target)

    def __enter__(self):
        return self

    def __exit__(self, kind, exc, tb):
        if kind is None:
            self._commit()
        else:
            self._discard()

    def write(self, path, writer):
        """Write ``path`` by ``writer(p)``, which writes a whole file at ``p``."""
        target = Path(os.path.realpath(path))
        try:
            st = os.stat(target)
        except FileNotFoundError:
            st = None
        temporary = None
        try:
            if st is not None and not stat.S_ISREG(st.st_mode):
                writer(path)
                return
            temporary = _new_file(target, None if st is None else stat.S_IMODE(st.st_mode))
            self._staged.append((temporary, target))
            writer(temporary)
            # Written is not yet stored: a full disk may tell only now.
            fd = os.open(temporary, os.O_RDONLY)
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
        except OSError as exc:
            # The user knows the file by the name they gave, not by ours.
            if exc.filename is None or temporary is None or str(exc.filename) == str(temporary):
                raise OSError(exc.errno, exc.strerror or str(exc), str(path)) from exc
            raise

    def _commit(self):
        # One rename is atomic, several are not: every target but the last
        # keeps its old file under a second name until the last is in place.
        kept, replaced = [], []
        try:
            for k, (temporary, target) in enumerate(self._staged):
                old = _keep(target) if k + 1 < len(self._staged) else None
                if isinstance(old, Path):
                    kept.append(old)
                os.replace(temporary, target)
                replaced.append((target, old))
        except BaseException:
            for target, old in reversed(replaced):
                with contextlib.suppress(OSError):
                    if old is _NONE:
                        os.unlink(target)
                    elif old is not None:
                        os.replace(old, target)
            raise
        finally:
            for old in kept:
                with contextlib.suppress(OSError):
                    os.unlink(old)
            self._discard()

    def _discard(self):
        for temporary, _ in self._staged:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(temporary)
        self._staged = []


_NONE = object()  # a target that had no file before the run


def _sibling(target, tag):
    # Hidden, unique, and ending in the target's suffix, from which writers
    # such as matplotlib take the format.
    stem = target.name if len(os.fsencode(target.name)) < 200 else ""
    return target.with_name(f".{stem}.{secrets.token_hex(4)}.{tag}{target.suffix}")


def _new_file(target, mode):
    """A new empty file beside ``target``: created as an ordinary open would
    (0o666 less the umask), or with the mode of the file it will replace."""
    while True:
        path = _sibling(target, "part")
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            break
        except FileExistsError:
            continue
    try:
        if mode is not None:
            os.fchmod(fd, mode)
    finally:
        os.close(fd)
    return path


def _keep(target):
    """A second name for the file at ``target`` (``_NONE`` when there is none;
    None when the file system cannot give one, so it cannot be put back)."""
    while True:
        path = _sibling(target, "old")
        try:
            os.link(target, path)
            return path
        except FileNotFoundError:
            return _NONE
        except FileExistsError:
            continue
        except OSError:
            return None


def _beside(path, tag):
    return path.with_name(f"{path.stem}_{tag}{path.suffix}")


def _measure_list(text):
    """One --measures value: a measure or a comma list of them."""
    chosen = [m for m in (v.strip() for v in text.split(",")) if m]
    for m in chosen:
        if m not in MEASURES:
            raise argparse.ArgumentTypeError(
                f"unknown measure {m!r}; one of {', '.join(MEASURES)}")
    return chosen


OUTPUT_SUFFIXES = (".csv", ".parquet", ".pq", ".json")


def _output_path(text):
    path = Path(text)
    if path.suffix.lower() not in OUTPUT_SUFFIXES:
        raise argparse.ArgumentTypeError(f"{text} is none of .csv, .parquet, .json")
    return path


def _plot_path(text):
    path = Path(text)
    try:
        from matplotlib.backend_bases import FigureCanvasBase
    except ImportError:  # said when the plot is drawn
        return path
    formats = FigureCanvasBase.get_supported_filetypes()
    if path.suffix and path.suffix[1:].lower() not in formats:
        raise argparse.ArgumentTypeError(
            f"{text}: matplotlib draws none of {path.suffix}; one of {', '.join(sorted(formats))}")
    return path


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


# --- nurv value --------------------------------------------------------------

def _cmd_value(args, files):
    measures = DEFAULT_MEASURES
    if args.measures:
        # The book's own reading of the choice: each measure once, first mention first.
        scalar, bucketed = _book._check_measures([m for chosen in args.measures for m in chosen])
        measures = scalar + bucketed
    trades = _read_trades(args.trades)
    market = nurv.Market.from_json(args.market, conventions=args.conventions)
    ids = [c for c in ("trade_id", "name") if c in trades.columns]
    table, buckets = nurv.value_book(trades, market, measures=measures, threads=args.threads,
                                     progress=False if args.no_progress else None, keep=ids)
    if not any(m in nurv.BUCKETED_MEASURES for m in measures):
        buckets = None
    _require_finite(table, [c for c in table.columns if c not in ids], buckets)
    if args.plot is not None:
        _plot_book(table, measures, _currency(market), args.plot, files)
    if args.output is not None:
        _write_frame(table, args.output, files)
        if buckets is not None:
            _write_frame(buckets, _beside(args.output, "bucketed"), files)
        return
    _table(table, sys.stdout)
    if buckets is not None:
        _section(sys.stdout, "Bucketed risk: one row per trade, measure and bumped quote "
                             "or rate instrument")
        first = [c for c in ("trade_id",) if c in buckets.columns]
        _table(buckets[first + [c for c in buckets.columns if c not in first]], sys.stdout)


def _require_finite(table, measures, buckets):
    """Refuse a figure that is not a number where no error says why: it would
    be written as a value (a trade's NaN beside its error is how a failed
    trade is shown)."""
    failed = table["error"].to_numpy(dtype=object) != ""
    for column in measures:
        if table[column].dtype.kind != "f":
            continue
        figures = table[column].to_numpy()
        bad = np.isinf(figures) | (np.isnan(figures) & ~failed)
        if bad.any():
            row = int(np.flatnonzero(bad)[0])
            raise nurv.PricingError(f"{_trade(table, row)}: {column} is {float(figures[row])!r}, "
                                    "not a finite number")
    if buckets is not None:
        figures = buckets["value"].to_numpy()
        bad = np.isinf(figures) | (np.isnan(figures) & ~buckets.index.isin(table.index[failed]))
        if bad.any():
            k = int(np.flatnonzero(bad)[0])
            row = int(np.flatnonzero(table.index == buckets.index[k])[0])
            raise nurv.PricingError(f"{_trade(table, row)}: {buckets['measure'].iloc[k]} to "
                                    f"{_iso(buckets['date'].iloc[k])} is {float(figures[k])!r}, "
                                    "not a finite number")


def _trade(frame, row):
    """How a user finds the trade of a row: its id if it has one, and its line."""
    trade_id = frame["trade_id"].iloc[row] if "trade_id" in frame.columns else None
    if trade_id is None or trade_id != trade_id:  # none, or NaN
        return f"trade in row {row + 1}"
    return f"trade {trade_id} (row {row + 1})"


def _plot_book(table, measures, currency, path, files):
    from nurv import plot
    drawn = [m for m in measures if m in DRAWN_MEASURES]
    if not drawn:
        raise ValueError(f"--plot: none of the measures is drawn by name ({', '.join(DRAWN_MEASURES)})")
    names = table["name"].nunique()
    figure = _figure(figsize=(5 * len(drawn), 1.2 + 0.3 * names), ncols=len(drawn))
    for m, ax in zip(drawn, figure.axes):
        plot.book_risk(table, measure=m, ax=ax, currency=currency)
    for ax in figure.axes[1:]:
        ax.tick_params(labelleft=False)
    _save(figure, path, files)


# --- nurv explain ------------------------------------------------------------

def _cmd_explain(args, files):
    then = nurv.Market.from_json(args.market_then)
    now = nurv.Market.from_json(args.market_now)
    trades = _read_trades(args.trades)
    order = tuple(filter(None, (s.strip() for s in args.order.split(","))))
    explained = nurv.explain(trades, then, now, order=order, threads=args.threads)
    if args.plot is not None:
        from nurv import plot
        figure = _figure(figsize=(8, 5), ncols=1)
        plot.explain_waterfall(explained, ax=figure.axes[0],
                               currency=_currency(now),
                               title=f"P&L from {_iso(then.value_date)} to {_iso(now.value_date)}")
        _save(figure, args.plot, files)
    if args.output is not None:
        _write_frame(explained.trades, args.output, files)
        return
    _table(explained.trades, sys.stdout)
    _section(sys.stdout, "By name")
    _table(explained.names.reset_index(), sys.stdout)
    _section(sys.stdout, "Book")
    _table(explained.book.to_frame("P&L").reset_index(names="column"), sys.stdout)


# --- nurv curve --------------------------------------------------------------

def _cmd_curve(args, files):
    import pandas as pd
    market = nurv.Market.from_json(args.market, conventions=args.conventions)
    name, curve = _credit(market, args.name)
    out = sys.stdout
    quote_dates = list(curve.maturities)
    quotes = [float(q) for q in curve.spreads]
    par = [float(p) for p in curve.par_spread(quote_dates)]
    out.write(f"Credit curve of {name}\n")
    out.write(f"  value date {_iso(market.value_date)}, quotes from {_iso(curve.effective_date)}, "
              f"recovery {curve.recovery:.0%}")
    if curve.recovery_used != curve.recovery:
        out.write(f" (bootstrapped with {curve.recovery_used:.0%})")
    out.write("\n")

    _section(out, "Quotes and the par spreads of the curve")
    _table(pd.DataFrame({
        "end date": [_iso(d) for d in quote_dates],
        "quote (bp)": [q * 1e4 for q in quotes],
        "par spread (bp)": [p * 1e4 for p in par],
        "difference (bp)": [(p - q) * 1e4 for p, q in zip(par, quotes)],
    }), out, floats="{:,.4f}", formats={"difference (bp)": "{:.2e}"})

    points = curve.points
    dates = [p.date for p in points]
    _section(out, "Curve points: the hazard rate up to each date, survival to it")
    _table(pd.DataFrame({
        "date": [_iso(d) for d in dates],
        "hazard rate (bp a year)": [p.rate * 1e4 for p in points],
        "survival": curve.survival(dates),
        "default probability": curve.default_probability(dates),
    }), out, floats="{:.6%}", formats={"hazard rate (bp a year)": "{:,.4f}"})

    if args.plot is not None:
        figure = _figure(figsize=(12, 4.5), ncols=2)
        from nurv import plot
        plot.credit_curve(curve, figure.axes[0], title=f"Credit curve: {name}")
        plot.par_spreads(curve, figure.axes[1])
        _save(figure, args.plot, files)


# --- nurv risk ---------------------------------------------------------------

def _trade_dates(args, market):
    value_date = market.value_date
    maturity = args.maturity
    if _dates.is_tenor(maturity, signed=False, letters="DWMY"):
        maturity = nurv.standard_maturity(value_date, maturity.upper())
    accrual = args.accrual_start
    if accrual is None:
        accrual = nurv.accrual_start(value_date)
    return maturity, accrual


def _buckets_table(buckets, column, scale=1.0):
    frame = buckets.to_frame()
    frame["date"] = [_iso(d) for d in frame["date"]]
    return frame.rename(columns={buckets.name: column}).assign(
        **{column: lambda f: f[column] * scale})


def _desk_measures(out, risk, shown):
    """The table's other scalars, decimals in basis points."""
    import pandas as pd
    rest = [m for m in nurv.MEASURES if m.shape == "scalar" and m.name not in shown]
    values = [float(getattr(risk, m.name)) * (1e4 if m.unit == "decimal" else 1) for m in rest]
    units = ["bp" if m.unit == "decimal" else m.unit for m in rest]
    _section(out, "Desk measures")
    _table(pd.DataFrame({"measure": [m.name for m in rest], "unit": units, "value": values}), out,
           floats="{:,.4f}")


def _cmd_risk(args, files):
    import pandas as pd
    market = nurv.Market.from_json(args.market, conventions=args.conventions)
    name, curve = _credit(market, args.name)
    # What the library refuses here was given on the command line.
    with _refused_as_usage():
        maturity, accrual = _trade_dates(args, market)
        cds = nurv.CDS(maturity, accrual_start=accrual, coupon_bps=args.coupon,
                       notional=args.notional, side=args.side)
        risk = cds.risk(market.rates, curve, scenario_shifts=tuple(args.shifts),
                        roll_tenors=tuple(args.rolls), par_tenors=tuple(args.par_tenors))
    out = sys.stdout
    currency = _currency(market)
    unit = currency or "currency"
    done = "bought" if args.side == "buy" else "sold"
    out.write(f"Risk of protection {done} on {name}\n")
    out.write(f"  notional {args.notional:,.0f}, coupon {args.coupon:g} bp, accrual from "
              f"{_iso(accrual)} to {_iso(cds.maturity)}, valued {_iso(market.value_date)}, "
              f"recovery {curve.recovery:.0%}\n")

    _section(out, f"Measures ({unit}, from the protection {args.side}er's side)")
    labels = {
        "dirty": "dirty value", "clean": "clean value", "accrued": "accrued premium",
        "cs01": "CS01: every spread +1bp", "dv01": "DV01: every rate +1bp",
        "rec01": "REC01: recovery +1%", "jtd": "jump to default now",
        "theta": "theta: next business day, coupon cash counted",
    }
    _table(pd.DataFrame({"measure": list(labels), "": list(labels.values()),
                         "value": [float(getattr(risk, m)) for m in labels]}), out)
    _desk_measures(out, risk, labels)

    _section(out, f"Bucketed CS01: one quote +1bp ({unit}; sum {risk.bucketed_cs01.sum():,.2f})")
    _table(_buckets_table(risk.bucketed_cs01, "cs01"), out)
    _section(out, f"Bucketed DV01: one rate instrument +1bp "
                  f"({unit}; sum {risk.bucketed_dv01.sum():,.2f})")
    _table(_buckets_table(risk.bucketed_dv01, "dv01"), out)
    _section(out, "Premium strip: change in value per unit notional if the premium "
                  "to each quote date were 1bp higher")
    _table(_buckets_table(risk.premium_strip, "premium strip"), out, floats="{:.8f}")
    _section(out, "Par spreads from the accrual start")
    _table(_buckets_table(risk.par_spreads, "par spread (bp)", 1e4), out, floats="{:,.4f}")

    scenarios = risk.scenarios
    _section(out, "Scenarios: clean value with every spread shifted by a relative amount "
                  "(rows), the maturity rolled (columns)")
    grid = pd.DataFrame(scenarios.values,
                        index=pd.Index([f"{x:+g}%" for x in scenarios.shifts], name="shift"),
                        columns=[f"{t} {_iso(d)}" for t, d in zip(args.rolls, scenarios.roll_dates)])
    _table(grid, out, index=True)

    if args.plot is not None:
        from nurv import plot
        figure = _figure(figsize=(12, 8))
        plot.risk_figure(risk, currency=currency, figure=figure, rolls=args.rolls,
                         title=f"{name}: {args.notional:,.0f} of protection {done} at "
                               f"{args.coupon:g} bp to {_iso(cds.maturity)}")
        _save(figure, args.plot, files)


def _cmd_index(args, files):
    """nurv index: an index trade's constituents, totals, basis and adjustment."""
    import pandas as pd
    market = nurv.Market.from_json(args.market, conventions=args.conventions)
    index = market.index(args.index)
    maturity, accrual = _trade_dates(args, market)
    cds = nurv.CDS(maturity, accrual_start=accrual, coupon_bps=args.coupon,
                   notional=args.notional, side=args.side)
    risk = index.risk(cds, market)
    intrinsic = risk.intrinsic
    out = sys.stdout
    unit = _currency(market) or "currency"
    done = "bought" if args.side == "buy" else "sold"
    out.write(f"Index {args.index}: protection {done} on {args.notional:,.0f} (factor "
              f"{index.factor:g}), coupon {args.coupon:g} bp, accrual from {_iso(accrual)} to "
              f"{_iso(cds.maturity)}, valued {_iso(market.value_date)}\n")

    _section(out, f"By constituent ({unit}, weight applied, from the protection "
                  f"{args.side}er's side)")
    table = intrinsic.to_frame().drop(columns=["accrued"])
    table["defaulted"] = ["yes" if d is True else "" for d in table["defaulted"]]
    _table(table, out, index=True, formats={"weight": "{:.4%}", "recovery": "{:.0%}"})

    _section(out, f"Totals ({unit})")
    totals = {"intrinsic dirty": intrinsic.total.dirty, "intrinsic clean": intrinsic.total.clean,
              "accrued": intrinsic.total.accrued, "CS01: every spread +1bp": risk.cs01,
              "DV01: every rate +1bp": risk.dv01, "settled defaults": intrinsic.settlement}
    if args.quoted_spread is not None:
        spread = args.quoted_spread / 1e4
        basis = index.basis(cds, market, spread)
        adjusted = index.adjusted(cds, market, spread, method=args.method)
        quoted = basis.quoted
        totals.update({f"quoted clean at {args.quoted_spread:g} bp": quoted.clean,
                       "quoted dirty": quoted.dirty, "points upfront": quoted.points,
                       "quoted CS01: quote +1bp": quoted.cs01,
                       "basis: quoted - intrinsic": basis.value,
                       "intrinsic spread (bp)": 1e4 * basis.intrinsic_spread,
                       "basis (bp)": basis.spread_bps,
                       f"adjustment factor ({args.method})": adjusted.factor})
    _table(pd.DataFrame({"": list(totals), "value": list(totals.values())}), out,
           floats="{:,.4f}")

    if args.plot is not None:
        from nurv import plot
        figure = _figure(figsize=(7, 1.2 + 0.3 * len(index.names)), ncols=1)
        plot.book_risk(risk.by_name.reset_index(), measure="cs01", ax=figure.axes[0],
                       currency=_currency(market), title=f"{args.index}: CS01 by constituent")
        _save(figure, args.plot, files)


def _figure(*, figsize, ncols=0):
    """A figure drawn off screen: the command saves it and shows nothing."""
    try:
        from matplotlib.figure import Figure
    except ImportError as exc:
        raise ImportError("--plot needs matplotlib: "
                          "pip install matplotlib (or '.[plot]' in a clone of nurv)") from exc
    figure = Figure(figsize=figsize, layout="constrained")
    for k in range(ncols):
        figure.add_subplot(1, ncols, k + 1)
    return figure


def _save(figure, path, files):
    files.write(path, lambda p: figure.savefig(p, dpi=100))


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


def _plot_option(p, what):
    p.add_argument("--plot", type=_plot_path, metavar="FILE",
                   help=f"also draw {what} into FILE (.png, .pdf, .svg)")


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
