#!/usr/bin/env python3
"""Converts the WMO BUFR4 CSV tables into an ecCodes-layout table directory.

    python tools/wmo_tables.py SOURCE OUT [--version 45]

SOURCE holds the release's BUFRCREX_TableB_en_*.csv, BUFR_TableD_en_*.csv and
BUFRCREX_CodeFlag_en_*.csv files; OUT becomes a definitions root holding
OUT/bufr/tables/0/wmo/<version>/element.table, sequence.def and codetables/<code>.table, the
files `TableSet.from_eccodes` reads. The output depends only on the input: entries sorted by
code, UTF-8, LF line ends; files whose bytes are unchanged are not rewritten, and code tables
left over from an earlier run are removed.

How the release maps onto those files:

- Texts keep the release's wording. Runs of white space (line breaks included) become one
  space, and "|", the field separator of element.table, becomes "/". A field that would start
  with '"' is written quoted, as the table reader would otherwise take that quote away.
- element.table: code|abbreviation|type|name|unit|scale|reference|width|crex_unit|crex_scale|
  crex_width. The release has no abbreviations: each element gets the camelCase of its name's
  ASCII letters and digits ("Wind speed at 10 m" -> windSpeedAt10M); where names repeat, the
  lowest code keeps the plain key and the others get "_<code>" (year, year_026021), so the key
  of an element does not change when a later release adds a namesake. type is "string" for
  CCITT IA5, "table" for any code table unit (common code tables and centre-defined ones
  included), "flag" for flag tables, else "long" for a scale <= 0 and "double" above.
  "Code table" and "Flag table" are spelt "CODE TABLE" and "FLAG TABLE" wherever they stand
  in a unit (so "Common CODE TABLE C-1"), as the ecCodes trees spell them; other units as given.
- sequence.def: every Table D row, deprecated ones included, members in file order; a sequence
  listed again in a later file replaces the earlier listing.
- codetables/<code>.table: "<figure> <figure> <meaning>" lines, code written without leading
  zeros. Flag tables are keyed by bit number, 1 being the most significant bit, as the release
  numbers them. The meaning joins the entry with its sub-entries by "; " ("Nil; in cloud") since
  they often tell entries apart that read alike otherwise; a sub-entry repeating an earlier part
  is left out. Ranges ("6-14") whose meaning starts with "Reserved" or "Not used" are left out,
  like the "All N" missing value of flag tables (no bit number stands for it): an absent entry
  already says that the figure means nothing. Other ranges are listed figure by figure with
  their text, below any figure listed on its own; single "Reserved" figures stay, one line each. Rows without a figure are headings:
  only a figure listed under more than one heading (020105) gets them, as
  "<heading>: <meaning> / <heading>: <meaning>". Tables without any entry (the common code
  tables, which the release does not carry) get no file.
"""

from __future__ import annotations

import argparse
import csv
import re
import sys
import time
import unicodedata
from pathlib import Path

ELEMENT_HEADER = (
    "#code|abbreviation|type|name|unit|scale|reference|width|crex_unit|crex_scale|crex_width"
)
# A range wider than this is refused rather than written out figure by figure.
MAX_RANGE = 4096
RANGE = re.compile(r"(\d+)\s*-\s*(\d+)")
ALL_BITS = re.compile(r"All\s+\d+")
RESERVATION = re.compile(r"(reserved|not used)\b", re.IGNORECASE)
TABLE_WORDS = re.compile(r"(code|flag) table", re.IGNORECASE)
WORD = re.compile(r"[A-Za-z0-9]+")


def read_rows(source: Path, prefix: str) -> list[dict[str, str]]:
    files = sorted(source.glob(prefix + "*.csv"))
    if not files:
        raise SystemExit(f"no {prefix}*.csv files in {source}")
    rows = []
    for path in files:
        with open(path, newline="", encoding="utf-8-sig") as handle:
            for row in csv.DictReader(handle):
                row["_file"] = path.name
                rows.append(row)
    return rows


def text(value: str | None) -> str:
    return " ".join((value or "").split()).replace("|", "/")


def field(value: str) -> str:
    return '"' + value.replace('"', '""') + '"' if value.startswith('"') else value


def code_of(value: str | None, row: dict[str, str], column: str) -> int:
    value = (value or "").strip()
    if len(value) != 6 or not value.isdecimal():
        raise SystemExit(f"{row['_file']}: bad {column} {value!r}")
    return int(value)


def camel_key(name: str) -> str:
    words = WORD.findall(unicodedata.normalize("NFKD", name))
    if not words:
        return "element"
    first = words[0]
    first = first.lower() if first.isupper() else first[0].lower() + first[1:]
    return first + "".join(w[0].upper() + w[1:] for w in words[1:])


def ecc_unit(unit: str) -> str:
    return TABLE_WORDS.sub(lambda m: m.group(0).upper(), unit)


def element_type(unit: str, scale: int) -> str:
    lowered = unit.lower()
    if unit == "CCITT IA5":
        return "string"
    if "code table" in lowered:
        return "table"
    if "flag table" in lowered:
        return "flag"
    return "long" if scale <= 0 else "double"


