"""The example notebooks run from top to bottom on a fresh kernel and show what
they promise: the engine's objects as tables and their plots as pictures."""
import os
import sys
from pathlib import Path

import pytest

nbformat = pytest.importorskip("nbformat")
nbclient = pytest.importorskip("nbclient")
pytest.importorskip("ipykernel")
pytest.importorskip("matplotlib")

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
NOTEBOOKS = sorted(EXAMPLES.glob("*.ipynb"))

# A kernel is another interpreter: under the sanitized run's preloaded
# runtime it would start slowly and prove nothing the plain run does not.
pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="the notebooks run in the plain pytest run")


@pytest.fixture(scope="module")
def kernel(tmp_path_factory):
    """A kernel (its kernel.json) of this interpreter, where the package under
    test is, so that no kernel installed elsewhere runs the notebooks."""
    import json
    folder = tmp_path_factory.mktemp("jupyter")
    kernel_dir = folder / "kernels" / "nurv-test"
    kernel_dir.mkdir(parents=True)
    (kernel_dir / "kernel.json").write_text(json.dumps({
        "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
        "display_name": "nurv tests", "language": "python"}))
    saved = os.environ.get("JUPYTER_PATH")
    os.environ["JUPYTER_PATH"] = str(folder)
    yield "nurv-test"
    if saved is None:
        del os.environ["JUPYTER_PATH"]
    else:
        os.environ["JUPYTER_PATH"] = saved


def executed(path, kernel):
    nb = nbformat.read(path, as_version=4)
    client = nbclient.NotebookClient(nb, timeout=300, kernel_name=kernel,
                                     resources={"metadata": {"path": str(EXAMPLES)}})
    client.execute()
    return nb


def outputs(nb, kind):
    return [out for cell in nb.cells if cell.cell_type == "code" for out in cell.outputs
            if kind in out.get("data", {})]


def test_there_are_the_main_workflows():
    assert {p.stem for p in NOTEBOOKS} >= {"single_name", "book", "index"}


@pytest.mark.parametrize("path", NOTEBOOKS, ids=[p.stem for p in NOTEBOOKS])
def test_notebook_runs_and_shows_tables_and_plots(path, kernel):
    nb = executed(path, kernel)
    errors = [out for cell in nb.cells for out in cell.get("outputs", ()) if out.output_type == "error"]
    assert errors == []
    # Every engine object a cell ends on shows as a table, never as its repr alone.
    assert outputs(nb, "text/html"), "no table shown"
    assert all("<table" in out["data"]["text/html"] for out in outputs(nb, "text/html"))
    if "plot" in "".join(cell.source for cell in nb.cells):
        assert outputs(nb, "image/png"), "no plot shown"
