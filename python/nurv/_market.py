"""A market: one rate curve and named credit curves on one value date.

The JSON market file (``Market.from_json``)::

    {
      "value_date": "2026-12-21",
      "conventions": "EUR-IBOR",                # optional, default "EUR-IBOR"
      "rate_curve": {
        "rates": [0.0195, ...],                 # decimals, deposits then swaps
        "maturities": ["2027-01-25", ...],      # ISO dates, or all tenors ("1M", ...)
        "deposits": 6,                          # optional: 6, or derived under OIS conventions
        "conventions": "EUR-IBOR"               # optional, default the top level's
      },
      "credit_curves": {
        "Nordlicht Industrie AG": {
          "spreads": [0.0031, ...],             # par spreads, decimals
          "maturities": ["2027-06-20", ...],    # the quoted contracts' end dates
          "effective_date": "2026-12-20",       # the quoted contracts' start
          "recovery": 0.4,                      # optional, default 0.4
          "conventions": "EUR-IBOR"             # optional: its contract terms, default the rate curve's
        }
      },
      "indices": {                              # optional
        "EUR IG 12": {
          "constituents": ["Aurelia Energie SA", ...],   # names of credit_curves
          "weights": [0.25, ...],               # optional, default equal; sum to 1
          "defaulted": {"Some Name SA": 0.35}   # optional: name -> final recovery
        }
      }
    }

``conventions`` is a preset name (``nurv.CONVENTIONS``) or an object of
``nurv.Conventions`` fields, on top of the preset its ``"preset"`` names
(default "EUR-IBOR").

Every key is one of the format's (``_FORMAT``), each given once; the
all-in-one report's sections (``description``, ``trade``, ``rates``,
``credit``, ``report``, ``index``) may stand beside them and are left to their
own readers.  Curves are built on first use, once, and shared; a file that
does not follow the format raises ``InvalidArgumentError`` naming the file and
the path of the bad value (an unknown key with the nearest known one).
``from_json`` reads only a regular file of at most ``MARKET_FILE_LIMIT`` bytes
(64 MiB), UTF-8 JSON.
"""
import codecs
import collections.abc
import contextlib
import datetime as _dt
import difflib
import json
import math
import os
import re
import stat
import threading
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Mapping, Optional, Sequence, Tuple, Union

from nurv import _html
from nurv import _conventions
from nurv._conventions import Conventions
from nurv._curves import CreditCurve, RateCurve, RecoveryFallback, check_fallback, fallback_refused
from nurv._dates import DateLike, to_date, to_day
from nurv._errors import CurveBuildError, InvalidArgumentError, require

if TYPE_CHECKING:
    from nurv._index import CDSIndex

__all__ = ["Market"]

# The largest market file read; a bigger one is refused before it is read, so
# that a wrong path (a log, a device) cannot take the process's memory.
MARKET_FILE_LIMIT = 64 * 2**20


class _Named:
    """An object keyed by the user's names, each value of the same keys."""

    def __init__(self, keys: dict) -> None:
        self.keys = keys


# Every key of the market format.  A key maps to the keys of its value (a
# dict), to a _Named of them, or to _VALUE where the keys stop: a leaf, or a
# section other readers own.  A new key is one line here (and its reading in
# _read_inputs).
_VALUE = None
_FORMAT: dict = {
    "value_date": _VALUE,
    "conventions": _VALUE,
    "rate_curve": {"rates": _VALUE, "maturities": _VALUE, "deposits": _VALUE, "conventions": _VALUE},
    "credit_curves": _Named({"spreads": _VALUE, "maturities": _VALUE, "effective_date": _VALUE,
                             "recovery": _VALUE, "conventions": _VALUE}),
    "indices": _Named({"constituents": _VALUE, "weights": _VALUE, "defaulted": _VALUE}),
    # The all-in-one report's inputs (nurv report --market, the examples).
    "description": _VALUE, "trade": _VALUE, "rates": _VALUE, "credit": _VALUE, "report": _VALUE,
    "index": _VALUE,
}


