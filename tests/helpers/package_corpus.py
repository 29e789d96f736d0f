"""The shared corpus as the package tests see it: MANIFEST.tsv's rows, grouped by file."""

from __future__ import annotations

import csv
from collections import defaultdict
from typing import NamedTuple

import pytest
from table_files import CORPUS

NO_CORPUS = pytest.mark.skip(reason=f"BUFR corpus not found at {CORPUS}")


class Row(NamedTuple):
    file: str
    index: int
    offset: int
    edition: int
    compressed: bool
    subsets: int
    master_version: int


def rows() -> list[Row]:
    manifest = CORPUS / "MANIFEST.tsv"
    if not manifest.is_file():
        return []
    with open(manifest, newline="") as f:
        return [
            Row(
                r["file"],
                int(r["message_index"]),
                int(r["byte_offset"]),
                int(r["edition"]),
                r["compressed"] == "yes",
                int(r["subsets"]),
                int(r["master_version"]),
            )
            for r in csv.DictReader(f, delimiter="\t")
        ]


def by_file() -> dict[str, list[Row]]:
    grouped: dict[str, list[Row]] = defaultdict(list)
    for row in rows():
        grouped[row.file].append(row)
    return dict(grouped)


def file_params() -> list:
    """One pytest.param(name, rows) per corpus file, or one skipped param without a corpus."""
    files = by_file()
    if not files:
        return [pytest.param("", [], id="no-corpus", marks=NO_CORPUS)]
    return [pytest.param(name, found, id=name) for name, found in files.items()]


def message_bytes(name: str, offset: int) -> bytes:
    data = (CORPUS / name).read_bytes()
    return data[offset : offset + int.from_bytes(data[offset + 4 : offset + 7], "big")]
