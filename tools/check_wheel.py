"""Checks what a built wheel holds: both extension modules, the package with its types, the
embedded table store with its licences and NOTICE, and nothing of the tests or the build.
Prints the wheel's size; exits 1 naming what is missing or stray.

    python tools/check_wheel.py build/wheel/mervane-*.whl
"""

from __future__ import annotations

import re
import sys
import zipfile
from pathlib import Path

REQUIRED = [
    r"_mervane\.[^/]+\.(so|pyd)",
    r"_mervane\.pyi",
    r"mervane/__init__\.py",
    r"mervane/py\.typed",
    r"mervane/_native\.[^/]+\.(so|pyd)",
    r"mervane/_native\.pyi",
    r"mervane/tables/tables\.bin",
    r"mervane/tables/NOTICE",
    r"mervane/tables/LICENSE-APACHE-2\.0",
    r"mervane/tables/LICENSE-WMO-BUFR4",
    r"mervane-[^/]+\.dist-info/licenses/LICENSE",
    r"mervane-[^/]+\.dist-info/licenses/tables/store/NOTICE",
    r"mervane-[^/]+\.dist-info/licenses/tables/store/LICENSE-APACHE-2\.0",
    r"mervane-[^/]+\.dist-info/licenses/tables/wmo-bufr4/LICENSE",
]
# Tests, their data and helpers; what a build leaves beside its outputs; caches.
STRAY = re.compile(
    r"(^|/)(tests?|fuzz|benchmarks|tools|build|CMakeFiles|__pycache__)/"
    r"|(^|/)(conftest\.py|test_[^/]*\.py|CMakeCache\.txt|[^/]*\.cmake|build\.ninja)$"
    r"|\.(o|obj|a|lib|pyc|csv)$"
)


def check(wheel: Path) -> list[str]:
    """What is wrong with `wheel`: a line per missing or stray file."""
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
    problems = [f"missing: {p}" for p in REQUIRED if not any(re.fullmatch(p, n) for n in names)]
    problems += [f"stray: {n}" for n in names if STRAY.search(n)]
    return problems


def main(argv: list[str]) -> int:
    if len(argv) != 1:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    wheel = Path(argv[0])
    problems = check(wheel)
    for problem in problems:
        print(f"{wheel.name}: {problem}", file=sys.stderr)
    print(f"{wheel.name}: {wheel.stat().st_size / 1e6:.2f} MB")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
