"""Memory per decoded value: the peak a decode adds, over the values it gives.

    python benchmarks/memory_per_value.py [--corpus DIR] [--definitions DIR]

For each large compressed corpus message and each path, a fresh process loads the message and
its tables, notes its resident memory, decodes once while keeping the result, and reports the
rise of its peak resident memory (ru_maxrss, which counts every page the decode touched, the
transient ones too) divided by the number of values. The input message itself was loaded
before the first reading, so "plus the input" is already left out.

Paths: `Message.arrays()` (NumPy arrays), `_mervane.decode_values_with_tables` (DecodedValue
objects) and `Message.decode()` (the package's values by subset).
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
MESSAGES = ["wreport/ascat1.bufr", "wreport/issue16.bufr", "wreport/atms2.bufr"]

CHILD = r"""
import gc, json, resource, sys
import _mervane, mervane
path, definitions, kind = sys.argv[1:4]
data = open(path, "rb").read()
(message,) = mervane.read(data, tables=definitions)
tables = message.tables
table_set = _mervane.TableSet.from_definitions(definitions, _mervane.parse_bytes(data))
gc.collect()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
if kind == "arrays":
    result = message.arrays()
    count = len(result)
elif kind == "DecodedValue":
    result = _mervane.decode_values_with_tables(data, table_set)
    count = len(result)
else:
    result = message.decode()
    count = sum(len(s) for s in result)
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"values": count, "kib": peak - before}))
"""


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", type=Path, default=REPO.parent / "shared" / "corpus")
    parser.add_argument(
        "--definitions",
        default=os.environ.get("MERVANE_DEFINITIONS", "/usr/share/eccodes/definitions"),
    )
    args = parser.parse_args()
    print("| message | path | values | peak added (MiB) | bytes per value |")
    print("|---|---|---:|---:|---:|")
    for name in MESSAGES:
        for kind in ("arrays", "DecodedValue", "Value"):
            out = subprocess.run(
                [sys.executable, "-c", CHILD, str(args.corpus / name), args.definitions, kind],
                capture_output=True,
                text=True,
                check=True,
            ).stdout
            result = json.loads(out)
            per_value = result["kib"] * 1024 / result["values"]
            print(
                f"| {name} | {kind} | {result['values']:,} | {result['kib'] / 1024:.1f} "
                f"| {per_value:.1f} |"
            )


if __name__ == "__main__":
    main()
