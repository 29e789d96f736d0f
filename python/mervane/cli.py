"""The `mervane` command: list, dump and look up BUFR messages and tables.

    mervane ls FILE...                 one line per message
    mervane dump FILE [--subset N]     every value of every subset
    mervane convert FILE... -o OUT     Parquet, CSV, GeoJSON or NetCDF, one row per subset
    mervane lookup CODE...             Table B, Table D and code/flag tables
    mervane tables [FILE...]           where the tables come from; what files carry

Exit status: 0 when every message was read, 1 when some were not (each one reported on
standard error with its file, index and byte offset), 2 for a command line that makes no sense,
130 on Ctrl-C and 141 when the reader of the output goes away (`mervane dump x | head`).
"""

from __future__ import annotations

import argparse
import math
import os
import re
import sys
import warnings
from collections.abc import Iterator, Sequence
from pathlib import Path
from typing import IO, Any

from . import _native
from ._carried import CarriedTables
from ._columns import joined, message_table
from ._encode_command import add_encode_command
from ._export import FORMATS, format_of, write
from ._reader import PADDING_BITS, DecodeError, Message, ReadError, SkipRecord, read
from ._tables import (
    TableError,
    TableFinder,
    TableKey,
    TablePlaceWarning,
    Tables,
    describe_sources,
    embedded_tables,
    is_definitions_root,
    is_table_dir,
)
from ._terminal import (
    STDIN,
    Failures,
    Output,
    Progress,
    escape_unencodable,
    show_warning,
    silence_stdout,
)

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_INTERRUPTED = 130
EXIT_BROKEN_PIPE = 141


# Units that add nothing after a number in the text dump; JSON keeps every unit.
_PLAIN_UNITS = ("", "Numeric", "NUMERIC")

# How the command line adds local tables, in the advice for a descriptor missing from them.
_COMMAND_ADVICE = "with --local-tables DIR"

_EPILOG = """\
examples:
  mervane ls *.bufr                     what each file holds
  mervane dump --subset 1 synop.bufr    the first station of each message
  mervane dump --json temp.bufr | jq .  every value as JSON, a message a line
  mervane dump --json-columns ascat.bufr  a JSON array per element, a message a line
  mervane convert *.bufr -o obs.parquet one row per subset (.csv, .geojson, .nc)
  mervane lookup 020003 --code 61       what present weather 61 means
  mervane lookup 301011                 what a sequence stands for
  mervane tables                        which tables are used
  mervane tables gdas.prepbufr          the tables a file carries

exit status: 0 when every message was read; 1 when some could not be, each
reported on standard error with its file, message index and byte offset (the
rest is still printed); 2 for a mistaken command line; 130 on Ctrl-C.
"""


def _code_text(code: int) -> str:
    return f"{code:06d}"


def _count(number: int, noun: str) -> str:
    return f"{number} {noun}{'' if number == 1 else 's'}"


def _name_of(path: str) -> str:
    return "<stdin>" if path == STDIN else path


# -- reading files -------------------------------------------------------------------------


def _messages(
    paths: Sequence[str], args: argparse.Namespace, failures: Failures, progress: Progress | None
) -> Iterator[tuple[str, Message]]:
    """(file name, message) of every readable message of `paths` (only the one at index
    `args.message` when given); what cannot be read is reported."""
    only: int | None = getattr(args, "message", None)
    for number, path in enumerate(paths):
        name = _name_of(path)
        if progress is not None:
            progress.start(number, name)
        source: str | IO[bytes] = sys.stdin.buffer if path == STDIN else path
        if path != STDIN and os.path.isdir(path):
            failures.report(f"{name}: is a directory, not a BUFR file")
            continue
        try:
            reader = read(
                source,
                tables=getattr(args, "tables", None),
                local_tables=getattr(args, "local_tables", None) or (),
                errors="skip",
                versions=getattr(args, "versions", "fit"),
                where=getattr(args, "where_filter", None),
            )
        except OSError as error:
            failures.report(f"{name}: {error.strerror or error}")
            continue
        with reader:
            reported = 0
            found = 0
            try:
                for message in reader:
                    reported = _report_skipped(name, reader.skipped, reported, only, failures)
                    found += 1
                    if progress is not None:
                        progress.advance(message.offset + message.total_length)
                    if only is None or message.index == only:
                        yield name, message
                    if message.index == only:
                        break
            except OSError as error:
                failures.report(f"{name}: {error.strerror or error}")
            except ReadError as error:
                # The file itself failed (cut short while read), not one message of it.
                failures.report(f"{name}: {error}")
            _report_skipped(name, reader.skipped, reported, only, failures)
            if reader.skipped.dropped and only is None:
                failures.report(
                    f"{name}: {reader.skipped.frames} damaged frames in all; "
                    f"{reader.skipped.dropped} after the first {len(reader.skipped)} entries "
                    "not listed"
                )
            count = found + reader.skipped.frames + reader.passed_over
            if count == 0:
                failures.report(f"{name}: no BUFR message found")
            elif only is not None and only >= count:
                failures.report(
                    f"{name}: no message at index {only}; the file has {_count(count, 'message')}"
                )


