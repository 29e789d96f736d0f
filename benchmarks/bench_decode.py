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
   natively (`mervane._native.floor`), with the collector off as for the rows.

Adding a row: a function under `@tool(key, label)` taking the messages (bytes) and a Context,
and returning one callable per message that decodes it and returns its value count. Imports go
inside the function, so that a missing package skips the row instead of ending the run.
`per_value=LAYOUT` adds the row to the floor section, `threads=True` to the threads section;
BASELINE names the row the ratios divide by.

The report (Markdown) goes to standard output, progress to standard error.
"""

from __future__ import annotations

import argparse
import csv
import gc
import importlib.metadata
import itertools
import json
import math
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional

REPO = Path(__file__).resolve().parents[1]
DEFAULT_CORPUS = REPO.parent / "shared" / "corpus"
DEFAULT_DEFINITIONS = os.environ.get("MERVANE_DEFINITIONS", "/usr/share/eccodes/definitions")
BASELINE = "ours"
SIZER = "ours"  # the row whose value counts sort messages into workloads
WORKLOADS = ("large", "small", "corpus")


@dataclass(frozen=True)
class Context:
    definitions: str
    scratch: Path  # the worker's own temporary folder, removed when it ends


Decode = Callable[[], int]


@dataclass(frozen=True)
class Tool:
    label: str
    prepare: Optional[Callable[[list, Context], list]] = None  # Python rows
    command: Optional[Callable[[], list]] = None  # native rows: the program to run
    packages: tuple = ()  # distributions whose versions the report shows
    default: bool = True
    per_value: str = ""  # gives value objects of this layout: compared with its floor
    threads: bool = False  # measured with two threads unless --thread-tools says otherwise


TOOLS: dict[str, Tool] = {}


class Unavailable(Exception):
    """A row that cannot run here: its text says why."""


def tool(key: str, label: str, **options):
    def register(prepare):
        TOOLS[key] = Tool(label, prepare=prepare, **options)
        return prepare

    return register


def each(messages, make: Callable[[bytes], Decode]) -> list[Decode]:
    """One decoder per message; one that cannot be prepared fails when called, as a decode would."""
    decoders = []
    for data in messages:
        try:
            decoders.append(make(data))
        except Exception as failure:
            decoders.append(_failing(failure))
    return decoders


def _failing(failure: Exception) -> Decode:
    def decode():
        raise failure

    return decode


@tool(
    "ours",
    "ours, `decode_values_with_tables` (tables preloaded)",
    packages=("mervane",),
    per_value="DecodedValue",
    threads=True,
)
def ours(messages, context):
    import _mervane

    tables = {}

    def make(data):
        message = _mervane.parse_bytes(data)
        key = (
            message.master_table_number,
            message.master_tables_version_number,
            message.local_tables_version_number,
            message.originating_centre,
            message.originating_subcentre,
        )
        if key not in tables:
            tables[key] = _mervane.TableSet.from_definitions(context.definitions, message)
        table_set = tables[key]
        return lambda: len(_mervane.decode_values_with_tables(data, table_set))

    return each(messages, make)


def package_messages(messages, context):
    """The package's message objects, tables found once per key as `mervane.read` finds them."""
    import mervane

    found = []
    for data in messages:
        (message,) = mervane.read(data, tables=context.definitions)
        message.tables  # loaded before timing
        found.append(message)
    return found


@tool("ours-arrays", "ours, `Message.arrays()` (NumPy arrays)", packages=("mervane",), threads=True)
def ours_arrays(messages, context):
    found = package_messages(messages, context)
    return [lambda m=m: len(m.arrays()) for m in found]


@tool(
    "ours-files",
    "ours, `mervane.read(path)` + `arrays()`, one file per message (tables found per call)",
    packages=("mervane",),
)
def ours_files(messages, context):
    import mervane

    paths = []
    for index, data in enumerate(messages):
        path = context.scratch / f"{index}.bufr"
        path.write_bytes(data)
        paths.append(path)

    def make(path):
        return lambda: sum(len(m.arrays()) for m in mervane.read(path, tables=context.definitions))

    return each(paths, make)


