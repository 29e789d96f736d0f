#!/usr/bin/env python3
"""Builds the table store: every master table version and the centres' local tables in one file.

    python tools/build_store.py [--eccodes DIR] [--wmo-versions DIR] [--wmo45 DIR] [--out FILE]

Sources:

- an ecCodes BUFR tables tree (`--eccodes`, Debian's libeccodes-data:
  /usr/share/eccodes/definitions/bufr/tables/0): every master version `wmo/<v>` it holds
  (alias files and links followed) and every local directory `local/<lv or 19-lv>/<centre>/<sub>`;
- the WMO CSV releases 40..44 (`--wmo-versions`, one `vNN` directory each) and 45 (`--wmo45`),
  converted by tools/wmo_tables.py. The release carries no common code tables (C-1, C-5, ...):
  an element of a code or flag table unit whose table the conversion lacks takes the table of
  the newest ecCodes version that has one.

Files are read by the rules of the core's ecCodes loader, so a table set loaded from the store
is the one the loader gives for its directory. Each distinct string, element row, sequence and
code table is stored once; a table set is a list of references. The output depends only on the
input.

The store also holds one key and one name per element code:

- key: the abbreviation in the newest ecCodes master version that names the code, else in the
  local table that names it (local versions newest first, then centre and sub-centre), else the
  camelCase of the WMO name. Where codes share a key, the code holding it in the newest ecCodes
  version that uses it keeps it (where that version gives it to several, or none holds it, a
  WMO code before a local one, then the code the newest version's sequences use most, then the
  lowest: 012101 keeps airTemperature, 012001 gets airTemperature_012001); the others get
  "<key>_<FXXYYY>".
- name: the name in the newest master version that has the code (WMO wording for 40..45), else
  in the local table the key came from.

Layout (little-endian 32-bit words): "MERVTBLS", format 1, the section count, then one
(offset, size) pair per section, each section 4-byte aligned, in this order:

  0 string offsets   n + 1 words, rising; string i is bytes [o[i], o[i+1]) of section 1
  1 string bytes     UTF-8
  2 elements         code, abbreviation, type, name, unit, scale, reference low, high, width
  3 sequences        code, first member, member count
  4 members          descriptor codes
  5 code tables      first entry, entry count
  6 entries          figure low, figure high, meaning
  7 table sets       master table, master version, local version, centre, sub-centre, flags
                     (1 local, 2 local directory named "19-<lv>"), then first and count of its
                     element ids, sequence ids and (code, code table id) pairs in section 8
  8 references       ids
  9 names            code, key, name
"""

from __future__ import annotations

import argparse
import os
import re
import struct
import sys
import tempfile
import time
from collections import Counter
from collections.abc import Callable
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wmo_tables  # noqa: E402

REPO = Path(__file__).resolve().parents[1]
ECCODES = Path("/usr/share/eccodes/definitions/bufr/tables/0")
WMO_VERSIONS = REPO.parent / "shared" / "tables" / "wmo-bufr4-versions"
WMO_45 = REPO / "tables" / "wmo-bufr4"
OUT = REPO / "tables" / "store" / "tables.bin"
MAGIC = b"MERVTBLS"
FORMAT = 1
SECTIONS = 10
LOCAL, NAMED_19 = 1, 2

# The white space of the core's text functions (Unicode White_Space).
SPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"
SPACES = re.compile(f"[{re.escape(SPACE)}]+")
NUMBER = re.compile(r"\+?[0-9]+")
SIGNED = re.compile(r"[+-]?[0-9]+")
LINE_END = re.compile(r"\r\n|\r|\n")

Element = tuple[int, str, str, str, str, int, int, int]


@dataclass
class Tables:
    elements: dict[int, Element] = field(default_factory=dict)
    sequences: dict[int, tuple[int, ...]] = field(default_factory=dict)
    code_tables: dict[int, dict[int, str]] = field(default_factory=dict)


def fail(path: Path, what: str) -> SystemExit:
    return SystemExit(f"build_store: {path}: {what}")


