"""value_book: every value equals CDS.risk of the trade bit for bit; failures
stay in their rows; bad input raises before any work, naming it."""
import datetime as dt
import threading
import warnings

import numpy as np
import pandas as pd
import pytest

import nurv
import book_market as bm

SCALAR = ("dirty", "clean", "accrued", "cs01", "dv01", "rec01", "jtd", "theta")
ALL = SCALAR + ("bucketed_cs01", "bucketed_dv01")


@pytest.fixture(scope="module")
def market(tmp_path_factory):
    m = bm.market(tmp_path_factory.mktemp("book"))
    with pytest.warns(nurv.RecoveryFallbackWarning):  # the distressed name
        for name in bm.NAMES:
            m.credit(name)
    return m


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.int64)


def risk_of(row, market):
    cds = bm.cds_of(row)
    return cds.risk(market.rates, market.credit(row.name))


@pytest.mark.parametrize("threads", [1, 3])
def test_every_measure_equals_the_trades_own_risk(market, threads):
    trades = bm.trades()
    values, buckets = nurv.value_book(trades, market, measures=ALL, threads=threads)
    assert list(values.columns) == list(SCALAR) + ["error", "warning"]
    assert values.index.equals(trades.index)
    assert (values["error"] == "").all(), values["error"][values["error"] != ""].tolist()
    for i, row in enumerate(trades.itertuples(index=False)):
        r = risk_of(row, market)
        got = values.iloc[i]
        for m in SCALAR:
            assert bits(got[m]) == bits(getattr(r, m)), (i, m, got[m], getattr(r, m))
        mine = buckets.loc[buckets.index == trades.index[i]]
        for m, expected in (("bucketed_cs01", r.bucketed_cs01), ("bucketed_dv01", r.bucketed_dv01)):
            part = mine[mine["measure"] == m]
            assert part["bucket"].tolist() == list(range(len(part)))
            assert np.array_equal(bits(part["value"]), bits(np.asarray(expected.values)))
            assert [d.date() for d in part["date"]] == list(expected.dates)
    assert (buckets["trade_id"].to_numpy() == trades["trade_id"].to_numpy()[
        trades.index.get_indexer(buckets.index)]).all()


def test_default_measures_and_one_frame_without_buckets(market):
    trades = bm.trades(n=6)
    values = nurv.value_book(trades, market).values
    assert isinstance(values, pd.DataFrame)
    assert list(values.columns) == ["dirty", "clean", "accrued", "cs01", "dv01", "error", "warning"]
    only = nurv.value_book(trades, market, measures="dv01").values
    assert list(only.columns) == ["dv01", "error", "warning"]
    assert np.array_equal(bits(only["dv01"]), bits(values["dv01"]))


def test_dates_as_iso_strings_or_date_objects_and_any_index(market):
    trades = bm.trades(n=8)
    as_text = trades.assign(maturity=trades["maturity"].dt.strftime("%Y-%m-%d"),
                            accrual_start=trades["accrual_start"].dt.strftime("%Y-%m-%d"))
    as_text.index = [f"row{k}" for k in range(len(trades))]
    as_dates = trades.assign(maturity=pd.Series([d.date() for d in trades["maturity"]], dtype=object),
                             accrual_start=pd.Series([d.date() for d in trades["accrual_start"]],
                                                     dtype=object))
    measures = list(nurv.DEFAULT_BOOK_MEASURES)
    a = nurv.value_book(trades, market).values
    for other in (as_text, as_dates):
        b = nurv.value_book(other, market).values
        assert list(b.index) == list(other.index)
        assert np.array_equal(bits(a[measures]), bits(b[measures]))