@tool(
    "ours-values",
    "ours, `Message.decode()` (package values by subset)",
    packages=("mervane",),
    per_value="Value",
)
def ours_values(messages, context):
    found = package_messages(messages, context)
    return [lambda m=m: sum(len(s) for s in m.decode()) for m in found]


@tool(
    "ours-definitions",
    "ours, `decode_values_with_definitions` (tables loaded per call)",
    packages=("mervane",),
    default=False,
)
def ours_definitions(messages, context):
    import _mervane

    def make(data):
        return lambda: len(_mervane.decode_values_with_definitions(data, context.definitions))

    return each(messages, make)


@tool("eccodes-arrays", "ecCodes, unpack + numericValues", packages=("eccodes", "eccodeslib"))
def eccodes_arrays(messages, context):
    return eccodes_bulk(messages, strings=False)


@tool(
    "eccodes-arrays-strings",
    "ecCodes, unpack + numericValues/stringValues",
    packages=("eccodes", "eccodeslib"),
    default=False,
)
def eccodes_arrays_strings(messages, context):
    return eccodes_bulk(messages, strings=True)


def eccodes_bulk(messages, strings):
    import eccodes

    def decode(data):
        handle = eccodes.codes_new_from_message(data)
        try:
            eccodes.codes_set(handle, "unpack", 1)
            numbers = eccodes.codes_get_array(handle, "numericValues")
            if strings and eccodes.codes_get_size(handle, "stringValues") > 0:
                eccodes.codes_get_string_array(handle, "stringValues")
            return len(numbers)
        finally:
            eccodes.codes_release(handle)

    return each(messages, lambda data: lambda: decode(data))


@tool("eccodes-keys", "ecCodes, unpack + every key", packages=("eccodes", "eccodeslib"))
def eccodes_keys(messages, context):
    import eccodes

    def decode(data):
        handle = eccodes.codes_new_from_message(data)
        try:
            eccodes.codes_set(handle, "unpack", 1)
            iterator = eccodes.codes_bufr_keys_iterator_new(handle)
            count = 0
            try:
                while eccodes.codes_bufr_keys_iterator_next(iterator):
                    key = eccodes.codes_bufr_keys_iterator_get_name(iterator)
                    if eccodes.codes_get_native_type(handle, key) is str:
                        values = eccodes.codes_get_string_array(handle, key)
                    else:
                        values = eccodes.codes_get_array(handle, key)
                    if key.startswith("#"):
                        count += len(values)
            finally:
                eccodes.codes_bufr_keys_iterator_delete(iterator)
            return count
        finally:
            eccodes.codes_release(handle)

    return each(messages, lambda data: lambda: decode(data))


@tool("pdbufr", 'pdbufr, `read_bufr(columns="data", flat=True)`', packages=("pdbufr", "pandas"))
def pdbufr(messages, context):
    import warnings

    import pdbufr

    # Messages whose subsets differ in shape draw a warning per call; the timing needs none.
    warnings.simplefilter("ignore")

    def make(data, path):
        path.write_bytes(data)
        return lambda: pdbufr.read_bufr(path, columns="data", flat=True).size

    return [make(data, context.scratch / f"{index}.bufr") for index, data in enumerate(messages)]


@tool("pybufrkit", "pybufrkit, decode + values of all subsets", packages=("pybufrkit", "bitstring"))
def pybufrkit(messages, context):
    from pybufrkit.decoder import Decoder

    decoder = Decoder()

    def decode(data):
        message = decoder.process(data)
        subsets = message.template_data.value.decoded_values_all_subsets
        return sum(len(values) for values in subsets)

    return each(messages, lambda data: lambda: decode(data))


