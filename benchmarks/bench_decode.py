"""Decoding speed and memory: ours and its peers on the same corpus messages, in one run.

    apt-get install -y libeccodes-data libwreport-dev pkg-config g++   # ours' tables; wreport
    python -m pip install ".[bench]"                    # ecCodes, pdbufr and pandas, pybufrkit
    python benchmarks/bench_decode.py [--repeat 7] [--corpus DIR] [--definitions DIR]

ecCodes' Python bindings bring their own library and definitions; pdbufr reads through them.
A row whose tool cannot be imported, built or started is skipped with the reason; so is a
tool that fails on every message.

Rows (`--tools`, each timed in a process of its own; `--baseline` is the row the time ratios
divide by):

- ours: `_mervane.decode_values_with_tables`, one TableSet per distinct section 1 table key
  loaded by `TableSet.from_definitions` before timing; values: the DecodedValue objects,
  operator markers and associated fields included;
- ours-arrays: `mervane.read(data, tables=DEFINITIONS)` once before timing (tables loaded then),
  timed `Message.arrays()`: NumPy arrays straight from the decoder; values: its entries;
- ours-batch: the same messages joined in one blob; timed `mervane.read(blob,
  tables=DEFINITIONS).arrays()`: every message decoded into one set of arrays, many messages at
  a native call (the frames, the choice of tables and the per-message objects included);
  values: as ours-arrays;
- ours-blob: timed `mervane.read(data, tables=DEFINITIONS)` and `arrays()` per message's
  bytes, as a loop over received bulletins does; values: as ours-arrays;
- ours-files: each message written to a file of its own before timing; timed
  `mervane.read(path, tables=DEFINITIONS)` and `arrays()` per file, as a loop over many small
  files does (the tables are chosen on each call and come from the process's cache); values:
  as ours-arrays;
- ours-values: the same messages, timed `Message.decode()`: the package's values by subset;
  values: those;
- ours-definitions (not run unless named): `decode_values_with_definitions`, tables loaded
  on every call; values as ours;
- eccodes-arrays: `codes_new_from_message`, unpack, `numericValues`; values: its entries
  (one per value; a string's entry is a number standing in for it);
- eccodes-arrays-strings (not run unless named): the same, then `stringValues`. Its size is
  that of numericValues, and the Python bindings allocate a buffer per entry before the call
  fills the few that are strings: 0.2 to 0.3 s for a large compressed message without a single
  string, which times the bindings rather than the decoding;
- eccodes-keys: `codes_new_from_message`, unpack, then every key of the keys iterator read
  into Python; values: the entries of the data keys (those named `#rank#...`);
- pdbufr: `pdbufr.read_bufr(path, columns="data", flat=True)`, one file per message written
  before timing; "data" in flat mode reads every data element of every subset (pdbufr leaves
  out attributes such as `->percentConfidence` and the bitmap keys); values: the cells of the
  DataFrame (one row per subset, missing values as NaN);
- pybufrkit: `Decoder().process`, then the decoded values of all subsets; values: those;
- wreport: `benchmarks/wreport_decode.cpp`, built here into build/ with g++ and pkg-config;
  `BufrBulletin::decode`, then every variable of every subset and its attributes is read;
  values: those variables and attributes.

Steps:

1. Probe: each tool decodes every edition-4 message of the corpus (MANIFEST.tsv) once; its
   failures are counted over all of them.
2. Workloads, taken from the messages that every row decodes, so that all rows do the same
   work: "large", the compressed messages with at least `--large` values in ours (listed in
   the output); "small", the uncompressed messages with fewer; "corpus", all of them.
3. Each tool and workload in one process: an untimed pass (which counts the values), then
   `--repeat` timed passes over the messages held in memory (the process start, imports and
   file reading are not timed). The rows take turns, one pass each per round, so that a burst
   of other work on the machine slows a pass of every row rather than every pass of one row.
   The median pass is reported, with the peak RSS of the row's process (ru_maxrss:
   interpreter, imports, messages and decoding).
4. Threads (`--thread-tools`): values/s of the same decoder run by two threads, each taking
   the next message of the workload from a shared queue (as a pool's workers do), against one
   thread decoding it all; a pass repeats the workload until it lasts at least 0.2 s.
5. The floor of the per-value path: for each row that returns value objects, the time to
   create and free as many objects of its layout as that row's values, from one ready record,
   natively (`mervane._native.floor`), with the collector off (the rows keep it on). Only a
   benchmark build has it (`pip install . --config-settings=cmake.define.MERVANE_BENCH=ON`);
   without it the section says so.

Adding a row: a function in decode/rows.py under `@tool(key, label)` taking the messages
(bytes) and a Context, and returning one callable per message that decodes it and returns its
value count. Imports go inside the function, so that a missing package skips the row instead of
ending the run. `per_value=LAYOUT` adds the row to the floor section, `threads=True` to the
threads section; BASELINE (decode/rows.py) names the row the ratios divide by.

The report (Markdown) goes to standard output, progress to standard error.
"""

from __future__ import annotations

import argparse
import json
import os
from pathlib import Path

from decode import harness, report, rows, worker

DEFAULT_CORPUS = rows.REPO.parent / "shared" / "corpus"
DEFAULT_DEFINITIONS = os.environ.get("MERVANE_DEFINITIONS", "/usr/share/eccodes/definitions")
WORKLOADS = ("large", "small", "corpus")


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS)
    parser.add_argument("--definitions", default=DEFAULT_DEFINITIONS)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument(
        "--tools",
        default=",".join(k for k, t in rows.TOOLS.items() if t.default),
        help="rows to run",
    )
    parser.add_argument("--baseline", default=rows.BASELINE, help="row the time ratios divide by")
    parser.add_argument(
        "--large", type=int, default=10_000, help="values in ours that make a message large"
    )
    parser.add_argument("--workloads", default=",".join(WORKLOADS))
    parser.add_argument(
        "--thread-tools",
        default=",".join(k for k, t in rows.TOOLS.items() if t.threads),
        help="Python rows measured with two threads",
    )
    # What the parent asks of a worker process.
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    parser.add_argument("--messages", help=argparse.SUPPRESS)
    parser.add_argument("--probe", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--threads", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--floor", help=argparse.SUPPRESS)
    parser.add_argument("--count", type=int, help=argparse.SUPPRESS)
    return parser


def chosen_rows(parser: argparse.ArgumentParser, args) -> tuple[list, list]:
    """(rows, workloads) that the command line asks for; a mistaken one ends the run."""
    tools = [t for t in args.tools.split(",") if t]
    unknown = [t for t in tools if t not in rows.TOOLS] + [
        t for t in (args.baseline, rows.SIZER) if t not in tools
    ]
    if unknown:
        parser.error(f"unknown rows, or {rows.SIZER} and the baseline not among --tools: {unknown}")
    if args.repeat < 1:
        parser.error("--repeat: at least 1")
    workloads = [w for w in args.workloads.split(",") if w]
    if any(w not in WORKLOADS for w in workloads):
        parser.error(f"--workloads: choose from {','.join(WORKLOADS)}")
    return tools, workloads


def main() -> None:
    parser = build_parser()
    args = parser.parse_args()
    if args.worker or args.floor:
        print(json.dumps(worker.run_row(args) if args.worker else worker.run_floor(args)))
        return
    tools, workloads = chosen_rows(parser, args)
    report.report(args, tools, workloads, harness.run(args, tools, workloads))


if __name__ == "__main__":
    main()