def _report_skipped(
    name: str, skipped: SkipRecord, reported: int, only: int | None, failures: Failures
) -> int:
    """Reports the damaged messages found since the last call (a message or the end since,
    so that no entry grows by adjacent frames later); returns how many are known."""
    for item in skipped[reported:]:
        if only is None or item.index <= only < item.index + item.frames:
            more = "" if item.frames == 1 else f" (and {item.frames - 1} adjacent damaged frames)"
            failures.report(
                f"{name}: message {item.index} at byte {item.offset}: {item.reason}{more}"
            )
    return len(skipped)


def _failure_of(name: str, message: Message, error: Exception) -> str:
    """One line for a message that failed to decode, with its index and offset."""
    if isinstance(error, DecodeError):
        return f"{name}: message {error.index} at byte {error.offset}: {error.advised(_COMMAND_ADVICE)}"
    text = str(error)
    if isinstance(error, ReadError):
        return f"{name}: {text}"
    return f"{name}: message {message.index} at byte {message.offset}: {text}"


def _header(name: str, message: Message) -> dict[str, object]:
    """The JSON object of a message's sections 0 to 3, under the package's field names."""
    when = message.datetime
    return {
        "file": name,
        "index": message.index,
        "offset": message.offset,
        "total_length": message.total_length,
        "edition": message.edition,
        "master_table_number": message.master_table_number,
        "originating_centre": message.originating_centre,
        "originating_subcentre": message.originating_subcentre,
        "update_sequence_number": message.update_sequence_number,
        "data_category": message.data_category,
        "international_data_subcategory": message.international_data_subcategory,
        "local_data_subcategory": message.local_data_subcategory,
        "master_tables_version_number": message.master_tables_version_number,
        "local_tables_version_number": message.local_tables_version_number,
        "datetime": None if when is None else when.isoformat(),
        "typical_year": message.typical_year,
        "typical_month": message.typical_month,
        "typical_day": message.typical_day,
        "typical_hour": message.typical_hour,
        "typical_minute": message.typical_minute,
        "typical_second": message.typical_second,
        "number_of_subsets": message.number_of_subsets,
        "observed_data": message.observed_data,
        "compressed_data": message.compressed_data,
        "local_section_present": message.local_section_present,
        "unexpanded_descriptors": [_code_text(c) for c in message.unexpanded_descriptors],
    }


def _typical_time(message: Message) -> str:
    """The typical date/time as written in section 1, valid or not."""
    return (
        f"{message.typical_year:04d}-{message.typical_month:02d}-{message.typical_day:02d} "
        f"{message.typical_hour:02d}:{message.typical_minute:02d}:{message.typical_second:02d}"
    )


def _dumps(obj: object) -> str:
    import json  # a text dump writes none

    return json.dumps(obj, ensure_ascii=False, allow_nan=False, separators=(",", ":"))


# -- ls ------------------------------------------------------------------------------------

_LS_COLUMNS = (
    ("index", 5),
    ("offset", 10),
    ("edition", 7),
    ("centre", 9),
    ("category", 8),
    ("master", 6),
    ("local", 5),
    ("subsets", 7),
)


def _ls_row(name: str, width: int, message: Message) -> str:
    values = (
        message.index,
        message.offset,
        message.edition,
        f"{message.originating_centre}/{message.originating_subcentre}",
        message.data_category,
        message.master_tables_version_number,
        message.local_tables_version_number,
        message.number_of_subsets,
    )
    cells = "  ".join(f"{v:>{w}}" for v, (_, w) in zip(values, _LS_COLUMNS))
    compressed = "yes" if message.compressed_data else "no"
    return f"{name:<{width}}  {cells}  {compressed:<10}  {_typical_time(message)}\n"


def _where_text(text: str) -> dict[str, object]:
    """--where "key=value,key!=value,key=a/b": each key equal to its value (or one of the
    values between slashes), or with != to none of them; values are numbers where they read
    as numbers."""
    where: dict[str, object] = {}
    for item in text.split(","):
        key, equals, value = item.partition("=")
        negated = key.endswith("!")
        key = key.removesuffix("!").strip()
        if not equals or not key or not value:
            raise argparse.ArgumentTypeError(f"{item!r} is not key=value or key!=value")
        choices = {_where_value(v) for v in value.split("/")}
        if negated:
            where[key] = lambda v, choices=choices: v not in choices
        else:
            where[key] = choices.pop() if len(choices) == 1 else choices
    return where


