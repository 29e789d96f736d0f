"""Memory per decoded value: the peak a decode adds, over the values it gives.

    python benchmarks/memory_per_value.py [--corpus DIR] [--definitions DIR]

For the densest corpus messages (the most values per bit of section 4, compressed and not) and
each path, a fresh process loads the message and its tables, resets its peak resident memory
to the present (VmHWM, Linux), decodes once while keeping the result, and reports the rise of
the peak (every page the decode touched, the transient ones too) divided by the number of
values and by the message's size, beside the bound the default value limit keeps every
message within (1,000 bytes per input byte through values and dump, 100 through arrays). The
input message itself was loaded before, so "plus the input" is already left out.

Paths: `Message.arrays()` (NumPy arrays), `_mervane.decode_values_with_tables` (DecodedValue
objects), `Message.decode()` (the package's values by subset) and `mervane dump`.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
MESSAGES = [
    "wreport/issue16-twonull.bufr",
    "wreport/ascat1.bufr",
    "wreport/atms2.bufr",
    "dballe/temp-bad5.bufr",
]
BOUND = {"arrays": 100, "DecodedValue": 1000, "Value": 1000, "dump": 1000}

CHILD = r"""
import gc, io, json, os, sys
import _mervane, mervane, mervane.cli
path, definitions, kind = sys.argv[1:4]
data = open(path, "rb").read()
(message,) = mervane.read(data, tables=definitions)
tables = message.tables
table_set = _mervane.TableSet.from_definitions(definitions, _mervane.parse_bytes(data))
gc.collect()

def peak():
    return int(open("/proc/self/status").read().split("VmHWM:")[1].split()[0])

with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = peak()
if kind == "dump":
    sys.stdout = io.TextIOWrapper(open(os.devnull, "wb"))
    mervane.cli.main(["dump", path, "--tables", definitions])
    sys.stdout.flush()
    sys.stdout = sys.__stdout__
    count = len(message.arrays())
elif kind == "arrays":
    result = message.arrays()
    count = len(result)
elif kind == "DecodedValue":
    result = _mervane.decode_values_with_tables(data, table_set)
    count = len(result)
else:
    result = message.decode()
    count = sum(len(s) for s in result)
print(json.dumps({"values": count, "kib": peak() - before, "bytes": len(data)}))
"""


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", type=Path, default=REPO.parent / "shared" / "corpus")
    parser.add_argument(
        "--definitions",
        default=os.environ.get("MERVANE_DEFINITIONS", "/usr/share/eccodes/definitions"),
    )
    args = parser.parse_args()
    print(
        "| message | path | values | values per bit | peak added (MiB) | bytes per value "
        "| bytes per input byte (bound) |"
    )
    print("|---|---|---:|---:|---:|---:|---:|")
    for name in MESSAGES:
        for kind in ("arrays", "DecodedValue", "Value", "dump"):
            out = subprocess.run(
                [sys.executable, "-c", CHILD, str(args.corpus / name), args.definitions, kind],
                capture_output=True,
                text=True,
                check=True,
            ).stdout
            result = json.loads(out)
            per_value = result["kib"] * 1024 / result["values"]
            per_byte = result["kib"] * 1024 / result["bytes"]
            per_bit = result["values"] / (8 * _section4_data_length(args.corpus / name))
            print(
                f"| {name} | {kind} | {result['values']:,} | {per_bit:.2f} "
                f"| {result['kib'] / 1024:.1f} | {per_value:.1f} | {per_byte:.0f} ({BOUND[kind]}) |"
            )


def _section4_data_length(path: Path) -> int:
    import _mervane

    return _mervane.parse_bytes(path.read_bytes()).section4_data_length


if __name__ == "__main__":
    main()
