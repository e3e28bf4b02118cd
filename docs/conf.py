"""Sphinx configuration: the reference is built from the installed package's
docstrings and stubs, the tutorials' examples run (``-b doctest``) and their
plots are drawn at build time."""
import ast
import doctest
import os
import re
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")

import nurv  # noqa: E402
from sphinx.errors import PycodeError  # noqa: E402
from sphinx.ext import napoleon  # noqa: E402
from sphinx.pycode import ModuleAnalyzer  # noqa: E402
from sphinx.util.docstrings import prepare_docstring  # noqa: E402

ROOT = Path(__file__).resolve().parents[1]

# napoleon reads the first colon of an attribute's or property's docstring as
# "type: description"; ours are prose, their types are the annotations.
# Patched before the extension loads, so that its setup connects this one.
_napoleon_process = napoleon._process_docstring


def _napoleon_except_attributes(app, what, name, obj, options, lines):
    if what not in ("attribute", "property", "data"):
        _napoleon_process(app, what, name, obj, options, lines)


napoleon._process_docstring = _napoleon_except_attributes

project = "nurv"
author = "the nurv developers"
copyright = "the nurv developers"
release = version = nurv.__version__

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.autosummary",
    "sphinx.ext.napoleon",
    "sphinx.ext.doctest",
    "matplotlib.sphinxext.plot_directive",
]
templates_path = ["_templates"]
exclude_patterns = ["_build"]

# furo: a clean, fast theme with search, a light and a dark mode and a
# sidebar that shows the whole reference; it needs no configuration.
html_theme = "furo"
html_title = f"nurv {release}"
html_static_path = []

autosummary_generate = True
autodoc_default_options = {"members": True, "member-order": "bysource"}
autodoc_typehints = "signature"
autodoc_preserve_defaults = False
# The proxy's docstrings open with a signature over several lines, which
# autodoc cannot read; the stubs' signatures stand in for them (below).
autodoc_docstring_signature = False
napoleon_numpy_docstring = True
napoleon_google_docstring = False

# The examples read the repository's market file, as the README's do.
doctest_global_setup = f"import os; os.chdir({str(ROOT)!r})"
doctest_default_flags = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE | doctest.DONT_ACCEPT_TRUE_FOR_1
plot_working_directory = str(ROOT)
plot_include_source = True
plot_html_show_source_link = False
plot_html_show_formats = False
plot_formats = [("png", 110)]
plot_rcparams = {"figure.autolayout": False}


def _stub_signatures():
    """Signatures of the proxy's functions as the stubs declare them: the
    compiled functions carry none of their own."""
    stub = Path(nurv.__file__).with_name("__init__.pyi")
    out = {}
    for node in ast.parse(stub.read_text()).body:
        if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            returns = ast.unparse(node.returns) if node.returns is not None else None
            out[f"nurv.{node.name}"] = (f"({ast.unparse(node.args)})", returns)
    return out


_STUBS = _stub_signatures()


_AUTOFUNCTION = re.compile(r"^\.\. autofunction:: (\w+)$", re.M)


def _signatures_from_stubs(app, docname, source):
    """``.. autofunction:: name`` of a proxy function gets its signature
    written out, as autodoc takes one given in the directive."""
    def signed(match):
        stub = _STUBS.get(f"nurv.{match.group(1)}")
        if stub is None:
            return match.group(0)
        args, returns = stub
        return f"{match.group(0)}{args}" + (f" -> {returns}" if returns else "")
    source[0] = _AUTOFUNCTION.sub(signed, source[0])


def _docstring(app, what, name, obj, options, lines):
    """Drops the proxy docstring's own signature, shown from the stubs instead."""
    if name not in _STUBS:
        return
    while lines and not lines[0].strip():
        del lines[0]
    if lines and lines[0].startswith(name.rpartition(".")[2] + "("):
        while lines and lines[0].strip():
            del lines[0]


def _data_doc(app, what, name, obj, options, lines):
    """A constant re-exported by the package shows the ``#:`` comment of the
    module that defines it, not the docstring of its type (a dict's)."""
    if what != "data":
        return
    # autodoc hands over the type's docstring, or its first paragraph.
    if type(obj).__doc__ and lines and lines[0] == prepare_docstring(type(obj).__doc__)[0]:
        lines[:] = []
    if lines:
        return
    short = name.rpartition(".")[2]
    for modname, module in sorted(sys.modules.items()):
        if modname.startswith("nurv.") and getattr(module, short, None) is obj:
            try:
                found = ModuleAnalyzer.for_module(modname).find_attr_docs().get(("", short))
            except PycodeError:
                continue
            if found:
                lines[:] = list(found)
                return


def setup(app):
    # Before napoleon, which would read a type's docstring as its own.
    app.connect("autodoc-process-docstring", _data_doc, priority=400)
    app.connect("source-read", _signatures_from_stubs)
    app.connect("autodoc-process-docstring", _docstring)
    os.environ.setdefault("ZELCDS_LOG_FILE", os.devnull)