def test_failures_stay_in_their_rows(market):
    trades = bm.trades(n=10)
    bad = {
        1: ("name", bm.BROKEN[0], "credit curve of DEFUNCT"),
        3: ("maturity", np.datetime64("2026-06-20"), "maturity"),
        4: ("notional", np.nan, "notional"),
        5: ("maturity", pd.NaT, "maturity is missing"),
        6: ("side", "long", "side"),
        8: ("coupon_bps", np.inf, "coupon_bps"),
    }
    broken = trades.copy()
    for row, (col, value, _) in bad.items():
        broken.loc[row, col] = value
    values, buckets = nurv.value_book(broken, market, measures=("dirty", "cs01", "bucketed_cs01"))
    good = [k for k in range(len(trades)) if k not in bad]
    clean, _ = nurv.value_book(trades.iloc[good], market, measures=("dirty", "cs01", "bucketed_cs01"))
    for row, (_, _, message) in bad.items():
        assert values.loc[row, ["dirty", "cs01"]].isna().all(), row
        assert message in values.loc[row, "error"], (row, values.loc[row, "error"])
    assert (values.loc[good, "error"] == "").all()
    assert np.array_equal(bits(values.loc[good, ["dirty", "cs01"]]), bits(clean[["dirty", "cs01"]]))
    # The broken name's trade has no buckets; a bad trade on a good name has NaN ones.
    assert 1 not in buckets.index
    assert buckets.loc[[3], "value"].isna().all() and len(buckets.loc[[3]]) == 8


def test_the_engines_side_codes_and_missing_date_fail_rows_as_a_frames_missing_date_and_bad_side(market):
    # value_book writes the engine module's own codes: the same rows coded by
    # hand with them fail, and value, as the frame's rows do.
    from nurv import _engine, _book
    trades = bm.trades(n=5)
    trades.loc[[0, 1, 2], "side"] = "buy"
    trades.loc[4, "side"] = "sell"
    frame = trades.copy()
    frame.loc[1, "maturity"] = pd.NaT
    frame.loc[2, "accrual_start"] = pd.NaT
    frame.loc[3, "side"] = "long"
    values = nurv.value_book(frame, market, measures=("dirty",), threads=1).values

    labels = list(bm.NAMES)

    def days(column):
        return np.array([(pd.Timestamp(d).date() - dt.date(1601, 1, 1)).days for d in trades[column]], np.int32)

    maturity, start = days("maturity"), days("accrual_start")
    maturity[1] = start[2] = _engine.MISSING_DATE
    side = np.array([_engine.Side.BUY, _engine.Side.BUY, _engine.Side.BUY, _engine.Side.INVALID,
                     _engine.Side.SELL], dtype=np.uint8)
    columns = dict(name=np.array([labels.index(n) for n in trades["name"]], dtype=np.int32), maturity=maturity,
                   accrual_start=start, coupon_bps=trades["coupon_bps"].to_numpy(float),
                   notional=trades["notional"].to_numpy(float), side=side)
    names = [_engine.BookName(n, market.credit(n)._native) for n in labels]
    given = _engine.BookTrades(**columns)
    # The book reads the caller's arrays in place.
    assert all(np.shares_memory(getattr(given, k), v) for k, v in columns.items())
    raw = _engine.value_book(market.rates._native, names, given, _engine.BookOptions(measures=["dirty"], threads=1))

    errors = raw.errors
    assert errors.row.tolist() == [1, 2, 3]
    said = [errors.messages[k] for k in errors.message]
    assert said == ["maturity is missing", "accrual_start is missing", _book._BAD_SIDE]
    assert errors.kind.tolist() == [_engine.ErrorKind.INVALID_ARGUMENT] * 3
    assert errors.measure.tolist() == [-1] * 3
    assert values["error"].iloc[[1, 2]].tolist() == said[:2]
    # The frame's bad side says which side it was, in place of the engine's words.
    assert values["error"].iloc[3] == "side: 'long' is neither 'buy' nor 'sell'"
    assert np.array_equal(bits(raw.values["dirty"][[0, 4]]), bits(values["dirty"].iloc[[0, 4]]))
    assert np.isnan(raw.values["dirty"][[1, 2, 3]]).all()

    columns["side"] = side[:4]
    with pytest.raises(nurv.InvalidArgumentError, match="trades: the columns differ in length"):
        _engine.BookTrades(**columns)