def number(text: str, path: Path, pattern: re.Pattern[str] = NUMBER) -> int:
    if not pattern.fullmatch(text):
        raise fail(path, f"bad number {text!r}")
    return int(text)


def code_of(text: str, path: Path) -> int:
    value = number(text.strip(SPACE).strip('"'), path)
    if value >= 1 << 32:
        raise fail(path, f"bad descriptor code {text!r}")
    return value


def utf8(path: Path) -> str:
    try:
        return path.read_bytes().decode("utf-8")
    except UnicodeDecodeError as exc:
        raise fail(path, str(exc)) from None


def records(text: str, separator: str):
    """The records of '|'-separated text with "#" comment lines, as the core's CSV reader."""
    if '"' not in text:
        for line in LINE_END.split(text):
            if line and not line.startswith("#"):
                yield line.split(separator)
        return
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in "\r\n":
            i += 1
            continue
        if c == "#":
            while i < n and text[i] not in "\r\n":
                i += 1
            continue
        fields = []
        while True:
            piece = []
            if i < n and text[i] == '"':
                i += 1
                while i < n:
                    if text[i] == '"':
                        if i + 1 < n and text[i + 1] == '"':
                            piece.append('"')
                            i += 2
                            continue
                        i += 1
                        break
                    piece.append(text[i])
                    i += 1
            # Text after a closing quote joins the field as it stands.
            while i < n and text[i] not in (separator, "\r", "\n"):
                piece.append(text[i])
                i += 1
            fields.append("".join(piece))
            if i < n and text[i] == separator:
                i += 1
                continue
            if i < n:
                i += 2 if text[i] == "\r" and text[i + 1 : i + 2] == "\n" else 1
            break
        yield fields


def read_elements(tables: Tables, path: Path) -> None:
    expected = None
    for f in records(utf8(path), "|"):
        if expected is None:
            expected = len(f)
        elif len(f) != expected and len(f) < 8:
            raise fail(path, f"a record of {len(f)} fields after {expected}")
        if len(f) < 8:
            continue
        code = code_of(f[0], path)
        width = f[7].rstrip(" \t") if len(f) == 8 else f[7]
        tables.elements[code] = (
            code,
            f[1],
            f[2],
            f[3],
            f[4],
            number(f[5], path, SIGNED),
            number(f[6], path, SIGNED),
            number(width, path),
        )


def read_sequences(tables: Tables, path: Path) -> None:
    def add(entry: str) -> None:
        eq = entry.find("=")
        if eq < 0:
            return
        code = code_of(entry[:eq].strip(SPACE).strip('"'), path)
        rest = entry[eq + 1 :]
        start, end = rest.find("["), rest.find("]")
        if start < 0 or end < start:
            raise fail(path, f"bad sequence {entry!r}")
        pieces = (p.strip(SPACE) for p in rest[start + 1 : end].split(","))
        tables.sequences[code] = tuple(code_of(p, path) for p in pieces if p)

    gathered = None
    for line in utf8(path).split("\n"):
        line = line.removesuffix("\r").strip(SPACE)
        if not line or line.startswith("#"):
            continue
        complete = "]" in line
        if gathered is None:
            if complete:
                add(line)
            else:
                gathered = line
        else:
            gathered += " " + line
            if complete:
                add(gathered)
                gathered = None


def read_code_table(path: Path) -> dict[int, str]:
    table = {}
    for line in utf8(path).split("\n"):
        words = SPACES.split(line.strip(SPACE))
        if not words[0] or words[0].startswith("#") or len(words) < 3:
            continue
        table[number(words[0], path)] = " ".join(words[2:])
    return table


def read_code_tables(tables: Tables, directory: Path) -> None:
    names = sorted(
        (p.name for p in directory.iterdir() if p.name.endswith(".table")),
        key=lambda name: os.fsencode(name),
    )
    for name in names:
        dot = name.rfind(".")
        tables.code_tables[code_of(name[:dot] if dot > 0 else name, directory / name)] = (
            read_code_table(directory / name)
        )


