"""Descriptor redirection: what the C++ core prints to the process's stdout
goes to stderr, so that a command's stdout carries only its own output."""
import contextlib
import os
import sys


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
