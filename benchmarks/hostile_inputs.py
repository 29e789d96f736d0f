"""Time and peak memory to reject messages whose cost bears no relation to their size.

    python benchmarks/hostile_inputs.py [--corpus DIR] [--definitions DIR] [--sizes KIB,...]

Two tables. The first: the messages of tests/module/test_hostile_input.py (65,535 compressed
subsets of operator markers or zero-width columns) and a real one-subset compressed message
with only its subset count changed, each decoded in a fresh process by `_mervane`; the
outcome, the wall time of the decode call and the process's peak RSS (ru_maxrss: interpreter
and imports included).

The second, the size sweep: the zero-width-column message (65,535 subsets of 255 values of no
bits each, compressed and not) padded to each size, through `_mervane.decode_values`, the
package's `Message.decode()` and `values()`, `Message.arrays()` and `mervane dump`. Each runs in
a fresh process that first imports, loads the tables (by decoding a small message with the
same ones) and reads the input; the peak RSS it then reaches (VmHWM, reset to the present
first), less that baseline, over the input's size is the figure. "fits" rows are the same
message with only as many columns as the default value limit lets through: the most a message
of that size can make a path build; "one subset" rows one uncompressed subset of 255^3 such
values, whose walk keeps a history entry for each.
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
sys.path[:0] = [str(REPO / "tests" / "helpers"), str(REPO / "tests" / "module")]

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

# argv: path, small message path, table directory, what to run.
SWEEP_CHILD = r"""
import gc, io, json, os, sys, time, warnings
import _mervane, mervane, mervane.cli
# The messages are padded with zero octets: bits no value reads.
warnings.simplefilter("ignore")
path, small, tables, what = sys.argv[1:5]

def run(p):
    if what == "DecodedValue":
        return len(_mervane.decode_values(open(p, "rb").read(), tables))
    if what == "dump":
        sys.stdout = io.TextIOWrapper(open(os.devnull, "wb"))
        try:
            status = mervane.cli.main(["dump", p])
        finally:
            sys.stdout.flush()
            sys.stdout = sys.__stdout__
        return status
    (message,) = mervane.read(open(p, "rb").read())
    if what == "arrays":
        return len(message.arrays())
    if what == "values":
        return len(message.values())
    return sum(len(s) for s in message.decode())

run(small)
sys.stderr = io.StringIO()
data = open(path, "rb").read()
gc.collect()

def peak():
    return int(open("/proc/self/status").read().split("VmHWM:")[1].split()[0]) * 1024

# The peak set back to the present (Linux): what warming up held and freed does not hide what
# the decode adds.
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = peak()
start = time.perf_counter()
try:
    outcome = run(path)
    if what == "dump" and outcome != 0:
        outcome = sys.stderr.getvalue().strip().rsplit(": ", 1)[-1]
    else:
        outcome = f"exit {outcome}" if what == "dump" else f"{outcome} values"
except ValueError as e:
    outcome = str(e).rsplit(": ", 1)[-1]
elapsed = time.perf_counter() - start
print(json.dumps([outcome, elapsed, peak() - before]))
"""

PATHS = ("DecodedValue", "decode", "values", "arrays", "dump")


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


def fitting(size: int, compressed: bool) -> bytes:
    """The zero-width message with as many values as the default limit lets every path build:
    values, plus 2 a subset for the package's Subset objects (plus 1 more uncompressed); fewer
    subsets where even one column of 65,535 would not fit."""
    from hostile_messages import default_limit, zero_width

    per_subset = 2 if compressed else 3
    columns = default_limit(size, compressed) // 65535 - per_subset
    if columns >= 1:
        return zero_width(size, compressed, 65535, min(columns, 255))
    subsets = default_limit(size, compressed, 65535, 1) // (1 + per_subset)
    return zero_width(size, compressed, subsets, 1)


def sweep(sizes: list[int], tables: str) -> list[tuple]:
    from bufr_writer import Bits, message
    from hostile_messages import zero_width, zero_width_one_subset

    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        small = Path(tmp) / "small.bufr"
        # Padded as the swept messages are, so that the warm-up also loads the newer table
        # versions the package tries on bits left unread (a fixed cost, cached per process).
        small.write_bytes(message([1001], Bits().uint(5, 7).to_bytes() + bytes(64)))
        for compressed in (True, False):
            for size in sizes:
                for variant in ("rejected", "fits") + (() if compressed else ("one subset",)):
                    if variant == "one subset":
                        data = zero_width_one_subset(size)
                    elif variant == "fits":
                        data = fitting(size, compressed)
                    else:
                        data = zero_width(size, compressed)
                    target = Path(tmp) / "input.bufr"
                    target.write_bytes(data)
                    for what in PATHS:
                        out = subprocess.run(
                            [
                                sys.executable,
                                "-c",
                                SWEEP_CHILD,
                                str(target),
                                str(small),
                                tables,
                                what,
                            ],
                            capture_output=True,
                            text=True,
                            check=True,
                        ).stdout
                        outcome, elapsed, added = json.loads(out)
                        layout = "compressed" if compressed else "uncompressed"
                        rows.append((f"{layout}, {variant}", size, what, outcome, elapsed, added))
                        print(rows[-1], file=sys.stderr)
    return rows


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", type=Path, default=REPO.parent / "shared" / "corpus")
    parser.add_argument(
        "--definitions",
        default=os.environ.get("MERVANE_DEFINITIONS", "/usr/share/eccodes/definitions"),
    )
    parser.add_argument("--sizes", default="16,64,256,1024", help="input sizes in KiB")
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
        sizes = [int(s) * 1024 for s in args.sizes.split(",")]
        swept = sweep(sizes, tables)

    print("| message | bytes | outcome | time (ms) | peak RSS (MiB) |")
    print("|---|---:|---|---:|---:|")
    for name, size, outcome, elapsed, rss in rows:
        print(f"| {name} | {size} | {outcome} | {elapsed * 1000:.1f} | {rss / 1024:.0f} |")
    print()
    print(
        "| message | input | path | outcome | time (ms) | peak added (MiB) | bytes per input byte |"
    )
    print("|---|---:|---|---|---:|---:|---:|")
    for name, size, what, outcome, elapsed, added in swept:
        print(
            f"| {name} | {size // 1024} KiB | {what} | {outcome} | {elapsed * 1000:.0f} "
            f"| {added / 2**20:.1f} | {added / size:.0f} |"
        )


if __name__ == "__main__":
    main()