def resolve(path: Path) -> Path:
    """The table directory `path` stands for, following alias files naming a sibling."""
    seen = []
    while not path.is_dir():
        if not path.is_file():
            raise fail(path, "no such table directory")
        target = path.read_text(encoding="utf-8").strip(SPACE)
        if not target or "/" in target or "\\" in target or "\0" in target:
            raise fail(path, f"invalid alias {target!r}")
        seen.append(path)
        path = path.parent / target
        if path in seen:
            raise fail(path, "the aliases form a loop")
    return path


def read_master(directory: Path) -> Tables:
    tables = Tables()
    read_elements(tables, directory / "element.table")
    read_sequences(tables, directory / "sequence.def")
    if (directory / "codetables").exists():
        read_code_tables(tables, directory / "codetables")
    return tables


def read_local(directory: Path) -> Tables:
    tables = Tables()
    if (directory / "element.table").exists():
        read_elements(tables, directory / "element.table")
    if (directory / "sequence.def").exists():
        read_sequences(tables, directory / "sequence.def")
    if (directory / "codetables").exists():
        read_code_tables(tables, directory / "codetables")
    return tables


def is_table_unit(unit: str) -> bool:
    folded = unit.upper()
    return "CODE TABLE" in folded or "FLAG TABLE" in folded


# (master table, flags, local version, centre, sub-centre) of a local set.
LocalKey = tuple[int, int, int, int, int]


def read_eccodes(root: Path) -> tuple[dict[int, Tables], dict[LocalKey, Tables]]:
    masters = {}
    wmo = root / "wmo"
    for entry in sorted(wmo.iterdir(), key=lambda p: p.name):
        if entry.name.isdecimal():
            masters[int(entry.name)] = read_master(resolve(entry))
    locals_ = {}
    local = root / "local"
    master_table = int(root.name)
    for version_dir in sorted(local.iterdir()) if local.is_dir() else ():
        name = version_dir.name
        flags = LOCAL | (NAMED_19 if name.startswith("19-") else 0)
        version = name.removeprefix("19-")
        if not version.isdecimal() or not version_dir.is_dir():
            continue
        for centre in sorted(version_dir.iterdir()):
            if not centre.name.isdecimal() or not centre.is_dir():
                continue
            for sub in sorted(centre.iterdir()):
                if sub.name.isdecimal() and sub.is_dir():
                    key = (master_table, flags, int(version), int(centre.name), int(sub.name))
                    locals_[key] = read_local(sub)
    return masters, locals_


def read_wmo(source: Path, version: int, eccodes: dict[int, Tables]) -> Tables:
    """One CSV release as tools/wmo_tables.py converts it, with the code tables it lacks."""
    with tempfile.TemporaryDirectory() as out:
        wmo_tables.convert(source, Path(out), version)
        tables = read_master(Path(out) / "bufr" / "tables" / "0" / "wmo" / str(version))
    newest_first = [eccodes[v] for v in sorted(eccodes, reverse=True)]
    for code, element in tables.elements.items():
        if code in tables.code_tables or not is_table_unit(element[4]):
            continue
        for older in newest_first:
            if code in older.code_tables:
                tables.code_tables[code] = older.code_tables[code]
                break
    return tables


def local_order(key: LocalKey) -> tuple[int, ...]:
    """Newest local version first, then centre and sub-centre."""
    master_table, flags, version, centre, sub = key
    return (master_table, -version, flags, centre, sub)


