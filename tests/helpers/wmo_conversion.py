"""The embedded WMO tables converted as the build converts them."""

import atexit
import functools
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
RELEASE = REPO / "tables" / "wmo-bufr4"
CONVERTER = REPO / "tools" / "wmo_tables.py"
MASTER = Path("bufr", "tables", "0", "wmo", "45")


def convert(out: Path, release: Path = RELEASE, version: int = 45) -> Path:
    """Runs the converter as the build does; returns the master table directory it wrote."""
    if not release.is_dir():
        pytest.skip(f"no WMO CSV release at {release}")
    run = [sys.executable, str(CONVERTER), str(release), str(out), "--version", str(version)]
    result = subprocess.run(run, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return out / MASTER.parent / str(version)


@functools.cache
def v45_root() -> Path:
    """A definitions tree holding WMO's version 45 converted from the repository's release, made
    once per test process: tables that are a plain directory, for tests that need one."""
    out = Path(tempfile.mkdtemp(prefix="mervane-v45-"))
    atexit.register(shutil.rmtree, out, True)
    run = [sys.executable, str(CONVERTER), str(RELEASE), str(out)]
    subprocess.run(run, check=True, capture_output=True)
    return out