def test_a_name_that_cannot_be_built_fails_all_its_trades_and_only_them(market):
    trades = bm.trades(n=9, names=(bm.BROKEN[0], "AURELIA", "CASCADE"))
    values = nurv.value_book(trades, market).values
    on_broken = trades["name"] == bm.BROKEN[0]
    assert values.loc[on_broken, "dirty"].isna().all()
    assert values.loc[on_broken, "error"].str.startswith("credit curve of DEFUNCT").all()
    assert values.loc[~on_broken, "dirty"].notna().all()


@pytest.mark.parametrize("threads", [1, 4])
def test_a_failing_names_message_is_kept_once_and_reads_as_its_curves_error(tmp_path, threads):
    # A fresh market: the book builds DEFUNCT itself and keeps the failure.
    market = bm.market(tmp_path)
    trades = bm.trades(n=300, names=(bm.BROKEN[0], "AURELIA"))
    missing = trades.index[1::50]
    trades.loc[missing, "maturity"] = pd.NaT
    values = nurv.value_book(trades, market, threads=threads).values
    spreads, recovery = bm.BROKEN[1]
    with pytest.raises(nurv.CurveBuildError) as built:
        nurv.CreditCurve(market.rates, spreads, bm.QUOTE_DATES, effective_date=bm.EFFECTIVE,
                         recovery=recovery)
    on_broken = (trades["name"] == bm.BROKEN[0]).to_numpy()
    errors = values["error"]
    assert errors.dtype == object
    # One str for every row of a cause: the name's curve, or the same bad term.
    for rows, text in ((on_broken, f"credit curve of DEFUNCT: {built.value}"),
                       (errors.index.isin(missing) & ~on_broken, "maturity is missing")):
        held = list(errors[rows])  # held, so that no two can share an address in turn
        assert len(held) > 1
        assert all(e is held[0] for e in held)
        assert held[0] == text
    assert (errors[~on_broken & ~errors.index.isin(missing)] == "").all()


def test_empty_book(market):
    values = nurv.value_book(bm.trades().iloc[:0], market, measures=("dirty", "bucketed_dv01"))
    assert len(values[0]) == 0 and list(values[0].columns) == ["dirty", "error", "warning"]
    assert len(values[1]) == 0


def _drop(col):
    return lambda t: t.drop(columns=[col])


def _set(col, value):
    return lambda t: t.assign(**{col: value})


@pytest.mark.parametrize("change, kwargs, error, words", [
    (_drop("maturity"), {}, ValueError, "missing column 'maturity'"),
    (lambda t: t.drop(columns=["side", "notional"]), {}, ValueError, "'notional', 'side'"),
    (_set("name", "NOBODY"), {}, ValueError, "'NOBODY' not in the market"),
    (_set("name", 7), {}, TypeError, "column 'name' has dtype int64"),
    (_set("coupon_bps", "100"), {}, TypeError, "column 'coupon_bps'"),
    (_set("notional", True), {}, TypeError, "column 'notional' has dtype bool"),
    (_set("maturity", 20311220), {}, TypeError, "column 'maturity'"),
    (_set("maturity", "2031-02-30"), {}, ValueError, "'2031-02-30' is not an ISO date"),
    (_set("accrual_start", "2026-12-21x"), {}, ValueError, "column 'accrual_start'"),
    (_set("maturity", pd.Timestamp("2031-12-20 12:00")), {}, ValueError, "is not a whole day"),
    (_set("maturity", 3.5), {}, TypeError, "column 'maturity'"),
    (_set("side", 1), {}, TypeError, "column 'side'"),
    (None, {"measures": ("dirty", "vega")}, ValueError, "unknown measure 'vega'"),
    (None, {"measures": ()}, ValueError, "measures: none"),
    (None, {"threads": 0}, ValueError, "threads"),
    (None, {"threads": 2.0}, ValueError, "threads"),
    (None, {"progress": "yes"}, TypeError, "progress"),
])
def test_bad_input_raises_naming_it(market, change, kwargs, error, words):
    trades = bm.trades(n=4)
    if change is not None:
        trades = change(trades)
    with pytest.raises(error) as info:
        nurv.value_book(trades, market, **kwargs)
    assert words in str(info.value)
    if error is ValueError:
        assert isinstance(info.value, nurv.InvalidArgumentError)