def _where_value(text: str) -> object:
    for kind in (int, float):
        try:
            return kind(text)
        except ValueError:
            pass
    return text.strip()


def _compile_where(args: argparse.Namespace) -> None:
    """The --where filter, compiled once; a key that names nothing ends the command."""
    where = getattr(args, "where", None)
    args.where_filter = None
    if where is None:
        return
    from ._filters import Filter  # only a command with --where needs it

    finder = TableFinder(
        getattr(args, "tables", None),
        tuple(getattr(args, "local_tables", None) or ()),
        getattr(args, "versions", "fit"),
    )
    try:
        args.where_filter = Filter(where, finder)
    except (ValueError, TypeError) as error:
        sys.stderr.write(f"mervane: error: --where: {error}\n")
        raise SystemExit(2) from None


def run_ls(args: argparse.Namespace, failures: Failures, progress: Progress | None) -> None:
    """`mervane ls`: one line (or one JSON object) per message."""
    _compile_where(args)
    out = Output(progress)
    width = max(len("file"), *(len(_name_of(p)) for p in args.files))
    if not args.json:
        cells = "  ".join(f"{title:>{w}}" for title, w in _LS_COLUMNS)
        out.write(f"{'file':<{width}}  {cells}  {'compressed':<10}  date/time\n")
    for name, message in _messages(args.files, args, failures, progress):
        if args.json:
            out.write(_dumps(_header(name, message)) + "\n")
        else:
            out.write(_ls_row(name, width, message))


# -- dump ----------------------------------------------------------------------------------


# Values formatted at a time: a dump holds the text of this many at most, however large a
# message is.
_CHUNK = 4096


def _message_title(name: str, message: Message) -> str:
    subsets = message.number_of_subsets
    return (
        f"{name} message {message.index} at byte {message.offset}: edition {message.edition}, "
        f"centre {message.originating_centre} sub-centre {message.originating_subcentre}, "
        f"category {message.data_category}, master tables {message.master_tables_version_number}"
        f", local tables {message.local_tables_version_number}, {_typical_time(message)}, "
        f"{_count(subsets, 'subset')}, "
        f"{'compressed' if message.compressed_data else 'uncompressed'}\n"
    )


def run_dump(args: argparse.Namespace, failures: Failures, progress: Progress | None) -> None:
    """`mervane dump`: the values of every subset (or of one), as text or JSON lines."""
    _compile_where(args)
    out = Output(progress)
    first = True
    for name, message in _messages(args.files, args, failures, progress):
        try:
            # Decoded first: a message that another master version reads has its tables then.
            decoded = message.decoded_for_dump()
            tables = message.tables
        except ValueError as error:
            failures.report(_failure_of(name, message, error))
            continue
        kept: Sequence[int] = (
            range(decoded.subsets) if message.selected is None else message.selected.tolist()
        )
        if args.subset is not None:
            if args.subset > len(kept):
                failures.report(
                    f"{name}: message {message.index} at byte {message.offset}: no subset "
                    f"{args.subset}; the message has {_count(len(kept), 'subset')}"
                )
                continue
            kept = kept[args.subset - 1 : args.subset]
        if args.json or args.json_columns:
            obj = _header(name, message)
            obj["tables"] = tables.source
            choice = tables.choice
            if choice is not None and _stand_in(tables):
                obj["table_choice"] = {
                    "rule": choice.rule,
                    "asked": choice.asked,
                    "used": choice.used,
                }
            if message.unread_bits > PADDING_BITS:
                obj["unread_bits"] = message.unread_bits
            if args.subset is not None:
                obj["subset"] = args.subset
            if args.json_columns:
                numbers = range(1, len(kept) + 1)
                if args.subset is not None:
                    numbers = range(args.subset, args.subset + 1)
                try:
                    columns = _columns_json(message, decoded, numbers)
                except ValueError as error:
                    failures.report(_failure_of(name, message, error))
                    continue
                out.write_encoded(f'{_dumps(obj)[:-1]},"columns":{columns}}}\n')
                continue
            # Written a piece at a time: the text of a large message is never held whole.
            out.write_encoded(f'{_dumps(obj)[:-1]},"subsets":[')
            _native.dump(decoded, True, kept, message.number_of_subsets, _CHUNK, out.write_bytes)
            out.write_encoded("]}\n")
            continue
        head = f"{'' if first else chr(10)}{_message_title(name, message)}"
        head += f"tables: {tables.source}{_stand_in(tables)}\n"
        if message.unread_bits > PADDING_BITS:
            head += (
                f"section 4: {message.unread_bits} bits left unread, more than padding "
                f"explains ({PADDING_BITS})\n"
            )
        out.write_encoded(head)
        _native.dump(decoded, False, kept, message.number_of_subsets, _CHUNK, out.write_bytes)
        first = False


