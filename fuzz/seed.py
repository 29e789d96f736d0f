"""Fills a seed directory per fuzz target from the real corpus and the real tables, at run time
(nothing of the corpus is committed), and adds the hand-made seeds of fuzz/seeds/.

    python fuzz/seed.py OUT [--corpus DIR] [--definitions DIR] [--tables DIR]

OUT/<target>/ gets the seeds; OUT/descriptors.dict is a libFuzzer dictionary of every
descriptor of the tables the decoding targets use, packed as section 3 packs them. A missing
corpus or definitions tree only leaves its seeds out.
"""

from __future__ import annotations

import argparse
import hashlib
import random
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
TARGETS = (
    "framing decode structured expand element_table sequence_def code_table wmo_csv write".split()
)
# The descriptor lists of the write target, in its order (fuzz/write.cpp's kTemplates).
WRITE_TEMPLATES = [
    [307080],
    [309052],
    [310061],
    [309052, 232000, 236000, 101000, 31002, 31031, 204002, 31021, 101000, 31002, 232255, 204000]
    + [235000],
    [301001, 2001, 301011, 301012, 301024, 2003, 2101, 201130, 2106, 201000, 201132, 202130]
    + [2121, 202000, 201000, 201133, 202129, 25001, 202000, 201000, 25020, 25021, 8021, 4025]
    + [111000, 31002, 10007, 204001, 31021, 11001, 204000, 11002, 204001, 31021, 11006, 204000]
    + [21030],
    [311010, 25061, 1015, 1022, 1065, 33002],
]
# Table files are cut into pieces of this many lines: whole files are slow inputs and add
# nothing a piece does not.
PIECE_LINES = 40


def messages_of(data: bytes):
    """The edition-4-or-other frames of `data` whose length fits, as the corpus lays them out."""
    at = data.find(b"BUFR")
    while at >= 0 and at + 8 <= len(data):
        length = int.from_bytes(data[at + 4 : at + 7], "big")
        if length < 8 or at + length > len(data):
            at = data.find(b"BUFR", at + 4)
            continue
        yield data[at : at + length]
        at = data.find(b"BUFR", at + length)


