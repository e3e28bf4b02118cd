"""Book: after every kind of update its result is what value_book gives on a
market built afresh from the new inputs, bit for bit; bad updates raise and
change nothing; readers see whole results while a writer updates."""
import copy
import datetime as dt
import threading
import warnings

import numpy as np
import pandas as pd
import pytest

import nurv
import book_market as bm
from book_market import assert_same

ALL = ("dirty", "clean", "accrued", "cs01", "dv01", "rec01", "jtd", "theta", "bucketed_cs01",
       "bucketed_dv01")


@pytest.fixture
def inputs():
    names = dict(bm.NAMES)
    names[bm.BROKEN[0]] = bm.BROKEN[1]
    return {
        "value_date": bm.VALUE_DATE.isoformat(),
        "rate_curve": {"rates": list(bm.RATES), "maturities": list(bm.RATE_DATES), "deposits": 6},
        "credit_curves": {name: {"effective_date": bm.EFFECTIVE, "spreads": list(spreads),
                                 "maturities": list(bm.QUOTE_DATES), "recovery": recovery}
                          for name, (spreads, recovery) in names.items()},
    }


@pytest.fixture
def trades():
    t = bm.trades(n=60, names=tuple(bm.NAMES) + (bm.BROKEN[0],))
    t.loc[7, "coupon_bps"] = 1e9  # a unit mistake, refused in its row
    t.loc[11, "side"] = "hold"
    return t


