"""Market files: every key known and given once, only regular files of a
bounded size read, and every refusal naming the file and the bad value's path;
a valid file loads exactly as its curves built by hand.  And the market's own
messages: a name it lacks, a constructor given the wrong kinds."""
import copy
import json
import os
import struct
import sys
import threading
import time

import pytest

import nurv
from nurv import _market
from risk_market import MARKET_FILE

NAME = "Nordlicht Industrie AG"
CURVE = f"credit_curves[{NAME!r}]"
DATA = json.loads(MARKET_FILE.read_text())
TEXT = json.dumps(DATA)
# The most digits Python converts to an integer (0: no limit).
DIGITS = getattr(sys, "get_int_max_str_digits", lambda: 0)()


def bits(values):
    return [struct.pack("<d", v) for v in values]


def changed(change):
    data = copy.deepcopy(DATA)
    change(data)
    return data


def from_dict(data, tmp_path):
    return nurv.Market.from_dict(data, source="market_eur.json")


def from_json(data, tmp_path):
    path = tmp_path / "market_eur.json"
    path.write_text(json.dumps(data))
    return nurv.Market.from_json(path)


def write(tmp_path, content, name="market.json"):
    path = tmp_path / name
    if isinstance(content, str):
        path.write_text(content, encoding="utf-8")
    else:
        path.write_bytes(content)
    return path


def one_more(text, old, new):
    """The file's text with its one ``old`` replaced by ``new``."""
    assert text.count(old) == 1, old
    return text.replace(old, new)


# --- keys -------------------------------------------------------------------

def _rename(obj, old, new):
    obj[new] = obj.pop(old)


@pytest.mark.parametrize("load", [from_dict, from_json])
@pytest.mark.parametrize("change, path, nearest", [
    # Loaded recovery 0.4, the default, without a word.
    (lambda d: _rename(d["credit_curves"][NAME], "recovery", "recovery_rate"), f"{CURVE}.recovery_rate",
     "recovery"),
    (lambda d: d["credit_curves"][NAME].update(Spreads=[0.01]), f"{CURVE}.Spreads", "spreads"),
    (lambda d: d["rate_curve"].update(deposit=3), "rate_curve.deposit", "deposits"),
    (lambda d: d.update(credit_curve={}), "credit_curve", "credit_curves"),
    (lambda d: d["rate_curve"].update(colour="blue"), "rate_curve.colour", None),
    (lambda d: d.update({"valuation date": "2026-12-22"}), "['valuation date']", "value_date"),
])
def test_an_unknown_key_raises_naming_its_path_and_the_nearest_key(tmp_path, load, change, path, nearest):
    with pytest.raises(nurv.InvalidArgumentError) as info:
        load(changed(change), tmp_path)
    message = str(info.value)
    assert message.startswith(f"market_eur.json: {path}: not a key of the market format")
    if nearest:
        assert f"did you mean {nearest!r}?" in message
    else:
        assert "did you mean" not in message
    # Whatever the guess, the keys that belong there are listed.
    assert "known here: " in message


@pytest.mark.parametrize("change, message", [
    (lambda d: d["credit_curves"].update({7: d["credit_curves"][NAME]}),
     "credit_curves[7]: a name is a text, not int"),
    (lambda d: d.update({None: 1}), "[None]: not a key of the market format (known here: "),
])
def test_a_key_that_is_not_a_text_raises_naming_it(change, message):
    with pytest.raises(nurv.InvalidArgumentError) as info:
        nurv.Market.from_dict(changed(change))
    assert str(info.value).startswith(f"market: {message}")


@pytest.mark.parametrize("old, new, path", [
    ('"deposits": 6', '"deposits": 6, "deposits": 7', "rate_curve.deposits"),
    # A whole curve: the second copy used to replace the first.
    ('"credit_curves": {', '"credit_curves": {"Aurelia Energie SA": {"spreads": []}, ',
     "credit_curves['Aurelia Energie SA']"),
    ('"value_date": "2026-12-21"', '"value_date": "2026-12-22", "value_date": "2026-12-21"', "value_date"),
    # Sections the market does not read are searched too.
    ('"is_buy_protection": 1', '"is_buy_protection": 1, "is_buy_protection": 0', "trade.is_buy_protection"),
    ('{"name": "Aurelia Energie SA", ', '{"name": "Aurelia Energie SA", "name": "Aurelia", ',
     "index.constituents[0].name"),
])
def test_a_key_given_twice_raises_naming_its_path(tmp_path, old, new, path):
    with pytest.raises(nurv.InvalidArgumentError, match="given more than once") as info:
        nurv.Market.from_json(write(tmp_path, one_more(TEXT, old, new)))
    assert str(info.value) == f"market.json: {path}: given more than once"