class _Reader:
    """Checks a parsed market file field by field, naming the field."""

    def __init__(self, source: str) -> None:
        self.source = source

    def fail(self, path: str, problem: str) -> InvalidArgumentError:
        return InvalidArgumentError(f"{self.source}: {path}: {problem}")

    def get(self, obj: Any, key: str, path: str, kind: Any, default: Any = ...) -> Any:
        if key not in obj:
            if default is ...:
                raise self.fail(f"{path}{key}", "missing")
            return default
        value = obj[key]
        if kind is float:
            if isinstance(value, bool) or not isinstance(value, (int, float)):
                raise self.fail(f"{path}{key}", f"{value!r} is not a number")
        elif kind is int:
            if isinstance(value, bool) or not isinstance(value, int):
                raise self.fail(f"{path}{key}", f"{value!r} is not an integer")
        elif not isinstance(value, kind):
            raise self.fail(f"{path}{key}", f"expected {_kind_name(kind)}, got {type(value).__name__}")
        return value

    def _iso(self, text: str, key: str, where: str) -> str:
        try:
            to_day(text, key)
        except (InvalidArgumentError, TypeError):
            raise self.fail(where, f"{text!r} is not an ISO date (YYYY-MM-DD)") from None
        return text

    def date(self, obj: Any, key: str, path: str) -> str:
        return self._iso(self.get(obj, key, path, str), key, f"{path}{key}")

    def dates(self, obj: Any, key: str, path: str) -> list:
        values = self.texts(obj, key, path)
        for i, text in enumerate(values):
            self._iso(text, key, f"{path}{key}[{i}]")
        return values

    def numbers(self, obj: Any, key: str, path: str) -> list:
        values = self.get(obj, key, path, list)
        for i, v in enumerate(values):
            if isinstance(v, bool) or not isinstance(v, (int, float)):
                raise self.fail(f"{path}{key}[{i}]", f"{v!r} is not a number")
            _finite(self, v, f"{path}{key}[{i}]")
        return [float(v) for v in values]

    def conventions(self, obj: Any, path: str, default: Any) -> Any:
        """The conventions a field names (None where it is absent and default is None)."""
        if obj.get("conventions") is None:
            return default
        value = obj["conventions"]
        where = f"{path}conventions"
        try:
            if isinstance(value, str):
                return _conventions.conventions(value)
            if isinstance(value, dict):
                fields = dict(value)
                base = fields.pop("preset", "EUR-IBOR")
                return _conventions.conventions(base).replace(**fields)
        except (InvalidArgumentError, TypeError) as e:
            raise self.fail(where, str(e)) from None
        raise self.fail(where, f"expected a preset name or an object, got {type(value).__name__}")

    def texts(self, obj: Any, key: str, path: str) -> list:
        values = self.get(obj, key, path, list)
        for i, v in enumerate(values):
            if not isinstance(v, str):
                raise self.fail(f"{path}{key}[{i}]", f"{v!r} is not a text")
        return list(values)


def _finite(r: _Reader, value: Any, where: str) -> None:
    # JSON's 1e999 reads as inf, and NaN is accepted: refuse them here, where
    # the file and the path are known, not when the curve is built.
    try:
        finite = math.isfinite(value)
    except OverflowError:  # an integer past a float's range (too long to show, too)
        raise r.fail(where, "an integer too large for a number") from None
    if not finite:
        raise r.fail(where, f"{value!r} is not a finite number")


def _kind_name(kind: Any) -> str:
    return {dict: "an object", list: "a list", str: "a text"}.get(kind, kind.__name__)


