"""`mervane encode`: BUFR on standard output from `mervane dump --json` lines on standard input."""

from __future__ import annotations

import argparse
import datetime as dt
import sys
from typing import Any

from ._terminal import Failures, Progress
from ._writer import SECTION1_DEFAULTS, encode

# What a dump line says that is not a value or a section 1 field.
_HEADER = tuple(SECTION1_DEFAULTS) + ("master_tables_version_number",)


def add_encode_command(commands: Any) -> None:
    command = commands.add_parser(
        "encode",
        help="write BUFR from `mervane dump --json` lines",
        description="Reads `mervane dump --json` lines (one message each) on standard input and "
        "writes each message as edition 4 BUFR to standard output, from its descriptors, section "
        "1 fields and values. A line that cannot be written is reported on standard error, naming "
        "its line, and the others are written.",
    )
    command.add_argument(
        "--compressed",
        choices=("as-read", "yes", "no"),
        default="as-read",
        help="write compressed or not (default: as the line says)",
    )
    command.add_argument("--tables", metavar="PATH", help="tables to write with (as for dump)")
    command.set_defaults(run=run_encode)


def message_of_line(line: str, compressed: str, tables: str | None) -> bytes:
    """The message a dump line describes."""
    import json  # only `mervane encode` reads JSON

    obj = json.loads(line)
    if not isinstance(obj, dict):
        raise ValueError("not a JSON object")

    def field(name: str) -> Any:
        if name not in obj:
            raise ValueError(f'no "{name}" field')
        return obj[name]

    header = {name: obj[name] for name in _HEADER if name in obj}
    parts = ("year", "month", "day", "hour", "minute", "second")
    when = dt.datetime(*(field(f"typical_{part}") for part in parts))
    subsets = [[(int(v["descriptor"]), v["value"]) for v in s] for s in field("subsets")]
    return encode(
        [int(code) for code in field("unexpanded_descriptors")],
        subsets,
        compressed=field("compressed_data") if compressed == "as-read" else compressed == "yes",
        observed=field("observed_data"),
        tables=tables,
        typical_time=when,
        **header,
    )


def run_encode(args: argparse.Namespace, failures: Failures, progress: Progress | None) -> None:
    out = sys.stdout.buffer
    for number, line in enumerate(sys.stdin, 1):
        if not line.strip():
            continue
        try:
            data = message_of_line(line, args.compressed, args.tables)
        except (ValueError, KeyError, TypeError) as error:
            failures.report(f"line {number}: {error}")
            continue
        out.write(data)
