"""Sphinx configuration: the API reference from the package's docstrings, and recipes whose
examples run as doctests (python -m sphinx -W -b doctest docs docs/_build/doctest)."""

import importlib.metadata
from pathlib import Path

project = "mervane"
author = "the mervane developers"
release = importlib.metadata.version("mervane")
version = release

extensions = ["sphinx.ext.autodoc", "sphinx.ext.doctest"]
exclude_patterns = ["_build"]
html_theme = "alabaster"

# The docstrings write `name` for code.
default_role = "code"
autodoc_member_order = "bysource"
autodoc_typehints = "signature"
autodoc_default_options = {"members": True, "show-inheritance": False}
# Type names the annotations use that the reference does not document.
nitpicky = False
suppress_warnings = ["ref.python"]

_ROOT = Path(__file__).resolve().parents[1]
doctest_global_setup = f"""
import warnings
from pathlib import Path
import mervane
SAMPLE = Path({str(_ROOT / "examples" / "sample.bufr")!r})
CORPUS = Path({str(_ROOT.parent / "shared" / "corpus")!r})
warnings.simplefilter("ignore")
"""