def _read_inputs(data: Any, source: str, conventions: Union[None, str, Conventions] = None) -> dict:
    """The market's normalised inputs from a parsed file."""
    r = _Reader(source)
    if not isinstance(data, dict):
        raise r.fail("(top level)", f"expected an object, got {type(data).__name__}")
    value_date = r.date(data, "value_date", "")
    if conventions is not None:
        market_terms = _conventions.resolve(conventions)
    else:
        market_terms = r.conventions(data, "", _conventions.conventions("EUR-IBOR"))
    rates = r.get(data, "rate_curve", "", dict)
    rate_inputs = {
        "rates": r.numbers(rates, "rates", "rate_curve."),
        "maturities": r.texts(rates, "maturities", "rate_curve."),
        "deposits": r.get(rates, "deposits", "rate_curve.", int, None),
        "conventions": r.conventions(rates, "rate_curve.", market_terms),
    }
    if len(rate_inputs["maturities"]) != len(rate_inputs["rates"]):
        raise r.fail("rate_curve.maturities", f"{len(rate_inputs['maturities'])} entries for "
                                              f"{len(rate_inputs['rates'])} rates")
    curves = r.get(data, "credit_curves", "", dict)
    curve_inputs = {}
    for name, curve in curves.items():
        path = f"credit_curves[{name!r}]."
        if not isinstance(curve, dict):
            raise r.fail(path[:-1], f"expected an object, got {type(curve).__name__}")
        spreads = r.numbers(curve, "spreads", path)
        maturities = r.dates(curve, "maturities", path)
        if len(maturities) != len(spreads):
            raise r.fail(f"{path}maturities", f"{len(maturities)} entries for {len(spreads)} spreads")
        curve_inputs[name] = {
            "spreads": spreads,
            "maturities": maturities,
            "effective_date": r.date(curve, "effective_date", path),
            "recovery": _recovery(r, curve, path),
            "conventions": r.conventions(curve, path, None),
        }
    out = {"value_date": value_date, "rate_curve": rate_inputs, "credit_curves": curve_inputs}
    if "indices" in data:
        out["indices"] = _read_indices(r, r.get(data, "indices", "", dict), curve_inputs)
    return out


def _read_indices(r: _Reader, indices: dict, curves: dict) -> dict:
    """Each index's fields as given, checked as ``CDSIndex`` checks them; an
    index must not be a name of the file's curves.  Its constituents' curves
    are looked for when it is valued, as any name's curve is built on use."""
    from nurv._index import CDSIndex
    out = {}
    for name, index in indices.items():
        path = f"indices[{name!r}]"
        if not isinstance(index, dict):
            raise r.fail(path, f"expected an object, got {type(index).__name__}")
        if name in curves:
            raise r.fail(path, "an index may not have the name of a credit curve")
        fields: Dict[str, Any] = {"constituents": r.texts(index, "constituents", f"{path}.")}
        if "weights" in index:
            fields["weights"] = r.numbers(index, "weights", f"{path}.")
        if "defaulted" in index:
            settled = r.get(index, "defaulted", f"{path}.", dict)
            for n, recovery in settled.items():
                if isinstance(recovery, bool) or not isinstance(recovery, (int, float)):
                    raise r.fail(f"{path}.defaulted[{n!r}]", f"{recovery!r} is not a number")
            fields["defaulted"] = {n: float(v) for n, v in settled.items()}
        try:
            CDSIndex(fields["constituents"], weights=fields.get("weights"), defaulted=fields.get("defaulted"),
                     name=name)
        except InvalidArgumentError as e:
            # Its messages start with the argument, which is the file's key.
            raise InvalidArgumentError(f"{r.source}: {path}.{e}") from None
        out[name] = fields
    return out


def _recovery(r: _Reader, curve: dict, path: str) -> float:
    value = r.get(curve, "recovery", path, float, 0.4)
    _finite(r, value, f"{path}recovery")
    return float(value)


class _Repeated(dict):
    """A parsed object in which a key was given more than once."""

    def __init__(self, pairs: list, key: str) -> None:
        super().__init__(pairs)
        self.repeated = key


def _object(pairs: list) -> dict:
    """json's object hook: a dict, marked when a key repeats (json keeps the
    last value silently, which would drop a whole curve)."""
    obj = dict(pairs)
    if len(obj) == len(pairs):
        return obj
    seen = set()
    for key, _ in pairs:
        if key in seen:
            return _Repeated(pairs, key)
        seen.add(key)
    raise AssertionError("a repeated key that is not found")


