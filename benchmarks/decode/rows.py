"""The rows of the decode benchmark: one per tool and way of decoding, each a function under
`@tool` that takes the messages and a Context and returns one decoder per message (see
bench_decode.py for what each row times and counts)."""

from __future__ import annotations

import importlib.metadata
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional

REPO = Path(__file__).resolve().parents[2]
BASELINE = "ours"
SIZER = "ours"  # the row whose value counts sort messages into workloads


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
    "ours-batch",
    "ours, `mervane.read(blob).arrays()`, the workload's messages in one blob",
    packages=("mervane",),
)
def ours_batch(messages, context):
    import mervane

    blob = b"".join(messages)
    # Each message's count, found once before timing, is what its entry answers; the first
    # entry reads the whole blob, so that a pass times one read of every message. The blob is
    # read with errors="skip": a message no row decodes fails its own entry, not the first.
    counts = []
    for data in messages:
        try:
            (message,) = mervane.read(data, tables=context.definitions)
            counts.append(len(message.arrays()))
        except Exception as failure:
            counts.append(failure)

    def answer(index):
        count = counts[index]
        if isinstance(count, Exception):
            raise count
        return count

    def whole():
        mervane.read(blob, tables=context.definitions, errors="skip").arrays()
        return answer(0)

    return [whole, *(lambda i=i: answer(i) for i in range(1, len(messages)))]


@tool(
    "ours-blob",
    "ours, `mervane.read(bytes)` + `arrays()`, per message (tables found per call)",
    packages=("mervane",),
)
def ours_blob(messages, context):
    import mervane

    def make(data):
        return lambda: sum(len(m.arrays()) for m in mervane.read(data, tables=context.definitions))

    return each(messages, make)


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


def versions(key: str) -> str:
    """What the report names as a row's versions: its packages, or the library it links."""
    if key == "wreport":
        return f"libwreport {wreport_version()}"
    found = []
    for package in TOOLS[key].packages:
        try:
            found.append(f"{package} {importlib.metadata.version(package)}")
        except importlib.metadata.PackageNotFoundError:
            pass
    return ", ".join(found)