def test_not_a_dataframe_or_not_a_market(market):
    with pytest.raises(TypeError, match="trades: expected a pandas DataFrame"):
        nurv.value_book(bm.trades().to_dict("list"), market)
    with pytest.raises(TypeError, match="market: expected nurv.Market, got dict"):
        nurv.value_book(bm.trades(), market.to_dict())


def test_the_gil_is_released_while_the_book_runs(market):
    def spins_during_a_book(copies):
        trades = pd.concat([bm.trades(n=200)] * copies, ignore_index=True)
        done = threading.Event()
        spins = 0

        def book():
            nurv.value_book(trades, market, measures=ALL, threads=1, progress=False)
            done.set()

        worker = threading.Thread(target=book)
        worker.start()
        while not done.is_set():
            spins += 1
        worker.join()
        return spins

    # Held for the whole batch, the GIL would leave this loop a handful of
    # turns however long the book; released, the turns grow with the book, so
    # the book grows until it is long enough on this machine.
    copies, spins = 5, 0
    while spins <= 10_000 and copies <= 5 * 4 ** 4:
        spins = spins_during_a_book(copies)
        copies *= 4
    assert spins > 10_000


def test_progress_bar_only_when_asked_or_on_a_terminal(market, capsys):
    trades = bm.trades(n=50)
    nurv.value_book(trades, market, progress=None)   # stderr is not a terminal here
    nurv.value_book(trades, market, progress=False)
    assert capsys.readouterr().err == ""
    nurv.value_book(trades, market, progress=True)
    err = capsys.readouterr().err
    assert "value_book" in err and "/50" in err


@pytest.mark.parametrize("n, threads", [(1, 1), (3, 1), (7, 3)])
def test_the_engine_tells_progress_its_last_count_even_on_a_book_too_small_to_poll(market, monkeypatch,
                                                                                  n, threads):
    # A small book ends before the first poll: the closing call alone brings the count.
    engine_book = nurv._engine.value_book
    told = []

    def spy(*args):
        # progress=False hands the engine None in the progress callback's place.
        args = list(args)
        args[next(i for i, a in enumerate(args) if a is None)] = told.append
        return engine_book(*args)

    monkeypatch.setattr(nurv._engine, "value_book", spy)
    nurv.value_book(bm.trades(n=n), market, measures=("dirty",), threads=threads, progress=False)
    assert told and told[-1] == n
    assert told == sorted(told) and all(0 <= k <= n for k in told)


