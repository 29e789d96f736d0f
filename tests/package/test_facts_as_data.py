"""The package branches on what the core reports as data (an error's kind and descriptor, an
element's kind), never on the wording of an error or a unit: renaming a text in the core then
cannot silently change a decision here."""

from __future__ import annotations

import re
import subprocess
import sys
import types
from pathlib import Path

import mervane
import pytest

PACKAGE = Path(mervane.__file__).parent

# Comparing or searching a unit, or an error's text.
DECISIONS_ON_TEXT = [
    re.compile(r"\bunit\b[^\n]*(==|!=|\bin\b|\.lower\(|\.startswith\(|\.endswith\()"),
    re.compile(
        r"[\"'][^\"']*(CODE TABLE|FLAG TABLE|CCITT IA5|code table|flag table)[^\"']*[\"']\s*(==|!=|\bin\b)"
    ),
    re.compile(
        r"str\((error|exc|exception|e)\)\s*(\.replace\(|\.startswith\(|\.endswith\(|\.find\(|\bin\b|==)"
    ),
    re.compile(r"\.(search|match|fullmatch)\(\s*str\("),
    re.compile(r"(was not found in Table|not enough bits|parse error)[^\n]*(\bin\b|==|search)"),
    re.compile(r"re\.compile\([^)]*(not found|Table|error|bits)"),
]


# Presentation, not meaning: the text dump leaves out units that say nothing after a number.
ALLOWED = {"unit in _PLAIN_UNITS"}


@pytest.mark.parametrize("path", sorted(PACKAGE.glob("*.py")), ids=lambda p: p.name)
def test_no_decision_reads_a_text(path):
    hits = [
        f"{path.name}:{number}: {line.strip()}"
        for number, line in enumerate(path.read_text().splitlines(), 1)
        if any(pattern.search(line) for pattern in DECISIONS_ON_TEXT)
        and not any(allowed in line for allowed in ALLOWED)
    ]
    assert hits == []


def test_core_errors_carry_their_kind_and_descriptor():
    with pytest.raises(mervane._native.Error) as exc:
        mervane._native.parse(b"BUFR")
    assert (exc.value.kind, exc.value.descriptor) == ("too_short", None)
    assert isinstance(exc.value, ValueError)
    assert issubclass(mervane.TableError, mervane._native.Error)


def test_the_package_namespace_holds_only_its_own_names():
    # Submodules (mervane.dask) appear once imported; names imported for its own use must not.
    public = {
        name
        for name in dir(mervane)
        if not name.startswith("_") and not isinstance(getattr(mervane, name), types.ModuleType)
    }
    assert public == set(mervane.__all__) - {"__version__"}


@pytest.mark.parametrize("missing, named", [("pyarrow", "pyarrow"), ("dask", "Dask")])
def test_dask_names_the_package_that_is_missing(missing, named):
    if missing != "dask":
        # Dask itself is named first where it is absent too (musllinux wheels' tests).
        pytest.importorskip("dask")
    script = f"import sys; sys.modules[{missing!r}] = None; import mervane.dask"
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.stderr.splitlines()[-1] == (
        f'ImportError: mervane.dask needs {named}: pip install "mervane[dask]"'
    )