def _column_value(value: object) -> object:
    # Whole numbers without ".0"; JSON has no infinity, which is given as its text.
    if isinstance(value, float):
        if value.is_integer():
            return int(value)
        if not math.isfinite(value):
            return str(value)
    return value


def _column_entry(metadata: dict[str, object], values: list[object]) -> dict[str, object]:
    values = [_column_value(v) for v in values]
    if values and values.count(values[0]) == len(values):
        metadata["value"] = values[0]
    else:
        metadata["values"] = values
    return metadata


def _columns_json(message: Message, decoded: _native.Decoded, numbers: range) -> str:
    """The JSON object of a message's columns, labelled as to_pandas() labels them: each with
    its descriptor, name and unit, and "values" (one per subset), or "value" where every subset
    has the same one. Written natively (importing pyarrow and NumPy would be most of the time
    of a dump), but for messages a where= filter chose subsets of, or whose columns would mix
    texts and numbers."""
    found = None
    if message.selected is None:
        found = _native.columns_json(
            decoded, message.unexpanded_descriptors, numbers.start - 1, len(numbers)
        )
    return _arrow_columns_json(message, numbers) if found is None else found


def _arrow_columns_json(message: Message, numbers: range) -> str:
    """_columns_json of any message, from the Arrow table that convert writes."""
    table = message_table(message).slice(numbers.start - 1, len(numbers))
    columns = {}
    for field, column in zip(table.schema, table.columns):
        metadata = {k.decode(): v.decode() for k, v in (field.metadata or {}).items()}
        columns[field.name] = _column_entry(metadata, column.to_pylist())
    return _dumps(columns)


# -- convert -------------------------------------------------------------------------------


def run_convert(args: argparse.Namespace, failures: Failures, progress: Progress | None) -> None:
    """`mervane convert`: every message of the files as one table, written as one file."""
    try:
        kind = format_of(args.output, args.to, "--to")
    except ValueError as error:
        args.command_parser.error(str(error))
    columns = args.columns.split(",") if args.columns is not None else None
    _compile_where(args)
    # The rows as to_pandas() shapes them: a subset each, or a level of a replication each.
    options: dict[str, Any] = {"layout": "levels"} if args.layout == "levels" else {}
    tables = []
    for name, message in _messages(args.files, args, failures, progress):
        try:
            tables.append(message_table(message, columns, **options))
        except ValueError as error:
            failures.report(_failure_of(name, message, error))
    if not tables:
        failures.report(f"{args.output}: not written, as no message was read")
        return
    try:
        write(joined(tables, columns), args.output, kind)
    except (ValueError, OSError) as error:
        failures.report(f"{args.output}: {error}")


def _stand_in(tables: Tables) -> str:
    """The text after the tables' source where another master version decodes, such as
    "; version 45 stands in for 60 (newest older)", else nothing."""
    choice = tables.choice
    if choice is None or choice.rule in ("given", "exact"):
        return ""
    return f"; version {choice.used} stands in for {choice.asked} ({choice.rule})"


# -- lookup --------------------------------------------------------------------------------


def _lookup_tables(args: argparse.Namespace) -> Tables:
    """The tables of `--tables`/`--master-version`; by default the newest master version."""
    finder = TableFinder(args.tables, tuple(args.local_tables or ()))
    version = args.master_version
    if version is None:
        # The newest version of the tables given, where they hold versions; else of them all.
        given = finder.sources[0] if args.tables is not None else None
        held = (_native.table_versions(given) if given else None) or finder.versions()
        version = max(held, default=0)
    # As the tables' files have them: lookup shows each source's own wording.
    return finder.choose(TableKey(0, version, 0, 0, 0), named=False)


def _describe(tables: Tables, code: int) -> str:
    """A short description of any descriptor, as a member of a sequence shows it."""
    f, x, y = code // 100000, code // 1000 % 100, code % 1000
    if f == 0:
        element = tables.element(code)
        if element is None:
            return "(not in Table B)"
        return f"{element.name} [{element.unit}]"
    if f == 1:
        group = f"the next {x} descriptor{'s' if x != 1 else ''}"
        if y == 0:
            return f"replicate {group}; the factor follows (delayed replication)"
        return f"replicate {group} {y} times"
    if f == 2:
        known = _native.operator(code)
        if known is None:
            return f"operator ({y:03d})"
        name, _, meaning = known
        return f"operator: {name} ({y:03d})" + ("" if meaning == name else f", {meaning}")
    if code == 999999:
        return "associated field"
    return "sequence" if tables.sequence(code) is not None else "(not in Table D)"