def wreport_program() -> list:
    """Builds benchmarks/wreport_decode.cpp into build/ when it is newer than the program."""
    source = REPO / "benchmarks" / "wreport_decode.cpp"
    program = REPO / "build" / "wreport_decode"
    try:
        flags = subprocess.run(
            ["pkg-config", "--cflags", "--libs", "libwreport"], capture_output=True, text=True
        )
    except FileNotFoundError:
        raise Unavailable("pkg-config is not installed") from None
    if flags.returncode != 0:
        raise Unavailable("pkg-config finds no libwreport (apt-get install libwreport-dev)")
    if not program.exists() or program.stat().st_mtime < source.stat().st_mtime:
        program.parent.mkdir(exist_ok=True)
        build = [
            "g++",
            "-O2",
            "-std=c++20",
            str(source),
            *flags.stdout.split(),
            "-o",
            str(program),
        ]
        try:
            built = subprocess.run(build, capture_output=True, text=True)
        except FileNotFoundError:
            raise Unavailable("g++ is not installed") from None
        if built.returncode != 0:
            tail = (built.stderr.strip().splitlines() or ["no output"])[-1]
            raise Unavailable(f"wreport_decode.cpp does not build: {tail}")
    return [str(program)]


def wreport_version() -> str:
    done = subprocess.run(["pkg-config", "--modversion", "libwreport"], capture_output=True)
    return done.stdout.decode().strip()


TOOLS["wreport"] = Tool(
    "wreport, decode + every variable and attribute (C++)", command=wreport_program
)


# The floor of the per-value path: each entry takes a value count and returns a function that
# creates and frees that many value objects from records made ready beforehand.


@dataclass(frozen=True)
class Floor:
    label: str
    prepare: Callable[[int], Callable[[], None]]


def native_floor(layout: str) -> Callable[[int], Callable[[], None]]:
    """`count` objects of `layout` made from one ready record the way a decode makes its values
    (mervane._native.floor: allocation, record copy, a reference to the decode's owner, the
    list), then freed. _mervane's DecodedValue type cannot be made from outside its module, so
    its floor makes objects of the same layout (record and owner) under a type of the package's
    module; "Value" makes the package's own values."""

    def prepare(count: int) -> Callable[[], None]:
        from mervane import _native

        def run():
            objects = _native.floor(count, layout)
            del objects

        return run

    return prepare


FLOORS = {
    "DecodedValue": Floor(
        "objects of _mervane's DecodedValue layout made natively from a ready record, then freed",
        native_floor("DecodedValue"),
    ),
    "Value": Floor(
        "the package's Value objects made natively from a ready record, then freed",
        native_floor("Value"),
    ),
}


def split_messages(data: bytes) -> list:
    """Whole messages stored back to back, each sized by its section 0."""
    messages = []
    at = 0
    while at < len(data):
        length = int.from_bytes(data[at + 4 : at + 7], "big")
        if data[at : at + 4] != b"BUFR" or length < 8 or at + length > len(data):
            raise ValueError(f"no whole BUFR message at offset {at}")
        messages.append(data[at : at + length])
        at += length
    return messages


def corpus_messages(corpus: Path) -> list:
    """The edition-4 messages listed in MANIFEST.tsv, as (name, compressed, bytes)."""
    messages = []
    files: dict[str, bytes] = {}
    with open(corpus / "MANIFEST.tsv", newline="") as manifest:
        for row in csv.DictReader(manifest, delimiter="\t"):
            if row["edition"] != "4":
                continue
            data = files.get(row["file"])
            if data is None:
                data = files[row["file"]] = (corpus / row["file"]).read_bytes()
            offset = int(row["byte_offset"])
            length = int.from_bytes(data[offset + 4 : offset + 7], "big")
            name = f"{row['file']}#{row['message_index']}"
            messages.append((name, row["compressed"] == "yes", data[offset : offset + length]))
    return messages


# The worker: one per tool and task, so that each has its own peak memory and a crash of one
# peer ends only its own row. It prints one JSON object as its last line of output. To time a
# workload it first prints the value count, then times one pass per "pass" line read from
# standard input, and prints its peak memory when the input ends.