def _key_path(path: str, key: Any, named: bool) -> str:
    if not named and isinstance(key, str) and key.isidentifier():
        return f"{path}.{key}" if path else key
    return f"{path}[{key!r}]"


def _unknown(key: Any, known: Mapping[str, Any]) -> str:
    near = difflib.get_close_matches(key, list(known), n=1) if isinstance(key, str) else []
    hint = f"; did you mean {near[0]!r}?" if near else ""
    return f"not a key of the market format{hint} (known here: {', '.join(known)})"


def _check_keys(data: Any, source: str, everywhere: bool = False) -> None:
    """Raises at the first key the format does not know, or an object's
    repeated key, naming its path.  Objects the format does not look into are
    searched for repeated keys only when ``everywhere``.  Iterative: a deep
    file must not exhaust the stack."""
    stack: List[Tuple[Any, Any, str]] = [(data, _FORMAT, "")]
    while stack:
        node, schema, path = stack.pop()
        if isinstance(node, dict):
            if isinstance(node, _Repeated):
                where = _key_path(path, node.repeated, isinstance(schema, _Named))
                raise InvalidArgumentError(f"{source}: {where}: given more than once")
            children = []
            for key, value in node.items():
                if isinstance(schema, dict):
                    if key not in schema:
                        raise InvalidArgumentError(f"{source}: {_key_path(path, key, False)}: "
                                                   f"{_unknown(key, schema)}")
                    inner = schema[key]
                elif isinstance(schema, _Named):
                    if not isinstance(key, str):
                        raise InvalidArgumentError(f"{source}: {_key_path(path, key, True)}: a name is a text, "
                                                   f"not {type(key).__name__}")
                    inner = schema.keys
                else:
                    inner = _VALUE
                if inner is not _VALUE or everywhere:
                    children.append((value, inner, _key_path(path, key, isinstance(schema, _Named))))
            stack.extend(reversed(children))
        elif isinstance(node, list) and everywhere:
            stack.extend(reversed([(v, _VALUE, f"{path}[{i}]") for i, v in enumerate(node)]))


def _read_file(path: Union[str, bytes]) -> bytes:
    """The bytes of a market file, refusing what is not a regular file of at
    most MARKET_FILE_LIMIT bytes before reading it."""
    source = os.fsdecode(path)
    # Opened without blocking, so that a FIFO is refused rather than waited on.
    fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0))
    try:
        mode = os.fstat(fd)
        if not stat.S_ISREG(mode.st_mode):
            raise InvalidArgumentError(f"{source}: not a regular file ({_file_kind(mode.st_mode)}); "
                                       f"a market file is a JSON file")
        if mode.st_size > MARKET_FILE_LIMIT:
            raise _too_large(source, f"{mode.st_size:,} bytes")
        # A file the system does not size (or one still growing) is cut at the limit.
        with open(fd, "rb", closefd=False) as f:
            raw = f.read(MARKET_FILE_LIMIT + 1)
    finally:
        os.close(fd)
    if len(raw) > MARKET_FILE_LIMIT:
        raise _too_large(source, "more")
    return raw


def _too_large(source: str, size: str) -> InvalidArgumentError:
    return InvalidArgumentError(f"{source}: {size} is larger than a market file may be "
                                f"(nurv._market.MARKET_FILE_LIMIT, {MARKET_FILE_LIMIT:,} bytes)")


