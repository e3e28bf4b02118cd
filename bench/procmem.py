"""Resident memory of this process, for the benchmarks' child processes.

    import procmem
    procmem.settle()            # hand freed heap back, so new use shows as new pages
    base = procmem.resident()
    procmem.reset_peak()
    ...                         # the work measured
    added = procmem.peak() - base
"""
from __future__ import annotations

import ctypes
import gc


def _status(key: str) -> int:
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) * 1024
    raise KeyError(key)


def resident() -> int:
    """Bytes resident now."""
    return _status("VmRSS:")


def peak() -> int:
    """The most bytes resident since the process started or reset_peak."""
    return _status("VmHWM:")


def reset_peak() -> None:
    """Starts the peak afresh from what is resident now."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def settle() -> None:
    """Collects garbage and hands the freed heap back to the system, so that
    what is allocated next shows as new resident memory rather than reusing
    pages left behind."""
    gc.collect()
    ctypes.CDLL("libc.so.6").malloc_trim(0)
