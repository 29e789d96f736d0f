"""The embedded WMO tables converted as the build converts them."""

import subprocess
import sys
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
