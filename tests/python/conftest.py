"""Shared helpers for the module tests.

The module writes to the process's native stdout, which capsys cannot see, so
tests that check printed lines run a short script in a fresh interpreter.
"""
import subprocess
import sys
import textwrap

import pytest


def run_python(code, timeout=120):
    """Run code in a fresh interpreter; return the CompletedProcess (text mode)."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, timeout=timeout,
    )


@pytest.fixture
def nurv_output():
    """Run code in a fresh interpreter that imported nurv; return its stdout.

    Fails the test when the interpreter exits non-zero (including on a crash)."""
    def run(code):
        proc = run_python("import nurv\n" + textwrap.dedent(code))
        assert proc.returncode == 0, f"exit {proc.returncode}\n{proc.stdout}\n{proc.stderr}"
        return proc.stdout
    return run