def structured_form(msg: bytes) -> tuple[bytes, bytes] | None:
    """(structured target input, descriptor area) of an edition 4 message, else None."""
    if len(msg) < 30 or msg[7] != 4:
        return None
    s1 = 8 + int.from_bytes(msg[8:11], "big")
    s2 = s1
    if msg[17] & 0x80:
        s2 += int.from_bytes(msg[s1 : s1 + 3], "big")
    if s2 + 7 > len(msg):
        return None
    s3_length = int.from_bytes(msg[s2 : s2 + 3], "big")
    s4 = s2 + s3_length
    if s3_length < 7 or s4 + 4 > len(msg):
        return None
    subsets = msg[s2 + 4 : s2 + 6]
    flags = msg[s2 + 6]
    area = msg[s2 + 7 : s4]
    area = area[: len(area) // 2 * 2][: 2 * 255]
    s4_length = int.from_bytes(msg[s4 : s4 + 3], "big")
    data = msg[s4 + 4 : s4 + s4_length]
    head = bytes([1 if flags & 0x40 else 0]) + subsets + bytes([len(area) // 2])
    return head + area + data, area


def write_form(msg: bytes) -> bytes | None:
    """The write target's input for an edition 4 message of one of its templates, else None."""
    form = structured_form(msg)
    if form is None:
        return None
    head, area = form
    areas = [b"".join(pack(c) for c in t) for t in WRITE_TEMPLATES]
    subsets = int.from_bytes(head[1:3], "big")
    if area not in areas or not 0 < subsets < 256:
        return None
    data = head[4 + len(area) :]
    return bytes([areas.index(area), head[0], subsets, 0]) + data


def pieces(text: bytes, header: bytes = b"", rng=None, count=6):
    """A file's first lines and a few random runs of lines, each after `header`."""
    lines = text.splitlines(keepends=True)
    yield header + b"".join(lines[:PIECE_LINES])
    for _ in range(count if len(lines) > PIECE_LINES else 0):
        start = rng.randrange(len(lines) - PIECE_LINES)
        yield header + b"".join(lines[start : start + PIECE_LINES])


class Seeds:
    def __init__(self, out: Path) -> None:
        self.out = out
        self.count = dict.fromkeys(TARGETS, 0)
        for target in TARGETS:
            (out / target).mkdir(parents=True, exist_ok=True)

    def add(self, target: str, data: bytes) -> None:
        name = hashlib.sha1(data).hexdigest()
        path = self.out / target / name
        if not path.exists():
            path.write_bytes(data)
            self.count[target] += 1


def pack(code: int) -> bytes:
    f, x, y = code // 100000, code // 1000 % 100, code % 1000
    return struct.pack(">H", (f << 14) | (x << 8) | y)


def write_dictionary(tables: Path, out: Path) -> int:
    codes = set()
    for line in (tables / "element.table").read_text().splitlines():
        if line[:6].isdigit():
            codes.add(int(line[:6]))
    for line in (tables / "sequence.def").read_text().splitlines():
        if line.startswith('"') and line[1:7].isdigit():
            codes.add(int(line[1:7]))
    # The operators, with the Y values that mean something on their own.
    for x in (1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23, 24, 25, 32, 35, 36, 37, 41, 42):
        for y in (0, 255, 1, 8, 129):
            codes.add(200000 + x * 1000 + y)
    codes.update(101000 + x * 1000 for x in range(1, 10))
    with open(out, "w") as f:
        for code in sorted(codes):
            f.write('"' + "".join(f"\\x{b:02x}" for b in pack(code)) + '"\n')
    return len(codes)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path)
    parser.add_argument("--corpus", type=Path, default=REPO.parent / "shared" / "corpus")
    parser.add_argument("--definitions", type=Path, default=Path("/usr/share/eccodes/definitions"))
    parser.add_argument(
        "--tables",
        type=Path,
        default=REPO / "build" / "fuzz" / "fuzz" / "definitions" / "bufr/tables/0/wmo/45",
        help="the decoding targets' table directory (for the dictionary)",
    )
    args = parser.parse_args()
    rng = random.Random(20240517)
    seeds = Seeds(args.out)

    for target in ("decode", "structured"):
        for path in sorted((HERE / "seeds" / target).glob("*")):
            seeds.add(target, path.read_bytes())

    if args.corpus.is_dir():
        for path in sorted(args.corpus.rglob("*")):
            if not path.is_file() or path.suffix in (".tsv", ".md"):
                continue
            data = path.read_bytes()
            if len(data) <= 1 << 16:
                seeds.add("framing", data)
            for msg in messages_of(data):
                seeds.add("decode", msg)
                form = structured_form(msg)
                if form is not None:
                    seeds.add("structured", form[0])
                    seeds.add("expand", form[1])
                written = write_form(msg)
                if written is not None:
                    seeds.add("write", written)
        # Two messages with junk around and between them, as files from a feed hold them.
        messages = [m for p in sorted(args.corpus.glob("*/*")) for m in messages_of(p.read_bytes())]
        for _ in range(20):
            a, b = rng.sample(messages, 2)
            seeds.add("framing", b"\r\r\n001\r\r\n" + a + b"\r\r\n\x03" + b + b"7777BUFR")

    if (args.definitions / "bufr" / "tables").is_dir():
        tables = args.definitions / "bufr" / "tables"
        for element_table in sorted(tables.rglob("element.table")):
            for piece in pieces(element_table.read_bytes(), rng=rng, count=2):
                seeds.add("element_table", piece)
        for sequence_def in sorted(tables.rglob("sequence.def")):
            for piece in pieces(sequence_def.read_bytes(), rng=rng, count=2):
                seeds.add("sequence_def", piece)
        code_tables = sorted(tables.rglob("codetables/*.table"))
        for table in rng.sample(code_tables, min(400, len(code_tables))):
            seeds.add("code_table", table.stem.encode() + b"\n" + table.read_bytes()[:4096])

    csv_dir = REPO / "tables" / "wmo-bufr4"
    b_files = sorted(csv_dir.glob("BUFRCREX_TableB_en_*.csv"))
    d_files = sorted(csv_dir.glob("BUFR_TableD_en_*.csv"))
    for b_file, d_file in zip(b_files, d_files):
        b_lines = b_file.read_bytes().splitlines(keepends=True)
        d_lines = d_file.read_bytes().splitlines(keepends=True)
        b_pieces = list(pieces(b"".join(b_lines[1:]), b_lines[0], rng, 1))
        d_pieces = (
            list(pieces(b"".join(d_lines[1:]), d_lines[0], rng, 1)) if len(d_lines) > 1 else []
        )
        for b in b_pieces:
            seeds.add("wmo_csv", b)
            for d in d_pieces:
                seeds.add("wmo_csv", b + b"\x1e" + d)

    if (args.tables / "element.table").is_file():
        entries = write_dictionary(args.tables, args.out / "descriptors.dict")
        print(f"descriptors.dict: {entries} entries")
    for target, n in seeds.count.items():
        print(f"{target}: {n} seeds added")


if __name__ == "__main__":
    main()