def worker(args) -> dict:
    entry = TOOLS[args.worker]
    messages = split_messages(Path(args.messages).read_bytes())
    with tempfile.TemporaryDirectory(prefix="bench-decode-") as scratch:
        try:
            decoders = entry.prepare(messages, Context(args.definitions, Path(scratch)))
        except Exception as failure:  # not installed, or does not start
            return {"unavailable": f"{type(failure).__name__}: {failure}"}
        if args.probe:
            return probe(decoders)
        counts = [decode() for decode in decoders]  # untimed; fails loudly if a message fails
        if args.threads:
            return time_threads(decoders, counts, args.repeat)
        print(json.dumps({"messages": len(counts), "values": sum(counts)}), flush=True)
        for _ in sys.stdin:
            start = time.perf_counter()
            for decode in decoders:
                decode()
            print(json.dumps({"seconds": time.perf_counter() - start}), flush=True)
        return {"peak_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}


def probe(decoders) -> dict:
    values, failures = [], {}
    for decode in decoders:
        try:
            values.append(decode())
        except Exception as failure:
            values.append(None)
            kind = f"{type(failure).__name__}: {str(failure)[:80]}"
            failures[kind] = failures.get(kind, 0) + 1
    return {"values": values, "failures": failures}


def time_threads(decoders, counts, repeat_count) -> dict:
    def run(items, ready=None):
        # Each thread takes the next message from a shared queue, as the workers of a pool do,
        # so that neither waits for the other at the end.
        if ready is not None:
            ready.wait()
        for index in taken:
            if index >= len(items):
                return
            items[index]()

    # Passes of at least 0.2 s: a pass of a few milliseconds would time the threads' start and
    # join more than the decoding.
    taken = itertools.count()
    start = time.perf_counter()
    run(decoders)
    rounds = max(1, math.ceil(0.2 / max(time.perf_counter() - start, 1e-6)))
    items = decoders * rounds
    one, two = [], []
    for _ in range(repeat_count):
        taken = itertools.count()
        start = time.perf_counter()
        run(items)
        one.append(time.perf_counter() - start)
        # Both threads are started before the clock, and wait on the barrier with this one.
        taken = itertools.count()
        ready = threading.Barrier(3)
        threads = [threading.Thread(target=run, args=(items, ready)) for _ in range(2)]
        for thread in threads:
            thread.start()
        ready.wait()
        start = time.perf_counter()
        for thread in threads:
            thread.join()
        two.append(time.perf_counter() - start)
    return {"one": one, "two": two, "values": sum(counts) * rounds}


def floor_worker(args) -> dict:
    run = FLOORS[args.floor].prepare(args.count)
    seconds = []
    gc.disable()
    run()  # untimed, as for the rows
    for _ in range(args.repeat):
        start = time.perf_counter()
        run()
        seconds.append(time.perf_counter() - start)
    return {"seconds": seconds}


# The parent process: it imports no tool, writes the messages of each task to a file, runs the
# workers and prints the report.


def run_json(command: list) -> dict:
    done = subprocess.run(command, capture_output=True, text=True)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        tail = (done.stderr.strip().splitlines() or ["no output"])[-1]
        return {"unavailable": f"exited with {done.returncode}: {tail[:160]}"}
    return json.loads(lines[-1])


def tool_command(key: str, path: Path, args, *, probe=False, threads=False) -> list:
    entry = TOOLS[key]
    if entry.command is not None:
        if threads:
            raise Unavailable("not a Python row")
        return entry.command() + (["--probe"] if probe else []) + [str(path)]
    command = [sys.executable, __file__, "--worker", key, "--messages", str(path)]
    command += ["--definitions", args.definitions, "--repeat", str(args.repeat)]
    command += ["--probe"] if probe else []
    command += ["--threads"] if threads else []
    return command


def run_tool(key: str, path: Path, args, **mode) -> dict:
    try:
        return run_json(tool_command(key, path, args, **mode))
    except Unavailable as reason:
        return {"unavailable": str(reason)}


class Turns:
    """A timing worker kept running, so that the rows can take turns pass by pass: a burst of
    other work on the machine then slows one pass of every row rather than all of one row."""

    def __init__(self, command: list, errors: Path):
        self.errors = errors
        with open(errors, "w") as sink:
            self.process = subprocess.Popen(
                command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=sink, text=True
            )

    def read(self) -> dict:
        for line in self.process.stdout:
            if line.startswith("{"):
                return json.loads(line)
        code = self.process.wait()
        tail = (self.errors.read_text(errors="replace").strip().splitlines() or ["no output"])[-1]
        return {"unavailable": f"exited with {code}: {tail[:160]}"}

    def one_pass(self) -> dict:
        try:
            self.process.stdin.write("pass\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            pass  # it has ended: read says how
        return self.read()

    def close(self) -> dict:
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        result = self.read()
        self.process.wait()
        return result


def time_workload(keys: list, path: Path, messages: int, args, folder: Path) -> dict:
    """Every row on one workload, in turns: one pass of each row per round, the order turning."""
    results, running = {}, {}
    for key in keys:
        try:
            command = tool_command(key, path, args)
        except Unavailable as reason:
            results[key] = {"unavailable": str(reason)}
            continue
        running[key] = Turns(command, folder / f"{key}.log")
    for key, turns in running.items():  # the warm-up passes run side by side, untimed
        results[key] = turns.read()
        if results[key].get("messages", messages) != messages:
            results[key] = {
                "unavailable": f"read {results[key]['messages']} of {messages} messages"
            }
        if "unavailable" not in results[key]:
            results[key]["seconds"] = []
    order = list(running)
    for round_ in range(args.repeat if order else 0):
        shift = round_ % len(order)
        for key in order[shift:] + order[:shift]:
            if "unavailable" not in results[key]:
                answer = running[key].one_pass()
                if "seconds" in answer:
                    results[key]["seconds"].append(answer["seconds"])
                else:
                    results[key] = answer
    for key, turns in running.items():
        end = turns.close()
        if "unavailable" not in results[key]:
            results[key].update(end)
    return results


def versions(key: str) -> str:
    if key == "wreport":
        return f"libwreport {wreport_version()}"
    found = []
    for package in TOOLS[key].packages:
        try:
            found.append(f"{package} {importlib.metadata.version(package)}")
        except importlib.metadata.PackageNotFoundError:
            pass
    return ", ".join(found)


def write_messages(path: Path, messages) -> Path:
    path.write_bytes(b"".join(messages))
    return path


def median(seconds) -> float:
    return statistics.median(seconds)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS)
    parser.add_argument("--definitions", default=DEFAULT_DEFINITIONS)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument(
        "--tools", default=",".join(k for k, t in TOOLS.items() if t.default), help="rows to run"
    )
    parser.add_argument("--baseline", default=BASELINE, help="row the time ratios divide by")
    parser.add_argument(
        "--large", type=int, default=10_000, help="values in ours that make a message large"
    )
    parser.add_argument("--workloads", default=",".join(WORKLOADS))
    parser.add_argument(
        "--thread-tools",
        default=",".join(k for k, t in TOOLS.items() if t.threads),
        help="Python rows measured with two threads",
    )
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    parser.add_argument("--messages", help=argparse.SUPPRESS)
    parser.add_argument("--probe", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--threads", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--floor", help=argparse.SUPPRESS)
    parser.add_argument("--count", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker or args.floor:
        print(json.dumps(worker(args) if args.worker else floor_worker(args)))
        return

    tools = [t for t in args.tools.split(",") if t]
    unknown = [t for t in tools if t not in TOOLS] + [
        t for t in (args.baseline, SIZER) if t not in tools
    ]
    if unknown:
        parser.error(f"unknown rows, or {SIZER} and the baseline not among --tools: {unknown}")
    if args.repeat < 1:
        parser.error("--repeat: at least 1")
    workloads = [w for w in args.workloads.split(",") if w]
    if any(w not in WORKLOADS for w in workloads):
        parser.error(f"--workloads: choose from {','.join(WORKLOADS)}")
    corpus = corpus_messages(args.corpus)
    load = [os.getloadavg()[0]]

    with tempfile.TemporaryDirectory(prefix="bench-decode-") as scratch:
        folder = Path(scratch)
        everything = write_messages(folder / "all.bufr", (data for _, _, data in corpus))
        probes = {}
        for key in tools:
            log(f"probing {key}")
            probes[key] = result = run_tool(key, everything, args, probe=True)
            if "values" in result and len(result["values"]) != len(corpus):
                probes[key] = {"unavailable": f"{len(result['values'])} results for {len(corpus)}"}
            elif "values" in result and not any(n is not None for n in result["values"]):
                kind = max(result["failures"], key=result["failures"].get)
                probes[key] = {"unavailable": f"fails on every message: {kind}"}
            if "unavailable" in probes[key]:
                log(f"skipping {key}: {probes[key]['unavailable']}")
        if "unavailable" in probes[SIZER]:
            sys.exit(f"{SIZER} sorts the messages into workloads and cannot run")
        available = [t for t in tools if "values" in probes[t]]
        sizes = probes[SIZER]["values"]
        common = [
            i
            for i in range(len(corpus))
            if all(probes[t]["values"][i] is not None for t in available)
        ]
        chosen = {
            "large": [i for i in common if corpus[i][1] and sizes[i] >= args.large],
            "small": [i for i in common if not corpus[i][1] and sizes[i] < args.large],
            "corpus": common,
        }
        timings: dict = {}
        for workload in workloads:
            path = write_messages(
                folder / f"{workload}.bufr", (corpus[i][2] for i in chosen[workload])
            )
            log(f"timing {workload}: {', '.join(available)}, in turns")
            for key, result in time_workload(
                available, path, len(chosen[workload]), args, folder
            ).items():
                timings[key, workload] = result
        threads: dict = {}
        for key in [t for t in args.thread_tools.split(",") if t in available]:
            for workload in workloads:
                log(f"timing {key} on {workload} with two threads")
                path = folder / f"{workload}.bufr"
                threads[key, workload] = run_tool(key, path, args, threads=True)
        floors: dict = {}
        for key in [t for t in available if TOOLS[t].per_value]:
            for workload in workloads:
                timing = timings[key, workload]
                if not timing.get("values"):
                    continue
                for name in [TOOLS[key].per_value]:
                    log(f"floor {name} for {key} on {workload}")
                    command = [sys.executable, __file__, "--floor", name]
                    command += ["--count", str(timing["values"]), "--repeat", str(args.repeat)]
                    floors[key, workload, name] = run_json(command)

    load.append(os.getloadavg()[0])
    report(args, tools, corpus, probes, chosen, workloads, timings, threads, floors, load)


def log(text: str) -> None:
    print(text, file=sys.stderr, flush=True)


TITLES = {
    "large": "Large compressed messages",
    "small": "Many small messages",
    "corpus": "The whole decodable corpus",
}


def report(args, tools, corpus, probes, chosen, workloads, timings, threads, floors, load):
    available = [t for t in tools if "values" in probes[t]]
    sizes = probes[SIZER]["values"]
    label = {key: TOOLS[key].label for key in tools}
    print(
        f"Edition-4 corpus messages: {len(corpus)}, of which {len(chosen['corpus'])} decoded by "
        f"every row; median of {args.repeat} passes; Python {sys.version.split()[0]}, "
        f"{os.cpu_count()} cores, load average {load[0]:.1f} at the start and {load[1]:.1f} at "
        "the end; each row in its own process."
    )
    skipped = [key for key in tools if key not in available]
    if skipped:
        print("\nSkipped:")
        for key in skipped:
            print(f"- {key}: {probes[key]['unavailable']}")
    descriptions = {
        "large": f"compressed, at least {args.large:,} values each in ours",
        "small": f"uncompressed, fewer than {args.large:,} values each in ours",
        "corpus": "every message that every row decodes",
    }
    for workload in workloads:
        indices = chosen[workload]
        print(f"\n### {TITLES[workload]} ({len(indices)} messages: {descriptions[workload]})\n")
        base = timings.get((args.baseline, workload), {})
        base_seconds = median(base["seconds"]) if "seconds" in base else None
        print(
            f"| tool | messages/s | values/s | pass (ms) | time vs {args.baseline} "
            "| peak RSS (MiB) | values per pass |"
        )
        print("|---|---:|---:|---:|---:|---:|---:|")
        for key in available:
            timing = timings[key, workload]
            if "seconds" not in timing:
                print(f"| {label[key]} | n/a ({timing.get('unavailable', 'failed')}) ||||||")
                continue
            seconds = median(timing["seconds"])
            if not indices or seconds <= 0:
                print(f"| {label[key]} | n/a (no message) ||||||")
                continue
            ratio = f"{seconds / base_seconds:.2f}×" if base_seconds else "n/a"
            print(
                f"| {label[key]} | {len(indices) / seconds:,.0f} "
                f"| {timing['values'] / seconds:,.0f} | {seconds * 1e3:,.1f} | {ratio} "
                f"| {timing['peak_kib'] / 1024:,.0f} | {timing['values']:,} |"
            )
        if workload == "large" and indices:
            names = [f"{corpus[i][0]} ({sizes[i]:,} values)" for i in indices]
            print(f"\nMessages: {'; '.join(names)}.")

    baseline_ok = probes.get(args.baseline, {}).get("values")
    print(f"\n### Decoded and failed, over all {len(corpus)} edition-4 messages\n")
    print(f"| tool | versions | decoded | failed | failed where {args.baseline} decodes |")
    print("|---|---|---:|---:|---:|")
    for key in available:
        values = probes[key]["values"]
        failed = [i for i, n in enumerate(values) if n is None]
        theirs = sum(baseline_ok[i] is not None for i in failed) if baseline_ok else "n/a"
        print(
            f"| {label[key]} | {versions(key)} | {len(values) - len(failed)} | {len(failed)} "
            f"| {theirs} |"
        )
    print()
    for key in available:
        kinds = sorted(probes[key]["failures"].items(), key=lambda kv: -kv[1])
        shown = "; ".join(f"{count} × {kind}" for kind, count in kinds[:4])
        more = f"; and {len(kinds) - 4} other kinds" if len(kinds) > 4 else ""
        print(f"- {key}: {shown}{more}")

    if threads:
        print("\n### Two threads decoding different messages, against one\n")
        print("| tool | workload | values/s, 1 thread | values/s, 2 threads | gain |")
        print("|---|---|---:|---:|---:|")
        for (key, workload), result in threads.items():
            if "one" not in result:
                print(f"| {label[key]} | {workload} | n/a ({result['unavailable']}) |||")
                continue
            one, two = median(result["one"]), median(result["two"])
            print(
                f"| {label[key]} | {workload} | {result['values'] / one:,.0f} "
                f"| {result['values'] / two:,.0f} | {one / two:.2f}× |"
            )

    if floors:
        print("\n### The floor of the per-value path\n")
        print(
            "Creating and freeing as many value objects as the row gives, from ready records; "
            "share: the floor's time over the row's pass.\n"
        )
        for name, floor in FLOORS.items():
            print(f"- {name}: {floor.label}")
        print("\n| tool | workload | floor | values | floor (ms) | floor values/s | share |")
        print("|---|---|---|---:|---:|---:|---:|")
        for (key, workload, name), result in floors.items():
            timing = timings[key, workload]
            if "seconds" not in result:
                print(f"| {label[key]} | {workload} | {name} | n/a ({result['unavailable']}) ||||")
                continue
            floor_seconds = median(result["seconds"])
            share = floor_seconds / median(timing["seconds"])
            print(
                f"| {label[key]} | {workload} | {name} | {timing['values']:,} "
                f"| {floor_seconds * 1e3:,.1f} | {timing['values'] / floor_seconds:,.0f} "
                f"| {share:.0%} |"
            )


if __name__ == "__main__":
    main()
