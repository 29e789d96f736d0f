"""Time and peak memory to reject messages whose cost bears no relation to their size.

    python benchmarks/hostile_inputs.py [--corpus DIR] [--definitions DIR]

Each message is decoded in a fresh process with `decode_values_with_definitions` (or, for
the messages built here, `decode_values` with a small table directory); the table shows the
outcome, the wall time of the decode call and the process's peak RSS (ru_maxrss: interpreter
and imports included). The built messages are those of tests/module/test_hostile_input.py: 65,535
compressed subsets of operator markers or zero-width columns; the forged ones are a real
one-subset compressed message with only its subset count changed.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "helpers"))

CHILD = r"""
import json, resource, sys, time, _mervane
data = open(sys.argv[1], "rb").read()
start = time.perf_counter()
try:
    values = getattr(_mervane, sys.argv[2])(data, sys.argv[3])
    outcome = f"{len(values)} values"
except ValueError as e:
    outcome = str(e)
elapsed = time.perf_counter() - start
print(json.dumps([outcome, elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss]))
"""


def run(data: bytes, function: str, tables: str) -> tuple[str, float, int]:
    with tempfile.NamedTemporaryFile(suffix=".bufr") as f:
        f.write(data)
        f.flush()
        out = subprocess.run(
            [sys.executable, "-c", CHILD, f.name, function, tables],
            capture_output=True,
            text=True,
            check=True,
        ).stdout
    return tuple(json.loads(out))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", type=Path, default=REPO.parent / "shared" / "corpus")
    parser.add_argument(
        "--definitions",
        default=os.environ.get("MERVANE_DEFINITIONS", "/usr/share/eccodes/definitions"),
    )
    args = parser.parse_args()

    import test_hostile_input as cases
    from decode_helpers import make_tables

    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        tables = make_tables(Path(tmp))
        for name, data in cases.CASES.items():
            rows.append((f"built: {name}", len(data), *run(data, "decode_values", tables)))
    sample = args.corpus / "wreport" / "new-003.bufr"
    if sample.is_file():
        import _mervane

        original = sample.read_bytes()
        message = _mervane.parse_bytes(original)
        s3 = 8 + message.section1_length + message.section2_length
        for subsets in (1, 17152, 65535):
            data = bytearray(original)
            data[s3 + 4 : s3 + 6] = subsets.to_bytes(2, "big")
            result = run(bytes(data), "decode_values_with_definitions", args.definitions)
            rows.append((f"wreport/new-003.bufr, {subsets} subsets", len(data), *result))

    print("| message | bytes | outcome | time (ms) | peak RSS (MiB) |")
    print("|---|---:|---|---:|---:|")
    for name, size, outcome, elapsed, rss in rows:
        print(f"| {name} | {size} | {outcome} | {elapsed * 1000:.1f} | {rss / 1024:.0f} |")


if __name__ == "__main__":
    main()