def element_lines(rows: list[dict[str, str]]) -> tuple[list[str], dict[int, str]]:
    """element.table's lines and each element's type, by code."""
    by_code = {}
    for row in rows:
        by_code[code_of(row["FXY"], row, "FXY")] = row
    lines = [ELEMENT_HEADER]
    types = {}
    taken = set()
    for code in sorted(by_code):
        row = by_code[code]
        name = text(row["ElementName_en"])
        unit = text(row["BUFR_Unit"])
        try:
            scale = int(row["BUFR_Scale"])
            reference = int(row["BUFR_ReferenceValue"])
            width = int(row["BUFR_DataWidth_Bits"])
        except (TypeError, ValueError) as exc:
            raise SystemExit(f"{row['_file']}: {code:06d}: {exc}") from None
        key = camel_key(name)
        if key in taken:
            key = f"{key}_{code:06d}"
        taken.add(key)
        types[code] = element_type(unit, scale)
        fields = [
            f"{code:06d}",
            key,
            types[code],
            field(name),
            field(ecc_unit(unit)),
            str(scale),
            str(reference),
            str(width),
            field(ecc_unit(text(row["CREX_Unit"]))),
            text(row["CREX_Scale"]),
            text(row["CREX_DataWidth_Char"]),
        ]
        lines.append("|".join(fields))
    return lines, types


def sequence_lines(rows: list[dict[str, str]]) -> tuple[list[str], int]:
    """sequence.def's lines and the number of sequences."""
    sequences: dict[int, list[int]] = {}
    per_file: dict[str, dict[int, list[int]]] = {}
    for row in rows:
        code = code_of(row["FXY1"], row, "FXY1")
        member = code_of(row["FXY2"], row, "FXY2")
        per_file.setdefault(row["_file"], {}).setdefault(code, []).append(member)
    for listed in per_file.values():
        sequences.update(listed)
    lines = []
    for code in sorted(sequences):
        members = [f"{m:06d}" for m in sequences[code]]
        chunks = [", ".join(members[i : i + 10]) for i in range(0, len(members), 10)]
        lines.append(f'"{code:06d}" = [  ' + ",\n               ".join(chunks) + " ]")
    return lines, len(sequences)


def meaning_of(row: dict[str, str]) -> str:
    parts: list[str] = []
    for column in ("EntryName_en", "EntryName_sub1_en", "EntryName_sub2_en"):
        part = text(row.get(column))
        if part and part not in parts:
            parts.append(part)
    return "; ".join(parts)


def code_table(code: int, rows: list[dict[str, str]]) -> dict[int, str]:
    """One table's meanings by figure (bit number for flag tables)."""
    listed: dict[int, list[tuple[str, str]]] = {}
    ranged: dict[int, str] = {}
    heading = ""
    for row in rows:
        figure = text(row["CodeFigure"])
        meaning = meaning_of(row)
        span = RANGE.fullmatch(figure)
        if not figure:
            heading = meaning
        elif figure.isdecimal():
            if meaning:
                listed.setdefault(int(figure), []).append((heading, meaning))
        elif span:
            low, high = int(span.group(1)), int(span.group(2))
            if meaning and not RESERVATION.match(text(row["EntryName_en"])):
                if low > high or high - low >= MAX_RANGE:
                    raise SystemExit(f"{row['_file']}: {code:06d}: unusable range {figure!r}")
                for value in range(low, high + 1):
                    ranged.setdefault(value, meaning)
        elif not ALL_BITS.fullmatch(figure):
            raise SystemExit(f"{row['_file']}: {code:06d}: unknown code figure {figure!r}")
    table = dict(ranged)
    for value, entries in listed.items():
        if len({meaning for _, meaning in entries}) == 1:
            table[value] = entries[0][1]
        else:
            table[value] = " / ".join(f"{h}: {m}" if h else m for h, m in entries)
    return table


def write_if_changed(path: Path, lines: list[str]) -> None:
    data = "".join(line + "\n" for line in lines).encode()
    if not path.is_file() or path.read_bytes() != data:
        path.write_bytes(data)


def convert(source: Path, out: Path, version: int = 45) -> dict[str, int]:
    """Writes the table directory under `out`; returns what it wrote, counted."""
    # Everything is read and checked before the first file is written.
    elements, types = element_lines(read_rows(source, "BUFRCREX_TableB_en_"))
    sequences, sequence_count = sequence_lines(read_rows(source, "BUFR_TableD_en_"))
    grouped: dict[int, list[dict[str, str]]] = {}
    for row in read_rows(source, "BUFRCREX_CodeFlag_en_"):
        grouped.setdefault(code_of(row["FXY"], row, "FXY"), []).append(row)
    tables = {code: code_table(code, grouped[code]) for code in sorted(grouped)}

    directory = out / "bufr" / "tables" / "0" / "wmo" / str(version)
    codetables = directory / "codetables"
    codetables.mkdir(parents=True, exist_ok=True)
    write_if_changed(directory / "element.table", elements)
    write_if_changed(directory / "sequence.def", sequences)
    written = set()
    flags = 0
    for code, table in tables.items():
        if not table:
            continue
        name = f"{code}.table"
        write_if_changed(codetables / name, [f"{v} {v} {table[v]}" for v in sorted(table)])
        written.add(name)
        flags += types.get(code) == "flag"
    for stale in codetables.glob("*.table"):
        if stale.name not in written:
            stale.unlink()
    return {
        "elements": len(elements) - 1,
        "sequences": sequence_count,
        "code tables": len(written) - flags,
        "flag tables": flags,
    }


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", type=Path, help="directory of the release's CSV files")
    parser.add_argument("out", type=Path, help="definitions root to write into")
    parser.add_argument("--version", type=int, default=45, help="master table version")
    args = parser.parse_args(argv)
    start = time.perf_counter()
    counts = convert(args.source, args.out, args.version)
    took = time.perf_counter() - start
    listed = ", ".join(f"{n} {what}" for what, n in counts.items())
    print(f"wmo_tables: {listed} in {took * 1000:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
