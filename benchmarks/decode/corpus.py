"""The corpus messages the rows decode, and the files that hand them to the workers."""

from __future__ import annotations

import csv
from pathlib import Path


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


def write_messages(path: Path, messages) -> Path:
    path.write_bytes(b"".join(messages))
    return path