def _file_kind(mode: int) -> str:
    for test, kind in ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"),
                       (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
                       (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return kind
    return "not a file"


def _parse(raw: bytes, source: str) -> Tuple[Any, bool]:
    """A file's JSON, and whether any object in it repeats a key."""
    # Editors on Windows begin UTF-8 with a byte-order mark, which JSON may skip.
    start = len(codecs.BOM_UTF8) if raw.startswith(codecs.BOM_UTF8) else 0
    try:
        text = raw[start:].decode("utf-8")
    except UnicodeDecodeError as e:
        at = start + e.start
        line = raw.count(b"\n", 0, at) + 1
        raise InvalidArgumentError(f"{source}: not UTF-8 text: byte {raw[at]:#04x} at line {line} "
                                   f"(byte {at}); save the file as UTF-8") from None
    repeated = False

    def hook(pairs: list) -> dict:
        nonlocal repeated
        obj = _object(pairs)
        repeated = repeated or isinstance(obj, _Repeated)
        return obj

    try:
        data = json.loads(text, object_pairs_hook=hook)
    except json.JSONDecodeError as e:
        raise InvalidArgumentError(f"{source}: not JSON: {e}") from None
    except RecursionError:
        raise InvalidArgumentError(f"{source}: nested too deeply to be a market file") from None
    except ValueError as e:  # an integer of more digits than Python converts
        problem = str(e).split("; use ")[0]  # its advice is for programs, not for the file's author
        raise InvalidArgumentError(f"{source}: a number cannot be read: {problem}") from None
    return data, repeated


class Market:
    """One value date's rate curve and credit curves by name.

    ``Market(value_date, rate_curve, credit_curves, indices=None)`` takes built
    curves (a mapping name -> ``CreditCurve``, all on ``value_date``) and
    optionally indices on them (a mapping name -> ``CDSIndex``);
    ``Market.from_json(path)`` and ``Market.from_dict(data)`` take the inputs
    and build each curve on first use, once.  Safe to share between threads;
    pickles as its inputs (unpickle only data you trust: loading a pickle runs
    code; ``to_dict`` and ``from_dict`` carry a market as plain data).
    ``recovery_fallback`` is the policy of the curves it builds (see
    ``CreditCurve``) and the default of ``value_book`` on it; under
    ``"error"`` it holds no curve built at a lower recovery.
    """

    def __init__(self, value_date: DateLike, rate_curve: RateCurve,
                 credit_curves: Mapping[str, CreditCurve], *,
                 recovery_fallback: RecoveryFallback = "warn",
                 indices: Optional[Mapping[str, "CDSIndex"]] = None) -> None:
        day = to_date(to_day(value_date, "value_date"))
        policy = check_fallback(recovery_fallback)
        require(rate_curve, RateCurve, "rate_curve")
        _require_mapping(credit_curves)
        if rate_curve.value_date != day:
            raise InvalidArgumentError(f"rate_curve: its value date {rate_curve.value_date} is not {day}")
        for name, curve in credit_curves.items():
            require(curve, CreditCurve, f"credit_curves[{name!r}]")
            if curve.value_date != day:
                raise InvalidArgumentError(f"credit_curves[{name!r}]: its value date {curve.value_date} is not {day}")
            if policy == "error" and curve.recovery_used != curve.recovery:
                raise CurveBuildError(f"credit_curves[{name!r}]: {fallback_refused(curve._native)}")
        self._value_date = day
        self._fallback = policy
        self._inputs: Optional[dict] = None
        self._rates: Optional[RateCurve] = rate_curve
        self._credit: Dict[str, CreditCurve] = dict(credit_curves)
        self._names: Tuple[str, ...] = tuple(credit_curves)
        self._indices: Dict[str, "CDSIndex"] = _given_indices(indices, self._names)
        self._init_locks()

    @classmethod
    def from_dict(cls, data: Mapping[str, Any], *, source: str = "market",
                  recovery_fallback: RecoveryFallback = "warn",
                  conventions: Union[None, str, Conventions] = None) -> "Market":
        """A market from the JSON format's parsed form (see the module's doc);
        ``conventions``, when given, stands for the file's top-level entry."""
        policy = check_fallback(recovery_fallback)
        _check_keys(data, source)
        inputs = _read_inputs(data, source, conventions)
        market = cls.__new__(cls)
        market._value_date = to_date(to_day(inputs["value_date"], "value_date"))
        market._fallback = policy
        market._inputs = inputs
        market._source = source
        market._rates = None
        market._credit = {}
        market._names = tuple(inputs["credit_curves"])
        market._indices = {}
        market._init_locks()
        return market

    def _init_locks(self) -> None:
        # _lock guards the caches; each name has its own lock while its curve
        # is bootstrapped, so that other names are built meanwhile.
        self._lock = threading.Lock()
        self._building: Dict[str, threading.Lock] = {}

    @classmethod
    def from_json(cls, path: Union[str, "os.PathLike[str]"], *,
                  recovery_fallback: RecoveryFallback = "warn",
                  conventions: Union[None, str, Conventions] = None) -> "Market":
        """A market from a JSON market file; raises naming the first bad field.
        ``conventions``, when given, stands for the file's top-level entry.

        The file must be a regular file of at most ``MARKET_FILE_LIMIT``
        (64 MiB) UTF-8 bytes (a byte-order mark is skipped); anything else
        raises ``InvalidArgumentError`` naming it before it is read whole.  A
        missing or unreadable file raises ``OSError``."""
        try:
            source = os.fspath(path)
        except TypeError:
            raise TypeError(f"path: expected a file path, got {type(path).__name__}") from None
        data, repeated = _parse(_read_file(source), os.fsdecode(source))
        name = os.path.basename(os.fsdecode(source))
        if repeated:
            _check_keys(data, name, everywhere=True)
        return cls.from_dict(data, source=name, recovery_fallback=recovery_fallback, conventions=conventions)

    @property
    def value_date(self) -> _dt.date:
        """The market's date."""
        return self._value_date

    @property
    def recovery_fallback(self) -> RecoveryFallback:
        """The policy of the curves the market builds: "warn", "error" or "allow"."""
        return self._fallback  # type: ignore[return-value]

    @property
    def names(self) -> Tuple[str, ...]:
        """The credit curves' names, in file order."""
        return self._names

    @property
    def rates(self) -> RateCurve:
        """The rate curve (built on first use)."""
        rates = self._rates
        if rates is None:
            with self._lock, _naming(self, "rate_curve"):
                if self._rates is None:
                    assert self._inputs is not None
                    r = self._inputs["rate_curve"]
                    self._rates = RateCurve(self._inputs["value_date"], r["rates"], r["maturities"],
                                            deposits=r["deposits"], conventions=r["conventions"])
                rates = self._rates
        return rates

    def credit(self, name: str) -> CreditCurve:
        """The credit curve of a name (built on first use, on ``rates``)."""
        curve = self._credit.get(name)
        if curve is not None:
            return curve
        if name not in self._names:
            raise _not_a_name(name, self._names)
        rates = self.rates
        with self._lock:
            building = self._building.setdefault(name, threading.Lock())
        with building, _naming(self, f"credit_curves[{name!r}]"):
            curve = self._credit.get(name)
            if curve is None:
                assert self._inputs is not None
                c = self._inputs["credit_curves"][name]
                curve = CreditCurve._named(name, rates, c["spreads"], c["maturities"],
                                           effective_date=c["effective_date"], recovery=c["recovery"],
                                           policy=self._fallback, conventions=c["conventions"])
                with self._lock:
                    # A book may have handed one in meanwhile: one curve per name.
                    curve = self._credit.setdefault(name, curve)
        return curve

    # --- for callers that bootstrap many curves at once (the book) ------------

    def _built_or_quotes(self, names: Sequence[str]) -> List[Union[CreditCurve, dict]]:
        """Per name, its curve if built, else its quotes (the file's form) for
        the caller to build; hand what it built back with ``_adopt``."""
        out: List[Union[CreditCurve, dict]] = []
        with self._lock:
            for name in names:
                curve = self._credit.get(name)
                if curve is None:
                    if self._inputs is None or name not in self._inputs["credit_curves"]:
                        raise _not_a_name(name, self._names)
                    out.append(self._inputs["credit_curves"][name])
                else:
                    out.append(curve)
        return out

    def _adopt(self, name: str, native: Any, rates: RateCurve, warn: bool) -> None:
        """Keeps a curve built elsewhere from this name's quotes on ``rates``, as
        if ``credit`` had built it, unless one is kept already or the market's
        policy refuses it; warns of a fallback when ``warn``."""
        # A market under "error" keeps no fallen-back curve, though the book that used one may warn.
        keep = self._fallback != "error" or native.recovery_used == native.recovery
        curve = CreditCurve._wrap(native, rates, name, policy=self._fallback if keep else "allow", warn=warn)
        if keep:
            with self._lock:
                self._credit.setdefault(name, curve)

    def _input_form(self) -> dict:
        """The market's inputs in their normalised form, read from its curves
        when it was given built ones."""
        return self._inputs if self._inputs is not None else _read_inputs(self.to_dict(), "market")

    def _moved(self, value_date: Optional[str] = None, rate_curve: Optional[dict] = None,
               credit: Optional[Dict[str, dict]] = None, source: str = "update") -> "Market":
        """This market with new inputs (the normalised form) for its value
        date, its rate curve or some names; what they leave alone is shared,
        and while the rates stay so are the curves built on them."""
        base = self._input_form()
        credit = credit or {}
        rates = base["rate_curve"] if rate_curve is None else rate_curve
        # Only what changed is read again, in the file's form.
        data = {
            "value_date": base["value_date"] if value_date is None else value_date,
            "rate_curve": {k: rates[k] for k in ("rates", "maturities", "deposits") if rates.get(k) is not None},
            "credit_curves": {name: {k: c[k] for k in ("spreads", "maturities", "effective_date", "recovery")}
                              for name, c in credit.items()},
        }
        moved = _read_inputs(data, source, rates.get("conventions") or base["rate_curve"]["conventions"])
        for name, c in moved["credit_curves"].items():
            c["conventions"] = credit[name].get("conventions")  # a name's own contract terms stay
        moved["credit_curves"] = {name: moved["credit_curves"].get(name, c)
                                  for name, c in base["credit_curves"].items()}
        if "indices" in base:
            moved["indices"] = base["indices"]  # their names' quotes move, not their terms
        market = Market.__new__(Market)
        market._value_date = to_date(to_day(moved["value_date"], "value_date"))
        market._fallback = self._fallback
        market._inputs = moved
        market._source = source
        market._names = self._names
        market._indices = {}
        market._init_locks()
        same_rates = value_date is None and rate_curve is None
        market._rates = self._rates if same_rates else None
        with self._lock:
            market._credit = ({n: c for n, c in self._credit.items() if n not in credit}
                              if same_rates else {})
        return market

    @property
    def indices(self) -> Tuple[str, ...]:
        """The names of the market's indices, in file order."""
        if self._inputs is not None:
            return tuple(self._inputs.get("indices", ()))
        return tuple(self._indices)

    def index(self, name: str) -> "CDSIndex":
        """The market's index of that name, a :class:`CDSIndex`."""
        index = self._indices.get(name)
        if index is not None:
            return index
        if name not in self.indices:
            raise _not_a_name(name, self.indices, what="index")
        from nurv._index import CDSIndex
        fields = self._inputs["indices"][name]  # type: ignore[index]
        index = CDSIndex(fields["constituents"], weights=fields.get("weights"),
                         defaulted=fields.get("defaulted"), name=name)
        with self._lock:
            return self._indices.setdefault(name, index)

    def __contains__(self, name: object) -> bool:
        return name in self._names

    def __iter__(self) -> Iterator[str]:
        return iter(self._names)

    def __len__(self) -> int:
        return len(self._names)

    def to_dict(self) -> dict:
        """The market's inputs in the JSON format."""
        if self._inputs is not None:
            return _without_none(json.loads(json.dumps(self._inputs, default=_conventions_json)))
        # The curves' pickled inputs are the file's fields.
        inputs = self.rates._inputs()
        if inputs[0] == "zero":
            raise InvalidArgumentError("market: a rate curve through zero rates has no market file form")
        value_date, rates, maturities, deposits, terms = inputs
        credit = {}
        for name, c in self._credit.items():
            _, spreads, dates, effective_date, recovery, contract = c._inputs()
            credit[name] = {"spreads": spreads, "maturities": dates, "effective_date": effective_date,
                            "recovery": recovery}
            if contract != terms:
                credit[name]["conventions"] = _conventions_json(contract)
        out = {
            "value_date": value_date,
            "rate_curve": {"rates": rates, "maturities": maturities, "deposits": deposits,
                           "conventions": _conventions_json(terms)},
            "credit_curves": credit,
        }
        if self._indices:
            out["indices"] = {name: index.to_dict() for name, index in self._indices.items()}
        return out

    def __reduce__(self) -> tuple:
        return (_market, (self.to_dict(), self._fallback))

    def __repr__(self) -> str:
        return f"Market(value_date={self._value_date.isoformat()}, {len(self._names)} credit curves)"

    def _repr_html_(self) -> str:
        return _html.market(self)


def _without_none(obj: Any) -> Any:
    """The file form leaves out what the inputs left to their defaults."""
    if isinstance(obj, dict):
        return {k: _without_none(v) for k, v in obj.items() if v is not None}
    return obj


def _conventions_json(value: Any) -> Any:
    """A Conventions as the file writes it: its preset's name when it is one."""
    if not isinstance(value, Conventions):
        raise TypeError(f"{type(value).__name__} is not JSON serialisable")
    if value.name in _conventions.CONVENTIONS and _conventions.conventions(value.name) == value:
        return value.name
    return {"preset": "EUR-IBOR", **value.to_dict()}


# A curve's message that starts with one of its arguments, which are the file's keys.
_ARGUMENT = re.compile(r"(rates|maturities|deposits|spreads|effective_date|recovery)\b")


@contextlib.contextmanager
def _naming(market: "Market", path: str) -> Iterator[None]:
    """A curve built from a file's quotes fails naming the file and the
    curve's path there: a market has many curves, the curve's own message
    names only its argument."""
    try:
        yield
    except (InvalidArgumentError, CurveBuildError) as e:
        source = getattr(market, "_source", None)
        if source is None:
            raise
        text = str(e)
        where = f"{path}." if _ARGUMENT.match(text) else f"{path}: "
        raise type(e)(f"{source}: {where}{text}") from None


_PLURAL = {"name": "names", "index": "indices"}


def _given_indices(indices: Any, names: Sequence[str]) -> Dict[str, Any]:
    from nurv._index import CDSIndex
    if indices is None:
        return {}
    if not isinstance(indices, collections.abc.Mapping):
        raise TypeError(f"indices: expected a mapping of names to nurv.CDSIndex, got {type(indices).__name__}")
    for name, index in indices.items():
        require(index, CDSIndex, f"indices[{name!r}]")
        if name in names:
            raise InvalidArgumentError(f"indices[{name!r}]: an index may not have the name of a credit curve")
    return dict(indices)


def _not_a_name(name: Any, names: Sequence[str], shown: int = 10, what: str = "name") -> KeyError:
    """The error of a name the market lacks, with the names it may have meant."""
    near: List[str] = []
    if isinstance(name, str) and name:
        # A prefix as the command line takes it, then names spelt alike.
        folded = name.casefold()
        near = [n for n in names if isinstance(n, str) and n.casefold().startswith(folded)][:3]
        near += [n for n in difflib.get_close_matches(name, [n for n in names if isinstance(n, str)], n=3)
                 if n not in near]
    hint = f"; did you mean {' or '.join(repr(n) for n in near[:3])}?" if near else ""
    listed = ", ".join(str(n) for n in names[:shown])
    more = f" and {len(names) - shown} more" if len(names) > shown else ""
    return KeyError(f"{what}: {name!r} is not in the market{hint} (its {len(names)} {_PLURAL[what]}: {listed}{more})")


def _require_mapping(credit_curves: Any) -> None:
    if not isinstance(credit_curves, collections.abc.Mapping):
        raise TypeError(f"credit_curves: expected a mapping of names to nurv.CreditCurve, "
                        f"got {type(credit_curves).__name__}")


def _market(data: dict, recovery_fallback: RecoveryFallback = "warn") -> Market:
    return Market.from_dict(data, recovery_fallback=recovery_fallback)