def fresh(trades, inputs, measures=ALL):
    """value_book on a market that has built nothing yet."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
        return nurv.value_book(trades, nurv.Market.from_dict(copy.deepcopy(inputs)), measures=measures,
                               threads=2, progress=False)


def quotes(inputs, name):
    return inputs["credit_curves"][name]


# Each step changes the book and the inputs alike; applied in turn.
def step_spreads(book, inputs):
    new = [s * 1.3 for s in quotes(inputs, "BOREALIS HY")["spreads"]]
    quotes(inputs, "BOREALIS HY")["spreads"] = new
    return book.update(credit={"BOREALIS HY": new})


def step_recovery(book, inputs):
    quotes(inputs, "AURELIA")["recovery"] = 0.3
    return book.update(recovery={"AURELIA": 0.3})


def step_mend_a_broken_name(book, inputs):
    new = [s * 2 for s in bm.BASE_SPREADS]
    quotes(inputs, "DEFUNCT")["spreads"] = new
    return book.update(credit={"DEFUNCT": np.array(new)})


def step_break_a_name(book, inputs):
    new = [0.9] + [0.001] * 7
    quotes(inputs, "AURELIA")["spreads"] = new
    return book.update(credit={"AURELIA": new})


def step_a_built_curve_and_a_recovery(book, inputs):
    curve = nurv.CreditCurve(book.market.rates, [s * 3 for s in bm.BASE_SPREADS], bm.QUOTE_DATES,
                             effective_date=bm.EFFECTIVE, recovery=0.35)
    quotes(inputs, "AURELIA").update(spreads=[s * 3 for s in bm.BASE_SPREADS], recovery=0.35)
    quotes(inputs, "CASCADE")["recovery"] = 0.2
    return book.update(credit={"AURELIA": curve}, recovery={"CASCADE": 0.2})


def step_rates(book, inputs):
    new = [r + 0.001 for r in inputs["rate_curve"]["rates"]]
    inputs["rate_curve"]["rates"] = new
    return book.update(rates=new)


def step_a_rate_curve(book, inputs):
    new = [r * 0.9 for r in inputs["rate_curve"]["rates"]]
    inputs["rate_curve"]["rates"] = new
    return book.update(rates=nurv.RateCurve(bm.VALUE_DATE, new, bm.RATE_DATES))


def step_value_date(book, inputs):
    inputs["value_date"] = "2026-12-28"
    return book.update(value_date=dt.date(2026, 12, 28))


def step_one_name_after_the_move(book, inputs):
    quotes(inputs, "CASCADE")["spreads"] = [s * 8 for s in bm.BASE_SPREADS]
    return book.update(credit={"CASCADE": [s * 8 for s in bm.BASE_SPREADS]})


STEPS = [step_spreads, step_recovery, step_mend_a_broken_name, step_break_a_name,
         step_a_built_curve_and_a_recovery, step_rates, step_a_rate_curve, step_value_date,
         step_one_name_after_the_move]


@pytest.mark.parametrize("measures", [ALL, nurv.DEFAULT_BOOK_MEASURES, nurv.BOOK_MEASURES])
def test_every_update_gives_what_a_fresh_value_book_gives(trades, inputs, measures):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
        book = nurv.Book(trades, nurv.Market.from_dict(copy.deepcopy(inputs)), measures=measures,
                         threads=3)
        assert_same(book.values(), fresh(trades, inputs, measures))
        for step in STEPS:
            result = step(book, inputs)
            want = fresh(trades, inputs, measures)
            assert_same(result, want)
            assert_same(book.values(), want)
            # The book's market is the new one, and holds the curves it built.
            assert_same(nurv.value_book(trades, book.market, measures=measures, threads=1), want)
    values = result[0] if isinstance(result, tuple) else result
    assert values.loc[7, "error"].startswith("coupon_bps")
    assert book.market.value_date == dt.date(2026, 12, 28)


def test_update_raises_naming_the_argument_and_changes_nothing(trades, inputs):
    with pytest.warns(nurv.RecoveryFallbackWarning, match="CASCADE"):
        book = nurv.Book(trades, nurv.Market.from_dict(copy.deepcopy(inputs)), measures="dirty")
    before = book.values()
    other = nurv.RateCurve(bm.VALUE_DATE, [r * 2 for r in bm.RATES], bm.RATE_DATES)
    elsewhere = nurv.CreditCurve(other, bm.BASE_SPREADS, bm.QUOTE_DATES, effective_date=bm.EFFECTIVE)
    cases = [
        (dict(credit={"NOBODY": bm.BASE_SPREADS}), "credit: 'NOBODY' is not a name of the market"),
        (dict(credit={"AURELIA": bm.BASE_SPREADS[:3]}), "credit['AURELIA']: 3 numbers given for 8"),
        (dict(credit={"AURELIA": ["x"] * 8}), "credit['AURELIA'][0]: 'x' is not a number"),
        (dict(credit={"AURELIA": "0.01"}), "credit['AURELIA']: expected a sequence"),
        (dict(credit={"AURELIA": elsewhere}), "another rate curve"),
        (dict(recovery={"AURELIA": float("nan")}), "recovery['AURELIA']: nan is not a finite"),
        (dict(recovery={"NOBODY": 0.4}), "recovery: 'NOBODY'"),
        (dict(rates=[0.01] * 3), "rates: 3 numbers given for 15"),
        (dict(rates=other, value_date="2027-01-05"), "rates: its value date 2026-12-21"),
        (dict(value_date="2026-13-01"), "value_date"),
    ]
    for kwargs, says in cases:
        with pytest.raises(nurv.InvalidArgumentError) as e:
            book.update(**kwargs)
        assert says in str(e.value), (kwargs, str(e.value))
        assert_same(book.values(), before)
    with pytest.raises(TypeError, match="credit: expected a mapping"):
        book.update(credit=[("AURELIA", bm.BASE_SPREADS)])


def test_readers_see_whole_results_while_a_writer_updates(trades, inputs):
    low, high = copy.deepcopy(inputs), copy.deepcopy(inputs)
    quotes(high, "AURELIA")["spreads"] = [s * 2 for s in bm.BASE_SPREADS]
    states = [fresh(trades, low, "cs01"), fresh(trades, high, "cs01")]
    with pytest.warns(nurv.RecoveryFallbackWarning, match="CASCADE"):
        book = nurv.Book(trades, nurv.Market.from_dict(copy.deepcopy(low)), measures="cs01", threads=2)
    done = threading.Event()
    seen, torn = [0, 0], []

    def read():
        while not done.is_set():
            got = book.values()["cs01"].to_numpy().view(np.int64)
            for k, s in enumerate(states):
                if np.array_equal(got, s["cs01"].to_numpy().view(np.int64)):
                    seen[k] += 1
                    break
            else:
                torn.append(got)

    readers = [threading.Thread(target=read) for _ in range(3)]
    for r in readers:
        r.start()
    try:
        for k in range(10):
            book.update(credit={"AURELIA": quotes(high if k % 2 == 0 else low, "AURELIA")["spreads"]})
    finally:
        done.set()
        for r in readers:
            r.join()
    assert not torn
    assert sum(seen) > 0
    assert_same(book.values(), states[0])


@pytest.mark.parametrize("precision", ["exact", "fast"])
def test_conventions_of_the_market_and_of_one_name_survive_updates(trades, inputs, precision):
    inputs["conventions"] = "all-in-one"
    quotes(inputs, "BOREALIS HY")["conventions"] = {"step_in_lag": "2D", "coupon_frequency": "6M"}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
        book = nurv.Book(trades, nurv.Market.from_dict(copy.deepcopy(inputs)), measures=("dirty", "cs01"),
                         precision=precision)

        def want():
            return nurv.value_book(trades, nurv.Market.from_dict(copy.deepcopy(inputs)),
                                   measures=("dirty", "cs01"), precision=precision)

        assert_same(book.values(), want())
        for name in ("BOREALIS HY", "AURELIA"):
            new = [s * 1.2 for s in quotes(inputs, name)["spreads"]]
            quotes(inputs, name)["spreads"] = new
            assert_same(book.update(credit={name: new}), want())
        new = [r - 0.001 for r in inputs["rate_curve"]["rates"]]
        inputs["rate_curve"]["rates"] = new
        assert_same(book.update(rates=new), want())


def test_a_market_of_built_curves_updates_as_one_of_quotes(trades, inputs):
    """A market made from curves has no file of its own: the book moves it
    by the curves' quotes, and a fresh book on those quotes agrees."""
    del inputs["credit_curves"]["DEFUNCT"]
    t = trades[trades["name"] != "DEFUNCT"]
    rates = nurv.RateCurve(bm.VALUE_DATE, bm.RATES, bm.RATE_DATES)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", nurv.RecoveryFallbackWarning)
        curves = {name: nurv.CreditCurve(rates, q["spreads"], q["maturities"], effective_date=q["effective_date"],
                                         recovery=q["recovery"])
                  for name, q in inputs["credit_curves"].items()}
        book = nurv.Book(t, nurv.Market(bm.VALUE_DATE, rates, curves), measures=("dirty", "cs01", "dv01"))
        assert_same(book.values(), fresh(t, inputs, ("dirty", "cs01", "dv01")))
        new = [s * 0.8 for s in quotes(inputs, "CASCADE")["spreads"]]
        quotes(inputs, "CASCADE")["spreads"] = new
        assert_same(book.update(credit={"CASCADE": new}), fresh(t, inputs, ("dirty", "cs01", "dv01")))
        inputs["value_date"] = "2026-12-22"
        assert_same(book.update(value_date="2026-12-22"), fresh(t, inputs, ("dirty", "cs01", "dv01")))