# --- what is read -----------------------------------------------------------

def _from_fifo(path):
    """from_json on a FIFO.  A reader left waiting on it is fed the example
    market, so that a reading that blocks shows as a loaded market rather than
    a test that never ends."""
    os.mkfifo(path)
    outcome = []

    def load():
        try:
            outcome.append(nurv.Market.from_json(path))
        except Exception as e:
            outcome.append(e)

    loader = threading.Thread(target=load, daemon=True)
    loader.start()
    while loader.is_alive():
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:  # no reader yet, or none any more
            time.sleep(0.001)
            continue
        try:
            os.write(fd, MARKET_FILE.read_bytes())
        except OSError:  # the reader has gone
            pass
        finally:
            os.close(fd)
        loader.join()
    loader.join()
    if isinstance(outcome[0], Exception):
        raise outcome[0]
    return outcome[0]


def _symlink(path, target):
    try:
        os.symlink(target, path)
    except (OSError, NotImplementedError):
        pytest.skip("no symbolic links here")
    return nurv.Market.from_json(path)


@pytest.mark.parametrize("load, kind", [
    pytest.param(_from_fifo, "a FIFO", marks=pytest.mark.skipif(not hasattr(os, "mkfifo"),
                                                                reason="no FIFOs here")),
    # Read until memory ran out.
    pytest.param(lambda p: _symlink(p, "/dev/zero"), "a character device",
                 marks=pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")),
    pytest.param(lambda p: (p.mkdir(), nurv.Market.from_json(p)), "a directory",
                 marks=pytest.mark.skipif(os.name == "nt", reason="a directory does not open there")),
])
def test_only_a_regular_file_is_read(tmp_path, load, kind):
    path = tmp_path / "market.json"
    with pytest.raises(nurv.InvalidArgumentError) as info:
        load(path)
    assert str(info.value) == f"{path}: not a regular file ({kind}); a market file is a JSON file"


def test_a_file_larger_than_the_limit_is_refused_before_it_is_read(tmp_path, monkeypatch):
    monkeypatch.setattr(_market, "MARKET_FILE_LIMIT", len(TEXT) + 10)
    at_limit = write(tmp_path, TEXT + " " * 10)
    assert nurv.Market.from_json(at_limit).names == tuple(DATA["credit_curves"])
    over = write(tmp_path, TEXT + " " * 11)
    with pytest.raises(nurv.InvalidArgumentError) as info:
        nurv.Market.from_json(over)
    assert str(info.value) == (f"{over}: {len(TEXT) + 11:,} bytes is larger than a market file may be "
                               f"(nurv._market.MARKET_FILE_LIMIT, {len(TEXT) + 10:,} bytes)")


@pytest.mark.skipif(not os.path.exists("/proc/self/maps"), reason="no /proc")
def test_a_file_whose_size_is_not_known_ahead_is_cut_at_the_limit(tmp_path, monkeypatch):
    # /proc files are regular files of size 0 however much they hold.
    monkeypatch.setattr(_market, "MARKET_FILE_LIMIT", 16)
    with pytest.raises(nurv.InvalidArgumentError, match=r"^/proc/self/maps: more is larger than a market "
                                                        r"file may be \(nurv._market.MARKET_FILE_LIMIT, 16 bytes\)$"):
        nurv.Market.from_json("/proc/self/maps")


@pytest.mark.parametrize("content, message", [
    ("[" * 100_000 + "]" * 100_000, "nested too deeply to be a market file"),
    (one_more(TEXT, "Monday", "Mond\u00e9").encode("latin-1"),
     f"not UTF-8 text: byte 0xe9 at line 1 (byte {TEXT.index('Monday') + 4}); save the file as UTF-8"),
    # Counted from the file's first byte, its byte-order mark included.
    (b"\xef\xbb\xbf{\n\"description\": \"\xff\"}",
     "not UTF-8 text: byte 0xff at line 2 (byte 21); save the file as UTF-8"),
    pytest.param('{"value_date": "2026-12-21",\n "rate_curve": {"deposits": 1' + "0" * DIGITS + "}}",
                 f"a number cannot be read: Exceeds the limit ({DIGITS} digits) for integer string conversion: "
                 f"value has {DIGITS + 1} digits",
                 marks=pytest.mark.skipif(not DIGITS, reason="integers of any length are read")),
    ("{\n\"value_date\": }", "not JSON: Expecting value: line 2 column 15 (char 16)"),
])
def test_a_file_that_is_not_json_text_raises_naming_it(tmp_path, content, message):
    path = write(tmp_path, content)
    with pytest.raises(nurv.InvalidArgumentError) as info:
        nurv.Market.from_json(path)
    assert str(info.value) == f"{path}: {message}"


@pytest.mark.parametrize("load", [from_dict, from_json])
@pytest.mark.parametrize("change, message", [
    # JSON reads 1e999 as inf and takes NaN: caught at the load, not at first use.
    (lambda d: d["rate_curve"]["rates"].__setitem__(4, float("inf")),
     "rate_curve.rates[4]: inf is not a finite number"),
    (lambda d: d["credit_curves"][NAME]["spreads"].__setitem__(0, float("nan")),
     f"{CURVE}.spreads[0]: nan is not a finite number"),
    (lambda d: d["credit_curves"][NAME].update(recovery=-float("inf")),
     f"{CURVE}.recovery: -inf is not a finite number"),
    (lambda d: d["credit_curves"][NAME].update(recovery=10**400),
     f"{CURVE}.recovery: an integer too large for a number"),
])
def test_a_number_that_is_not_finite_raises_naming_its_path(tmp_path, load, change, message):
    with pytest.raises(nurv.InvalidArgumentError) as info:
        load(changed(change), tmp_path)
    assert str(info.value) == f"market_eur.json: {message}"


def test_a_path_that_is_not_a_path_raises_naming_the_argument():
    with pytest.raises(TypeError, match="^path: expected a file path, got int$"):
        nurv.Market.from_json(3)
    with pytest.raises(FileNotFoundError):
        nurv.Market.from_json("no such market.json")


# --- valid files --------------------------------------------------------------

def _by_hand(data):
    """The curves of a parsed market file, built without Market."""
    r = data["rate_curve"]
    rates = nurv.RateCurve(data["value_date"], r["rates"], r["maturities"], deposits=r.get("deposits", 6))
    return rates, {name: nurv.CreditCurve(rates, c["spreads"], c["maturities"], effective_date=c["effective_date"],
                                          recovery=c.get("recovery", 0.4))
                   for name, c in data["credit_curves"].items()}


def _defaults_and_tenors(data):
    data["rate_curve"] = {"rates": data["rate_curve"]["rates"][:6],
                          "maturities": ["1M", "2M", "3M", "6M", "9M", "1Y"]}
    del data["credit_curves"][NAME]["recovery"]


def _only_the_market(data):
    for key in ("description", "trade", "rates", "credit", "report", "index"):
        del data[key]


@pytest.mark.parametrize("change, encode", [
    (lambda d: None, lambda text: text.encode()),
    # Written on Windows: line ends, a byte-order mark.
    (lambda d: None, lambda text: text.replace("\n", "\r\n").encode()),
    (lambda d: None, lambda text: text.encode("utf-8-sig")),
    (_only_the_market, lambda text: text.encode()),
    (_defaults_and_tenors, lambda text: text.encode()),
    (lambda d: d["credit_curves"].update({"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale \u6771\u4eac":
                                          d["credit_curves"][NAME]}), lambda text: text.encode()),
])
def test_a_valid_file_loads_as_its_curves_built_by_hand(tmp_path, change, encode):
    data = changed(change)
    path = write(tmp_path, encode(json.dumps(data, indent=2, ensure_ascii=False)))
    market = nurv.Market.from_json(path)
    rates, credit = _by_hand(data)
    assert market.names == tuple(credit)
    assert bits(market.rates.discount(rates.maturities)) == bits(rates.discount(rates.maturities))
    for name, curve in credit.items():
        got = market.credit(name).points
        assert [p.date for p in got] == [p.date for p in curve.points]
        assert bits(p.rate for p in got) == bits(p.rate for p in curve.points), name
    assert nurv.Market.from_dict(market.to_dict()).credit(NAME).points == market.credit(NAME).points


@pytest.mark.parametrize("change, build, error, message", [
    (lambda d: d["rate_curve"]["maturities"].__setitem__(3, "5X"), lambda m: m.rates, nurv.InvalidArgumentError,
     "rate_curve.maturities[3]: '5X' is not an ISO date"),
    # Through the rates a credit curve needs.
    (lambda d: d["rate_curve"].update(deposits=99), lambda m: m.credit(NAME), nurv.InvalidArgumentError,
     "rate_curve.deposits: 99 is outside 1..15"),
    (lambda d: d["credit_curves"][NAME]["maturities"].reverse(), lambda m: m.credit(NAME),
     nurv.InvalidArgumentError, f"{CURVE}.maturities[1]: 2033-12-20 is not after 2036-12-20"),
    (lambda d: d["credit_curves"][NAME].update(recovery=1.5), lambda m: m.credit(NAME), nurv.InvalidArgumentError,
     f"{CURVE}.recovery: 1.5 is outside [0, 1)"),
    # Inverted so steeply that no recovery rescues the bootstrap.
    (lambda d: d["credit_curves"][NAME].update(spreads=[0.9] + [0.001] * 7), lambda m: m.credit(NAME),
     nurv.CurveBuildError, f"{CURVE}: credit curve: no curve for recovery rates from 0.4 to 0"),
])
def test_a_curve_of_the_file_that_cannot_be_built_names_the_file_and_its_path(change, build, error, message):
    market = nurv.Market.from_dict(changed(change), source="market_eur.json")
    with pytest.raises(error) as info:
        build(market)
    assert type(info.value) is error and str(info.value).startswith(f"market_eur.json: {message}")


# --- the market's own messages ------------------------------------------------

MARKET = nurv.Market.from_dict(DATA)
NAMES = ", ".join(list(DATA["credit_curves"])[:10])


@pytest.mark.parametrize("name, meant", [
    ("Nordlicht", "'Nordlicht Industrie AG'"),  # a prefix, as the command line takes it
    ("nordlicht industrie ag", "'Nordlicht Industrie AG'"),
    ("Nordlict Industrie AG", "'Nordlicht Industrie AG'"),
    ("Banco Meridional", "'Banco Meridional SA'"),
    ("Nobody", None),
    ("", None),
    (7, None),
])
def test_a_name_the_market_lacks_raises_with_the_names_meant(name, meant):
    with pytest.raises(KeyError) as info:
        MARKET.credit(name)
    hint = f"; did you mean {meant}?" if meant else ""
    assert info.value.args[0] == (f"name: {name!r} is not in the market{hint} "
                                  f"(its {len(MARKET)} names: {NAMES} and {len(MARKET) - 10} more)")


def test_a_market_of_many_names_lists_a_few_of_them():
    names = [f"Name {k:04d}" for k in range(5000)]
    market = nurv.Market.from_dict(dict(DATA, credit_curves={n: DATA["credit_curves"][NAME] for n in names}))
    with pytest.raises(KeyError) as info:
        market.credit("Name 12345")
    message = info.value.args[0]
    assert message.endswith(f"(its 5000 names: {', '.join(names[:10])} and 4990 more)")
    assert "Name 0011" not in message


def test_a_market_of_built_curves_names_what_is_of_the_wrong_kind():
    curve = MARKET.credit(NAME)
    with pytest.raises(TypeError, match="^credit_curves: expected a mapping of names to nurv.CreditCurve, got list$"):
        nurv.Market(MARKET.value_date, MARKET.rates, [curve])
    with pytest.raises(TypeError, match=r"^credit_curves\['X'\]: expected nurv.CreditCurve, got RateCurve$"):
        nurv.Market(MARKET.value_date, MARKET.rates, {"X": MARKET.rates})