def _lookup_one(tables: Tables, code: int, figure: int | None) -> tuple[str, str | None]:
    """(text printed for `code`, failure or None)."""
    text = _code_text(code)
    f = code // 100000
    if figure is not None and f != 0:
        return "", f"{text}: --code applies to elements with a code or flag table"
    if f == 0:
        element = tables.element(code)
        if element is None:
            return "", f"{text}: not in Table B of the tables used ({tables.source})"
        lines = [
            f"{text}  {element.name}\n",
            f"  unit {element.unit}, scale {element.scale}, reference value "
            f"{element.reference}, width {element.width} bits\n",
        ]
        is_flag = element.kind == "flag"
        entries = tables.code_table(code)
        kind = "flag table" if is_flag else "code table"
        if figure is not None:
            if entries is None:
                return "".join(lines), f"{text}: has no code or flag table"
            meaning = entries.get(figure)
            if is_flag:
                where = f"bit {figure} of {element.width}, counting from 1 at the most significant"
            else:
                where = f"code figure {figure}"
            if meaning is None:
                return "".join(lines), f"{text}: {where} is not in its {kind}"
            lines.append(f"  {where}: {meaning}\n")
        elif entries is not None:
            if is_flag:
                lines.append(f"  flag table (bit 1 is the most significant of {element.width}):\n")
            else:
                lines.append("  code table:\n")
            width = max((len(str(k)) for k in entries), default=1)
            label = "bit " if is_flag else ""
            for key in sorted(entries):
                lines.append(f"    {label}{key:>{width}}  {entries[key]}\n")
        return "".join(lines), None
    if f == 3:
        members = tables.sequence(code)
        if members is None:
            return "", f"{text}: not in Table D of the tables used ({tables.source})"
        lines = [f"{text}  sequence of {len(members)} descriptors\n"]
        lines += [f"  {_code_text(m)}  {_describe(tables, m)}\n" for m in members]
        try:
            expanded = tables.expand([code])
        except ValueError as error:
            return "".join(lines), f"{text}: cannot be expanded: {error}"
        lines.append(f"  expands to {len(expanded)} descriptors:\n")
        lines += [f"    {_code_text(m)}  {_describe(tables, m)}\n" for m in expanded]
        return "".join(lines), None
    known = _native.operator(code) if f == 2 else None
    if known is not None:
        return f"{text}  {_describe(tables, code)}\n  YYY: {known[1]}\n", None
    return f"{text}  {_describe(tables, code)}\n", None


def run_lookup(args: argparse.Namespace, failures: Failures, progress: Progress | None) -> None:
    """`mervane lookup`: elements, sequences, operators and code figures."""
    try:
        tables = _lookup_tables(args)
    except ValueError as error:
        failures.report(str(error))
        return
    out = Output(progress)
    out.write(f"tables: {tables.source}\n")
    for code in args.codes:
        text, failure = _lookup_one(tables, code, args.code)
        out.write(text)
        if failure is not None:
            failures.report(failure)


# -- tables --------------------------------------------------------------------------------


def _carried_sets(
    path: str, args: argparse.Namespace, failures: Failures
) -> list[CarriedTables] | None:
    """The sets of entries the table messages of a file carry, in order; None when the file
    cannot be read (reported)."""
    name = _name_of(path)
    if path != STDIN and os.path.isdir(path):
        failures.report(f"{name}: is a directory, not a BUFR file")
        return None
    sets: list[CarriedTables] = []
    try:
        source: str | IO[bytes] = sys.stdin.buffer if path == STDIN else path
        with read(source, tables=args.tables, errors="skip") as reader:
            for _ in reader:
                carried = reader.carried_tables
                if carried is None or (sets and sets[-1] is carried):
                    continue
                # A run's later table messages make a set that includes the earlier ones.
                if sets and sets[-1].messages[0] == carried.messages[0]:
                    sets[-1] = carried
                else:
                    sets.append(carried)
    except OSError as error:
        failures.report(f"{name}: {error.strerror or error}")
        return None
    except ReadError as error:
        failures.report(f"{name}: {error}")
        return None
    return sets


def _carried_text(carried: CarriedTables) -> str:
    counts = (
        f"{len(entries)} Table {table} entr{'y' if len(entries) == 1 else 'ies'}"
        for table, entries in zip("ABD", carried[:3])
    )
    lines = [f"{carried.source}: {', '.join(counts)}\n"]
    lines += [f"  A {a.number:<6}  {a.mnemonic:<8}  {a.description}\n" for a in carried.categories]
    lines += [
        f"  B {e.code:06d}  {e.abbreviation:<8}  {e.name}; {e.unit}, scale {e.scale}, "
        f"reference {e.reference}, {_count(e.width, 'bit')}\n"
        for e in carried.elements
    ]
    lines += [
        f"  D {s.code:06d}  {s.mnemonic:<8}  {s.description}: "
        f"{' '.join(_code_text(m) for m in s.members)}\n"
        for s in carried.sequences
    ]
    return "".join(lines)