def test_ctrl_c_stops_a_running_book(tmp_path):
    import signal
    import subprocess
    import sys
    import time

    bm.market_json(tmp_path / "market.json", broken=False)
    # The child takes Ctrl-C even when started from a shell that ignores it
    # (a background job inherits SIGINT ignored, and Python then keeps it so).
    code = f"""
import signal, sys, time
signal.signal(signal.SIGINT, signal.default_int_handler)
sys.path.insert(0, {str(bm.__file__.rsplit('/', 1)[0])!r})
import pandas as pd, nurv, book_market as bm
market = nurv.Market.from_json({str(tmp_path / "market.json")!r})
trades = pd.concat([bm.trades(n=500)] * 20, ignore_index=True)
print("started", flush=True)
start = time.monotonic()
try:
    # Books until interrupted, so that the signal finds one running however fast they are.
    while True:
        nurv.value_book(trades, market, measures=("dirty", "bucketed_cs01", "bucketed_dv01"), threads=1)
except KeyboardInterrupt:
    print(f"interrupted {{time.monotonic() - start:.2f}}", flush=True)
"""
    proc = subprocess.Popen([sys.executable, "-W", "ignore", "-c", code], stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "started"
    time.sleep(0.5)
    proc.send_signal(signal.SIGINT)
    try:
        out, _ = proc.communicate(timeout=60)
    finally:
        proc.kill()
    assert out.startswith("interrupted"), out


def test_curves_the_book_builds_equal_the_markets_own_and_stay_with_it(tmp_path):
    fresh = bm.market(tmp_path, broken=True)
    trades = bm.trades(n=12)
    with pytest.warns(nurv.RecoveryFallbackWarning, match="built with"):
        values = nurv.value_book(trades, fresh, measures=SCALAR, threads=4).values
    # Curves built by the market itself, one at a time, in another market.
    (tmp_path / "other").mkdir()
    other = bm.market(tmp_path / "other", broken=True)
    with pytest.warns(nurv.RecoveryFallbackWarning):
        for name in bm.NAMES:
            other.credit(name)
    for i, row in enumerate(trades.itertuples(index=False)):
        r = bm.cds_of(row).risk(other.rates, other.credit(row.name))
        for m in SCALAR:
            assert bits(values.iloc[i][m]) == bits(getattr(r, m)), (i, m)
    for name in bm.NAMES:
        assert fresh.credit(name).points == other.credit(name).points
    # Kept: the next book builds no base curve again, so it warns no more.
    with warnings.catch_warnings():
        warnings.simplefilter("error", nurv.RecoveryFallbackWarning)
        again = nurv.value_book(trades, fresh, measures=SCALAR, threads=4).values
    assert np.array_equal(bits(values[list(SCALAR)]), bits(again[list(SCALAR)]))


# A threshold no book reaches (about thirty years) shows no bar however slow
# the machine; one of zero is passed at the first report of progress, which
# comes at the latest when the book ends, however fast.
@pytest.mark.parametrize("copies, after, shown", [(1, 1e9, False), (40, 0.0, True)])
def test_on_a_terminal_the_bar_appears_once_the_book_has_run_a_while(tmp_path, copies, after,
                                                                      shown):
    import fcntl
    import os
    import pty
    import struct
    import subprocess
    import sys
    import termios

    bm.market_json(tmp_path / "market.json", broken=False)
    code = f"""
import sys, warnings
warnings.simplefilter("ignore")
sys.path.insert(0, {str(bm.__file__.rsplit('/', 1)[0])!r})
import pandas as pd, nurv, book_market as bm
market = nurv.Market.from_json({str(tmp_path / "market.json")!r})
trades = pd.concat([bm.trades(n=100)] * {copies}, ignore_index=True)
nurv._book._BAR_AFTER_SECONDS = {after}
nurv.value_book(trades, market, measures=("dirty", "bucketed_cs01", "bucketed_dv01"), threads=1)
"""
    leader, follower = pty.openpty()
    # A terminal of 80 columns (a fresh pty has none, and tqdm then draws nothing).
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    proc = subprocess.Popen([sys.executable, "-c", code], stderr=follower, stdout=subprocess.DEVNULL)
    os.close(follower)
    seen = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the child closed the terminal
            break
        if not chunk:
            break
        seen += chunk
    os.close(leader)
    assert proc.wait(timeout=120) == 0, seen
    assert (b"value_book" in seen) == shown, seen


def test_books_on_one_market_from_many_threads_agree(tmp_path):
    from concurrent.futures import ThreadPoolExecutor

    shared = bm.market(tmp_path, broken=False)
    trades = bm.trades(n=60)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
        # Each book finds the market cold and builds the curves; all hand them back.
        with ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda t: nurv.value_book(trades, shared, measures=SCALAR, threads=t).values,
                                    [1, 2, 3, 4]))
        alone = nurv.value_book(trades, bm.market(tmp_path, broken=False), measures=SCALAR).values
    for r in results:
        assert np.array_equal(bits(r[list(SCALAR)]), bits(alone[list(SCALAR)]))
    # One curve kept per name, whichever book built it first.
    curves = [shared.credit(name) for name in bm.NAMES]
    assert all(shared.credit(name) is c for name, c in zip(bm.NAMES, curves))


