"""`mervane dump` against ecCodes' bufr_dump on the same files, in one run: wall-clock seconds
of each command, its output written to /dev/null, the median of `--repeat` runs.

    python -m pip install ".[bench]"
    python benchmarks/bench_dump.py [--corpus DIR] [--repeat 5] [FILE ...]

Rows: `mervane dump` (text) beside `bufr_dump` (its default output), and `mervane dump --json`
and `--json-columns` (an element's values as one array, as bufr_dump writes a compressed
message's) beside `bufr_dump -js`. The files are an ASCAT message, SYNOP and TEMP files of the corpus
unless given. Two floors are timed as well: the interpreter starting with nothing to do, and
`mervane --version` (the interpreter and the package's imports): what every `mervane dump`
pays before it reads a byte. The outputs differ in form (bufr_dump writes a compressed
message's values as one array per element, we write each subset), so the bytes each writes are
shown too. The load average is printed before and after: the machine may be shared.
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import sysconfig
import time
from pathlib import Path

DEFAULT_CORPUS = Path(__file__).resolve().parents[2] / "shared" / "corpus"
FILES = [
    "wreport/ascat1.bufr",
    "bufrconv/0500DBVA-de-dwd_data_core_weather_surface-based-observations_synop.bufr",
    "bufr2synop/20141018211119_ISIN03_EGRR_182100.bufr",
    "dballe/temp-huge.bufr",
    "libecbufr/upper_air_temp_ship-1.0-binary_raw-binary-1.0_202601060000_LRYQE3U_orig.bufr",
]


def bufr_dump() -> str | None:
    """bufr_dump of ecCodes' wheel (eccodeslib/bin), else one on PATH."""
    try:
        import eccodeslib

        found = Path(eccodeslib.__file__).parent / "bin" / "bufr_dump"
        if found.is_file():
            return str(found)
    except ImportError:
        pass
    return shutil.which("bufr_dump")


def mervane_command() -> list[str]:
    script = Path(sysconfig.get_path("scripts")) / "mervane"
    return [str(script)] if script.is_file() else [sys.executable, "-m", "mervane"]


def timed(command: list[str], repeat: int) -> tuple[float, int]:
    """(median seconds, bytes written) of running `command`."""
    seconds = []
    written = 0
    for _ in range(repeat):
        start = time.perf_counter()
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        seconds.append(time.perf_counter() - start)
        written = len(done.stdout)
    return statistics.median(seconds), written


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="*", type=Path)
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    peer = bufr_dump()
    if peer is None:
        sys.exit("bufr_dump not found: pip install eccodes (its wheel ships it)")
    files = args.files or [args.corpus / name for name in FILES]
    ours = mervane_command()
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}", flush=True)
    floors = [
        ("interpreter start", [sys.executable, "-c", "pass"]),
        ("mervane --version", [*ours, "--version"]),
    ]
    for label, command in floors:
        print(f"{label}: {timed(command, args.repeat)[0]:.3f} s", flush=True)
    rows = []
    for path in files:
        for form, mine, theirs in (
            ("text", ["dump"], []),
            ("json", ["dump", "--json"], ["-js"]),
            ("json-columns", ["dump", "--json-columns"], ["-js"]),
        ):
            ours_s, ours_b = timed([*ours, *mine, str(path)], args.repeat)
            peer_s, peer_b = timed([peer, *theirs, str(path)], args.repeat)
            rows.append((path, form, ours_s, ours_b, peer_s, peer_b))
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}\n")
    print("| file | KB | output | mervane s | bufr_dump s | mervane / bufr_dump | MB written |")
    print("|---|---:|---|---:|---:|---:|---|")
    for path, form, ours_s, ours_b, peer_s, peer_b in rows:
        print(
            f"| {path.name[:40]} | {path.stat().st_size / 1e3:.0f} | {form} | {ours_s:.3f} | "
            f"{peer_s:.3f} | {ours_s / peer_s:.2f}x | {ours_b / 1e6:.2f} / {peer_b / 1e6:.2f} |"
        )


if __name__ == "__main__":
    main()
