"""What the commands read and write: trades files, aligned text tables on
stdout, result files (CSV, Parquet, JSON) written all or none."""
import contextlib
import datetime as _dt
import json
import math
import os
import secrets
import stat
import argparse
from pathlib import Path

import numpy as np


def _currency(market):
    # Market files carry no currency yet; the plots then say "currency".
    return getattr(market, "currency", None)


def _iso(d):
    """A date of any kind the library returns, as YYYY-MM-DD."""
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

OUTPUT_SUFFIXES = (".csv", ".parquet", ".pq", ".json")


def _output_path(text):
    path = Path(text)
    if path.suffix.lower() not in OUTPUT_SUFFIXES:
        raise argparse.ArgumentTypeError(f"{text} is none of .csv, .parquet, .json")
    return path