def run_carried_tables(
    args: argparse.Namespace, failures: Failures, progress: Progress | None
) -> None:
    """`mervane tables FILE...`: what the table messages of each file define."""
    out = Output(progress)
    for path in args.files:
        sets = _carried_sets(path, args, failures)
        if sets is None:
            continue
        name = _name_of(path)
        if not sets:
            out.write(f"{name}: no table messages\n")
        for carried in sets:
            if carried.error is not None:
                failures.report(f"{name}: {carried.error}")
            else:
                out.write(f"{name}: {_carried_text(carried)}")


def run_tables(args: argparse.Namespace, failures: Failures, progress: Progress | None) -> None:
    """`mervane tables`: the table sources in the order they are searched; with files, what
    their table messages define."""
    if args.files:
        run_carried_tables(args, failures, progress)
        return
    for variable in ("MERVANE_DEFINITIONS", "ECCODES_DEFINITION_PATH"):
        for part in filter(None, os.environ.get(variable, "").split(os.pathsep)):
            if not is_definitions_root(Path(part)):
                failures.note(
                    f"warning: {variable} names {part}, which is not a definitions tree "
                    "(it has no bufr/tables folder); it is not searched"
                )
    with warnings.catch_warnings():
        # Said above, in the words of this command.
        warnings.simplefilter("ignore", TablePlaceWarning)
        rows = describe_sources(args.tables)
    out = Output(progress)
    origin_width = max(len("source"), *(len(r[0]) for r in rows))
    version_width = max(len("master versions"), *(len(r[2]) for r in rows))
    out.write(f"order  {'source':<{origin_width}}  {'master versions':<{version_width}}  path\n")
    for order, (origin, path, versions) in enumerate(rows, 1):
        out.write(f"{order:>5}  {origin:<{origin_width}}  {versions:<{version_width}}  {path}\n")


# -- the command line ----------------------------------------------------------------------


def _descriptor(text: str) -> int:
    """A descriptor as FXXYYY ("012101"), a plain number ("12101") or F-XX-YYY ("0-12-101")."""
    cleaned = text.strip()
    if re.fullmatch(r"\d{1,6}", cleaned):
        code = int(cleaned)
    else:
        parts = re.fullmatch(r"(\d)[-\s](\d{1,2})[-\s](\d{1,3})", cleaned)
        if parts is None:
            raise argparse.ArgumentTypeError(
                f"{text!r} is not a descriptor; write it as six digits FXXYYY (012101) or "
                "F-XX-YYY (0-12-101)"
            )
        f, x, y = (int(p) for p in parts.groups())
        code = f * 100000 + x * 1000 + y
    if code // 100000 > 3 or code % 1000 > 255:
        raise argparse.ArgumentTypeError(f"{text!r} is not a descriptor: F is 0 to 3, Y 0 to 255")
    return code


def _positive(text: str) -> int:
    try:
        number = int(text)
    except ValueError:
        number = 0
    if number < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number from 1 up")
    return number


def _non_negative(text: str) -> int:
    try:
        number = int(text)
    except ValueError:
        number = -1
    if number < 0:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number from 0 up")
    return number


def _table_source(text: str) -> str:
    try:
        _native.table_source(text, "")
    except TableError as error:
        raise argparse.ArgumentTypeError(str(error)) from None
    return text


def _table_dir(text: str) -> str:
    if not is_table_dir(Path(text)):
        raise argparse.ArgumentTypeError(
            f"{text} is not a table directory (element.table, sequence.def)"
        )
    return text


def _add_decode_table_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--tables",
        metavar="PATH",
        type=_table_source,
        help="decode with these tables: a table directory (element.table, sequence.def, "
        "codetables/) used for every message, a definitions tree (bufr/tables/...) whose "
        "master and local tables are chosen from each message's section 1, or a directory of "
        "B and D table files (B*.TXT, D*.TXT) chosen by file name. Default: the trees that "
        "`mervane tables` lists, then the embedded tables (every master version and the "
        "centres' local tables)",
    )
    parser.add_argument(
        "--local-tables",
        metavar="DIR",
        type=_table_source,
        action="append",
        help="a centre's local tables (a table directory, a definitions tree whose local "
        "tables for the message's centre and local version are used, or a directory of B and "
        "D table files whose file for the message's key is used), laid over the master "
        "tables; repeat for more",
    )
    parser.add_argument(
        "--versions",
        choices=("fit", "declared"),
        default="fit",
        help="fit (the default): a message whose declared master version does not read its "
        "data section exactly is decoded with the first newer version that does, with a "
        "warning; declared: only with the declared version",
    )


def version_text() -> str:
    """What `mervane --version` prints: the package's version, then the embedded tables'."""
    from . import __version__  # read from the distribution's metadata only when asked for

    tables = embedded_tables()
    centres = len({centre for centre, _, _ in tables.local_sets})
    return (
        f"mervane {__version__}\n"
        f"embedded tables: master versions {_ranges(tables.master_versions)}; local tables of "
        f"{centres} centres ({len(tables.local_sets)} sets)\n"
    )