def preference(uses: Counter[int]) -> Callable[[int], tuple[bool, int, int]]:
    """Which of the codes sharing a key keeps it: WMO's own (X < 48, Y < 192) before a local
    one, then the one the newest master version's sequences use most (so 005001, high accuracy,
    keeps latitude, and 012101 airTemperature), then the lowest."""

    def rank(code: int) -> tuple[bool, int, int]:
        return (code // 1000 % 100 < 48 and code % 1000 < 192, uses[code], -code)

    return rank


def keys_and_names(
    wmo: dict[int, Tables], eccodes: dict[int, Tables], locals_: dict[LocalKey, Tables]
) -> tuple[dict[int, tuple[str, str]], list[str]]:
    """Each code's (key, name), and the clashes resolved, described."""
    ecc_newest = [eccodes[v] for v in sorted(eccodes, reverse=True)]
    local_sets = [locals_[k] for k in sorted(locals_, key=local_order)]
    masters_newest = [t for _, t in sorted({**eccodes, **wmo}.items(), reverse=True)]
    codes = set().union(*(t.elements for t in [*wmo.values(), *eccodes.values(), *local_sets]))
    wanted: dict[int, str] = {}
    names: dict[int, str] = {}
    for code in sorted(codes):
        source = next((t for t in ecc_newest if code in t.elements), None)
        master = next((t for t in masters_newest if code in t.elements), None)
        local = next((t for t in local_sets if code in t.elements), None)
        if source is None and local is not None and master is None:
            source = local
        if source is not None:
            wanted[code] = source.elements[code][1]
        else:
            wanted[code] = wmo_tables.camel_key(master.elements[code][3])
        names[code] = (master or local).elements[code][3]
    # Who holds a key: its code in the newest ecCodes table set using it; where that set gives
    # it to several, or none holds it, the one preferred.
    newest = masters_newest[0]
    rank = preference(Counter(m for members in newest.sequences.values() for m in members))
    holders: dict[str, int] = {}
    for tables in [*ecc_newest, *local_sets]:
        best: dict[str, int] = {}
        for code, element in tables.elements.items():
            if element[1] not in best or rank(code) > rank(best[element[1]]):
                best[element[1]] = code
        for key, code in best.items():
            holders.setdefault(key, code)
    by_key: dict[str, list[int]] = {}
    for code, key in wanted.items():
        by_key.setdefault(key, []).append(code)
    result = {}
    clashes = []
    for key, sharing in sorted(by_key.items()):
        keeper = holders.get(key) if holders.get(key) in sharing else max(sharing, key=rank)
        for code in sharing:
            result[code] = (key if code == keeper else f"{key}_{code:06d}", names[code])
        if len(sharing) > 1:
            others = ", ".join(f"{c:06d}" for c in sharing if c != keeper)
            clashes.append(f"{key}: {keeper:06d} keeps it; {others}")
    final = [key for key, _ in result.values()]
    if len(set(final)) != len(final):
        raise SystemExit("build_store: a renamed key meets another key")
    return result, clashes


class Writer:
    def __init__(self) -> None:
        self.strings: dict[str, int] = {}
        self.elements: dict[Element, int] = {}
        self.sequences: dict[tuple[int, tuple[int, ...]], int] = {}
        self.code_tables: dict[tuple[tuple[int, int], ...], int] = {}
        self.members: list[int] = []
        self.entries: list[tuple[int, int, int]] = []
        self.sets: list[tuple[int, ...]] = []
        self.refs: list[int] = []

    def string(self, text: str) -> int:
        return self.strings.setdefault(text, len(self.strings))

    def add_set(self, key: tuple[int, ...], tables: Tables) -> None:
        element_ids = []
        for code in sorted(tables.elements):
            e = tables.elements[code]
            row = (e[0], *(self.string(s) for s in e[1:5]), *e[5:])
            element_ids.append(self.elements.setdefault(row, len(self.elements)))
        sequence_ids = []
        for code in sorted(tables.sequences):
            row = (code, tables.sequences[code])
            if row not in self.sequences:
                self.sequences[row] = len(self.sequences)
                self.members.extend(row[1])
            sequence_ids.append(self.sequences[row])
        pairs = []
        for code in sorted(tables.code_tables):
            table = tables.code_tables[code]
            row = tuple((figure, self.string(table[figure])) for figure in sorted(table))
            if row not in self.code_tables:
                self.code_tables[row] = len(self.code_tables)
                self.entries.extend((f & 0xFFFFFFFF, f >> 32, m) for f, m in row)
            pairs += [code, self.code_tables[row]]
        first = len(self.refs)
        self.refs += element_ids + sequence_ids + pairs
        self.sets.append(
            (
                *key,
                first,
                len(element_ids),
                first + len(element_ids),
                len(sequence_ids),
                first + len(element_ids) + len(sequence_ids),
                len(pairs) // 2,
            )
        )

    def pack(self, names: dict[int, tuple[str, str]]) -> bytes:
        name_rows = [(c, self.string(k), self.string(n)) for c, (k, n) in sorted(names.items())]
        blob = bytearray()
        offsets = [0]
        for text in self.strings:
            blob += text.encode()
            offsets.append(len(blob))
        member_rows = []
        start = 0
        for code, members in self.sequences:
            member_rows.append((code, start, len(members)))
            start += len(members)
        table_rows = []
        start = 0
        for row in self.code_tables:
            table_rows.append((start, len(row)))
            start += len(row)
        element_rows = [
            (*e[:5], e[5] & 0xFFFFFFFF, e[6] & 0xFFFFFFFF, (e[6] >> 32) & 0xFFFFFFFF, e[7])
            for e in self.elements
        ]
        sections = [
            words(offsets),
            bytes(blob),
            words(v for row in element_rows for v in row),
            words(v for row in member_rows for v in row),
            words(self.members),
            words(v for row in table_rows for v in row),
            words(v for row in self.entries for v in row),
            words(v for row in self.sets for v in row),
            words(self.refs),
            words(v for row in name_rows for v in row),
        ]
        out = bytearray(MAGIC + struct.pack("<II", FORMAT, len(sections)))
        out += bytes(8 * len(sections))
        for i, data in enumerate(sections):
            struct.pack_into("<II", out, 16 + 8 * i, len(out), len(data))
            out += data + bytes(-len(data) % 4)
        return bytes(out)


def words(values) -> bytes:
    values = list(values)
    return struct.pack(f"<{len(values)}I", *values)


def build(eccodes_root: Path, wmo_versions: Path, wmo45: Path) -> tuple[bytes, dict[str, object]]:
    eccodes, locals_ = read_eccodes(eccodes_root)
    sources = {v: wmo_versions / f"v{v}" for v in range(40, 45)}
    sources[45] = wmo45
    wmo = {v: read_wmo(path, v, eccodes) for v, path in sources.items()}
    master_table = int(eccodes_root.name)
    writer = Writer()
    for version, tables in sorted({**eccodes, **wmo}.items()):
        writer.add_set((master_table, version, 0, 0, 0, 0), tables)
    for key in sorted(locals_):
        table, flags, version, centre, sub = key
        writer.add_set((table, 0, version, centre, sub, flags), locals_[key])
    names, clashes = keys_and_names(wmo, eccodes, locals_)
    data = writer.pack(names)
    facts = {
        "versions": sorted({**eccodes, **wmo}),
        "local sets": len(locals_),
        "centres": sorted({k[3] for k in locals_}),
        "elements": len(writer.elements),
        "sequences": len(writer.sequences),
        "code tables": len(writer.code_tables),
        "strings": len(writer.strings),
        "codes named": len(names),
        "clashes": clashes,
    }
    return data, facts


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--eccodes", type=Path, default=ECCODES, help="ecCodes bufr/tables/0")
    parser.add_argument("--wmo-versions", type=Path, default=WMO_VERSIONS, help="v40..v44 CSV")
    parser.add_argument("--wmo45", type=Path, default=WMO_45, help="the v45 CSV release")
    parser.add_argument("--out", type=Path, default=OUT, help="the store file to write")
    parser.add_argument("--verbose", action="store_true", help="list the key clashes")
    args = parser.parse_args(argv)
    start = time.perf_counter()
    data, facts = build(args.eccodes, args.wmo_versions, args.wmo45)
    args.out.parent.mkdir(parents=True, exist_ok=True)
    if not args.out.is_file() or args.out.read_bytes() != data:
        args.out.write_bytes(data)
    took = time.perf_counter() - start
    clashes = facts.pop("clashes")
    for what, value in facts.items():
        print(f"{what:12} {value}")
    print(f"{'key clashes':12} {len(clashes)}")
    if args.verbose:
        for clash in clashes:
            print("  " + clash)
    print(f"build_store: {len(data)} bytes to {args.out} in {took:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
