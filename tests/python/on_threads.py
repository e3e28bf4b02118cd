"""The check that many Python threads at once give what one thread gives."""
from concurrent.futures import ThreadPoolExecutor


def assert_threads_agree(run, items, *, expected=None, workers=8, rounds=1):
    """Calls run(item) for every item from `workers` threads at once, `rounds`
    times over, and asserts each result equals the serial one: ``expected``
    (one per item) where given, else run(item) called on this thread first."""
    items = list(items)
    expected = [run(item) for item in items] if expected is None else list(expected)
    with ThreadPoolExecutor(max_workers=workers) as pool:
        for _ in range(rounds):
            for item, want, got in zip(items, expected, pool.map(run, items)):
                assert got == want, item