def _ranges(numbers: Sequence[int]) -> str:
    """Runs of numbers as text: 2, 6-45 for 2, 6, 7, ..., 45."""
    runs: list[list[int]] = []
    for n in sorted(numbers):
        if runs and n == runs[-1][1] + 1:
            runs[-1][1] = n
        else:
            runs.append([n, n])
    return ", ".join(str(a) if a == b else f"{a}-{b}" for a, b in runs)


class _VersionAction(argparse.Action):
    """--version, reading the embedded store only when asked (argparse's own action takes its
    text when the parser is built, for every command)."""

    def __init__(self, option_strings: Sequence[str], dest: str, help: str | None = None) -> None:
        super().__init__(option_strings, dest, nargs=0, default=argparse.SUPPRESS, help=help)

    def __call__(
        self,
        parser: argparse.ArgumentParser,
        namespace: argparse.Namespace,
        values: object,
        option_string: str | None = None,
    ) -> None:
        sys.stdout.write(version_text())
        parser.exit()


def _add_where_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "-w",
        "--where",
        type=_where_text,
        metavar="KEY=VALUE,...",
        help="only messages and subsets where every KEY has its VALUE (KEY!=VALUE: has not; "
        "VALUE/VALUE: either): header fields (dataCategory, bufrHeaderCentre, "
        "masterTablesVersionNumber, typicalDate, or data_category ...), computed keys "
        "(wmo_station_id, wigos_id) and element keys (blockNumber, stationNumber ...)",
    )


