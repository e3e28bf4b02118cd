"""The examples type-check against the package's stubs (mypy, default mode)."""
import os
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import nurv

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def test_the_examples_type_check(tmp_path):
    pytest.importorskip("mypy")
    package = Path(nurv.__file__).resolve().parent
    if not (package / "_engine.pyi").exists():
        pytest.skip("no generated stubs beside the extension (a sanitized build makes none)")
    assert (package / "py.typed").exists() and (package / "__init__.pyi").exists()
    env = dict(os.environ)
    installed = {Path(sysconfig.get_paths()[k]).resolve() for k in ("purelib", "platlib")}
    if package.parent not in installed:  # a build tree on PYTHONPATH: mypy reads MYPYPATH
        env["MYPYPATH"] = str(package.parent)
    proc = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path), str(EXAMPLES)],
                          capture_output=True, text=True, env=env, timeout=600)
    assert proc.returncode == 0, proc.stdout + proc.stderr
