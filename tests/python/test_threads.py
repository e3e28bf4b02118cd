"""The risk runs called from many Python threads at once.

Each run gives, bit for bit, what a serial call gives (the elapsed-time entry
aside), and a run lets other Python threads go on while it computes.
"""
import math
import struct
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import nurv
from on_threads import assert_threads_agree
from risk_market import EXCLUDE_PARAMS, INDEX_PARAMS, SINGLE_NAME_PARAMS, index_kwargs, single_name_kwargs


def positional(params, kwargs):
    return [kwargs[p] for p in params]


def bits(x):
    return struct.pack("<d", x)


def without_clock(result, clock):
    """The result as bit patterns, the elapsed-time entry (row, column) left out."""
    row, col = clock
    return tuple(tuple(b"" if (r, c) == (row, col) else bits(x) for c, x in enumerate(values))
                 for r, values in enumerate(result))


def index_call(names):
    base = index_kwargs()
    spreads = base["constituent_spreads"]
    recoveries = base["recovery_rates"]
    kw = dict(base,
              constituent_spreads=[[s * (1 + 0.004 * i) for s in spreads[i % len(spreads)]]
                                   for i in range(names)],
              recovery_rates=[recoveries[i % len(recoveries)] for i in range(names)])
    return nurv.cds_index_all_in_one, positional(INDEX_PARAMS, kw), (1, 3)


def single_call(**overrides):
    kw = single_name_kwargs(**overrides)
    return nurv.cds_all_in_one, positional(SINGLE_NAME_PARAMS, kw), (0, 5)


def exclude_call(**overrides):
    kw = single_name_kwargs(**overrides)
    del kw["swap_dates"]
    return nurv.cds_all_in_one_exclude_ir_tenor_dates, positional(EXCLUDE_PARAMS, kw), (0, 5)


CALLS = {
    "standard": single_call(),
    "exclude": exclude_call(),
    "index": index_call(125),
    "bad date": single_call(maturity_date="31/02/2031"),
    "bad spreads": single_call(spread_rates=[0.0031, 0.0040, -0.02, 0.0065, 0.0078, 0.0090, 0.0108,
                                             0.0122]),
}


def test_concurrent_calls_match_serial_calls_bit_for_bit():
    serial = {name: without_clock(f(*args), clock) for name, (f, args, clock) in CALLS.items()}
    assert math.isnan(nurv.cds_all_in_one(*CALLS["bad date"][1])[0][0])

    def run(name):
        f, args, clock = CALLS[name]
        return without_clock(f(*args), clock)

    order = [name for _ in range(4) for name in CALLS]
    assert_threads_agree(run, order, expected=[serial[name] for name in order])


def test_short_list_still_raises_value_error_from_a_thread():
    f, args, _ = single_call()
    args[9] = args[9][:14]  # swap_rates
    with ThreadPoolExecutor(max_workers=2) as pool:
        future = pool.submit(f, *args)
        with pytest.raises(ValueError, match="swap_rates"):
            future.result()


@pytest.mark.parametrize("name", ["standard", "exclude", "index"])
def test_a_run_lets_other_threads_go_on(name):
    """While a run computes, another Python thread gets the interpreter.

    With a switch interval far longer than the run, a thread that keeps the
    interpreter lock is never interrupted: the waiting thread can then only
    run once the run has returned.  Released, it runs while the run computes.
    """
    # Long enough runs that the waiting thread's wake-up takes a fraction of them.
    many_shifts = [float(s) for s in range(-50, 150, 5)]
    f, args, _ = {"standard": single_call(scenario_shifts=many_shifts),
                  "exclude": exclude_call(scenario_shifts=many_shifts),
                  "index": index_call(250)}[name]

    def ran_while_computing(repeats):
        started, done = threading.Event(), threading.Event()

        def worker():
            started.set()
            for _ in range(repeats):
                f(*args)
            done.set()

        thread = threading.Thread(target=worker)
        thread.start()
        started.wait()
        ran_meanwhile = not done.is_set()
        thread.join()
        return ran_meanwhile

    saved = sys.getswitchinterval()
    sys.setswitchinterval(30.0)
    try:
        # A thread that keeps the lock leaves nothing to run meanwhile however
        # many runs it makes; one that releases it does once its runs outlast
        # the waiting thread's wake-up, so they grow until they do here.
        repeats, ran_meanwhile = 1, False
        while not ran_meanwhile and repeats <= 64:
            ran_meanwhile = ran_while_computing(repeats)
            repeats *= 4
    finally:
        sys.setswitchinterval(saved)
    assert ran_meanwhile