def build_parser() -> argparse.ArgumentParser:
    """The argument parser of the `mervane` command."""
    parser = argparse.ArgumentParser(
        prog="mervane",
        description="List, dump and look up WMO FM 94 BUFR messages (editions 2 to 4) and "
        "their tables.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=_EPILOG,
    )
    parser.add_argument(
        "--version",
        action=_VersionAction,
        help="show the version and the versions of the embedded tables, and exit",
    )
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    files_help = (
        'BUFR files ("-" reads standard input); bytes around the messages, such as '
        "GTS bulletin headers, are passed over"
    )

    ls = commands.add_parser(
        "ls",
        help="one line per message: centre, category, table versions, subsets, date",
        description="One line per message: file, message index (from 0) and byte offset, "
        "edition, originating centre/sub-centre, data category, master and local table "
        "versions, number of subsets, compression and the typical date/time of section 1 "
        "(editions 2 and 3 give a year of century: 69 to 99 are taken as 1969 to 1999, 0 to 68 "
        "as 2000 to 2068). Only sections 0 to 3 are read, so no tables are needed.",
    )
    ls.add_argument("files", nargs="+", metavar="FILE", help=files_help)
    ls.add_argument(
        "--json",
        action="store_true",
        help="one JSON object per message, one per line (JSON lines), with every section 0 "
        "to 3 field",
    )
    _add_where_option(ls)
    ls.set_defaults(run=run_ls)

    dump = commands.add_parser(
        "dump",
        help="every value of every subset, with units and code-table meanings",
        description="The decoded values of each message, subset by subset: descriptor, "
        "element name, value with its unit, and for code and flag tables the code figure and "
        'its meaning. Missing values show as "missing" (null in JSON).',
    )
    dump.add_argument("files", nargs="+", metavar="FILE", help=files_help)
    dump.add_argument(
        "--subset",
        type=_positive,
        metavar="N",
        help='only subset N of each message, counting from 1 (as "subset 1 of 12")',
    )
    dump.add_argument(
        "--message",
        type=_non_negative,
        metavar="INDEX",
        help="only the message at INDEX in each file, counting from 0 (the index `mervane ls` "
        "shows)",
    )
    dump.add_argument(
        "--json",
        action="store_true",
        help="one JSON object per message, one per line (JSON lines): the section 0 to 3 "
        'fields, "tables", and "subsets", a list of subsets, each a list of '
        '{"descriptor", "name", "value", "unit"} with "code" and "meaning" for code and flag '
        'tables and "flags" (the bits set, 1 = most significant) for flag tables',
    )
    dump.add_argument(
        "--json-columns",
        action="store_true",
        help='one JSON object per message, one per line, whose "columns" give each element '
        "occurrence (labelled as in `mervane convert`) with its descriptor, name and unit, and "
        'either "values", one per subset, or "value" where every subset has the same one; '
        "for messages of many subsets, such as satellite data",
    )
    _add_decode_table_options(dump)
    _add_where_option(dump)
    dump.set_defaults(run=run_dump)

    convert = commands.add_parser(
        "convert",
        help="the messages of files as one table: Parquet, CSV, GeoJSON or NetCDF",
        description="Writes every message of the files as one table of one row per subset and "
        "one column per element occurrence, labelled by key (airTemperature, airTemperature#2 "
        "for its second occurrence): Parquet and NetCDF keep each column's unit, name and "
        "descriptor, GeoJSON gives each subset as a Feature at its longitude, latitude and "
        "height with the columns as properties and their units in the collection's "
        '"units". Messages that cannot be read are reported and left out.',
    )
    convert.add_argument("files", nargs="+", metavar="FILE", help=files_help)
    convert.add_argument("-o", "--output", required=True, metavar="OUT", help="the file to write")
    convert.add_argument(
        "--to",
        choices=FORMATS,
        help="the format (default: from OUT's suffix: .parquet, .csv, .geojson, .nc)",
    )
    convert.add_argument(
        "--columns",
        metavar="KEY,...",
        help="only these columns, in this order (a message lacking one has nulls there)",
    )
    convert.add_argument(
        "--layout",
        choices=("subsets", "levels"),
        default="subsets",
        help="a row per subset (the default), or per repetition of the innermost replicated "
        "group with its subset's station, time and position (profiles)",
    )
    _add_decode_table_options(convert)
    _add_where_option(convert)
    convert.set_defaults(run=run_convert, command_parser=convert)

    lookup = commands.add_parser(
        "lookup",
        help="an element, sequence or operator in the tables, or a code figure's meaning",
        description="Looks descriptors up in the tables. An element (0XXYYY) shows its name, "
        "unit, scale, reference value and data width, and its code or flag table; a sequence "
        "(3XXYYY) shows its members and what it expands to; replications (1XXYYY) and "
        "operators (2XXYYY) are explained.",
    )
    lookup.add_argument(
        "codes",
        nargs="+",
        type=_descriptor,
        metavar="CODE",
        help="a descriptor: FXXYYY (012101), F-XX-YYY (0-12-101) or a plain number (12101)",
    )
    lookup.add_argument(
        "--code",
        type=_non_negative,
        metavar="N",
        help="the meaning of code figure N; for a flag table, of bit N (bit 1 is the most "
        "significant)",
    )
    lookup.add_argument(
        "--master-version",
        type=_non_negative,
        metavar="V",
        help="the WMO master table version to look in (default: the newest found; a version "
        "no source holds takes the next newer one). Not used with a table directory",
    )
    lookup.add_argument(
        "--tables",
        metavar="PATH",
        type=_table_source,
        help="look in these tables: a table directory (element.table, sequence.def, "
        "codetables/) or a definitions tree (bufr/tables/...), of which --master-version "
        "chooses the version. Default: the sources that `mervane tables` lists",
    )
    lookup.add_argument(
        "--local-tables",
        metavar="DIR",
        type=_table_dir,
        action="append",
        help="a table directory of a centre's local tables, laid over the master tables; "
        "repeat for more",
    )
    lookup.set_defaults(run=run_lookup)

    tables = commands.add_parser(
        "tables",
        help="where the tables come from, in the order they are searched",
        description="The table sources in the order they are searched for each message's "
        "master version: MERVANE_DEFINITIONS, the directories of ECCODES_DEFINITION_PATH, "
        "ecCodes' definitions installed on the system, then the WMO tables embedded in the "
        "package (always last), with the master table versions each holds. Given files, "
        "what the table messages (data category 11) of each define: the Table A, B and D "
        "entries the messages after them decode with, over the master tables.",
    )
    tables.add_argument(
        "files",
        nargs="*",
        metavar="FILE",
        help="BUFR files (- for standard input) whose table messages to list",
    )
    tables.add_argument(
        "--tables",
        metavar="PATH",
        type=_table_source,
        help="show what decoding with --tables PATH would search",
    )
    tables.set_defaults(run=run_tables)
    add_encode_command(commands)
    return parser


def _progress_for(args: argparse.Namespace) -> Progress | None:
    files = getattr(args, "files", None)
    if not files or len(files) < 2 or not sys.stderr.isatty():
        return None
    return Progress(files, sys.stderr, sys.stdout.isatty())


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the `mervane` command with `argv` (default: sys.argv[1:]); returns the exit status."""
    progress: Progress | None = None
    escape_unencodable()
    try:
        args = build_parser().parse_args(argv)
        progress = _progress_for(args)
        failures = Failures(progress)
        with warnings.catch_warnings():
            warnings.simplefilter("default")
            warnings.showwarning = show_warning(failures)
            args.run(args, failures, progress)
        if progress is not None:
            progress.hide()
        sys.stdout.flush()
        return EXIT_FAILED if failures.count else EXIT_OK
    except KeyboardInterrupt:
        if progress is not None:
            progress.hide()
        silence_stdout()
        return EXIT_INTERRUPTED
    except BrokenPipeError:
        silence_stdout()
        return EXIT_BROKEN_PIPE