@pytest.mark.parametrize("dtypes", [
    {"name": "category", "side": "category"},
    {"name": object, "side": object},
    {"name": pd.StringDtype("python"), "side": pd.StringDtype("python")},
    {"coupon_bps": "int64", "notional": "Float64"},
    {"maturity": "datetime64[ns]", "accrual_start": "datetime64[ms]"},
])
def test_columns_of_other_dtypes_that_mean_the_same_give_the_same_book(market, dtypes):
    trades = bm.trades(n=12)
    measures = list(nurv.DEFAULT_BOOK_MEASURES)
    a = nurv.value_book(trades, market).values
    b = nurv.value_book(trades.astype(dtypes), market).values
    assert np.array_equal(bits(a[measures]), bits(b[measures]))


@pytest.mark.parametrize("text, ok", [
    ("2026-12-21", True), ("1601-01-01", True), ("1600-12-31", True), ("9999-12-31", True),
    ("0000-01-01", True), ("0000-02-29", True), ("2000-02-29", True), ("2024-02-29", True),
    ("1900-02-29", False), ("2023-02-29", False), ("2026-04-31", False), ("2026-00-10", False),
    ("2026-13-01", False), ("2026-01-00", False), ("2026-1-01", False), (" 2026-01-01", False),
    ("2026-01-01 ", False), ("2026/01/01", False), ("2026-01-01T00", False), ("", False),
    ("٢٠٢٦-٠١-٠١", False), ("２０２６-０１-０１", False),
])
def test_iso_dates_read_as_numpy_reads_them(text, ok):
    """The book's own reader of ISO strings: the day numbers numpy's calendar gives, and the
    same refusals as a strict YYYY-MM-DD pattern of ASCII digits."""
    from nurv import _engine
    from nurv._dates import _UNIX
    days, bad = _engine.iso_days([text])
    assert (bad == -1) == ok
    if ok:
        assert int(days[0]) == int(np.datetime64(text, "D").astype(np.int64)) + _UNIX


def test_iso_dates_over_every_year_equal_numpys_day_numbers():
    from nurv import _engine
    from nurv._dates import _UNIX
    rng = np.random.default_rng(3)
    stamps = np.arange(np.datetime64("0000-01-01"), np.datetime64("10000-01-01"),
                       dtype="datetime64[D]")
    picked = np.concatenate([stamps[rng.integers(0, len(stamps), 20000)], stamps[:400], stamps[-400:]])
    texts = [str(d) for d in picked]
    days, bad = _engine.iso_days(texts)
    assert bad == -1
    assert np.array_equal(days, picked.astype(np.int64) + _UNIX)
    # The first text that is no date is the one named.
    _, bad = _engine.iso_days(texts[:5] + ["2026-02-30"] + texts[5:7] + ["x"])
    assert bad == 5


@pytest.mark.parametrize("ids", [
    pd.Series(["T0", "T1", "T2", "T3", "T4", "T5"]),
    pd.Series(["T0", None, "T2", "T3", "T4", "T5"], dtype=object),
    pd.Series(["T0", "T1", "T2", "T3", "T4", "T5"], dtype="string"),
    pd.Series([10, 11, 12, 13, 14, 15]),
], ids=["str", "object with a missing id", "string[python]", "int"])
def test_bucket_rows_carry_their_trades_id_as_pandas_reads_it(market, ids):
    trades = bm.trades(n=6).assign(trade_id=ids.to_numpy() if ids.dtype == object else ids)
    _, buckets = nurv.value_book(trades, market, measures=("bucketed_dv01", "bucketed_cs01"))
    rows = trades.index.get_indexer(buckets.index)
    expected = pd.Series(trades["trade_id"].to_numpy()[rows])  # the dtype pandas infers from the ids
    assert buckets["trade_id"].dtype == expected.dtype
    assert buckets["trade_id"].reset_index(drop=True).equals(expected)
    assert list(buckets["measure"].unique()) == ["bucketed_dv01", "bucketed_cs01"]
