"""Damaged copies of real messages and what each must do: give values or a clean ValueError
through the module, and lose no other message of a file when read with errors="skip".

tests/corpus/test_mutation_sweep.py runs a seeded sample; fuzz/mutation_sweep.py runs the full sweep.
"""

from __future__ import annotations

import random
import time
import warnings
from collections import Counter
from collections.abc import Iterator
from dataclasses import dataclass, field
from pathlib import Path

import _mervane
import mervane


def corpus_messages(corpus: Path) -> list[tuple[str, bytes]]:
    """(file:index, bytes) of every message of the corpus manifest that parses."""
    messages = []
    rows = (corpus / "MANIFEST.tsv").read_text().splitlines()[1:]
    data = {}
    for row in rows:
        name, index, offset = row.split("\t")[:3]
        if name not in data:
            data[name] = (corpus / name).read_bytes()
        start = int(offset)
        length = int.from_bytes(data[name][start + 4 : start + 7], "big")
        msg = data[name][start : start + length]
        try:
            _mervane.parse_bytes(msg)
        except ValueError:
            continue
        messages.append((f"{name}:{index}", msg))
    return messages


def section4_bits(msg: bytes) -> tuple[int, int]:
    """The bit range of section 0 to 3, and of section 4, as (end of 0-3, end of 4)."""
    m = _mervane.parse_bytes(msg)
    s4 = 8 + m.section1_length + m.section2_length + m.section3_length
    return 8 * s4, 8 * (s4 + m.section4_length)


def truncations(msg: bytes) -> Iterator[tuple[str, bytes]]:
    """Every prefix as it is, and every prefix of 8 or more octets with section 0 saying its
    new length, so that parsing reaches the section the cut falls in."""
    for k in range(len(msg)):
        yield f"cut {k}", msg[:k]
        if k >= 8:
            yield f"cut {k}, length fixed", msg[:4] + k.to_bytes(3, "big") + msg[7:k]


def flip(msg: bytes, bit: int) -> bytes:
    data = bytearray(msg)
    data[bit // 8] ^= 0x80 >> (bit % 8)
    return bytes(data)


def bit_flips(msg: bytes, rng: random.Random | None, header: int, data: int):
    """Single-bit flips: `header` of sections 0 to 3 and `data` of section 4 (None: every bit;
    a sample needs `rng`)."""
    end_header, end_data = section4_bits(msg)
    for low, high, count in ((0, end_header, header), (end_header, end_data, data)):
        bits = range(low, high)
        chosen = bits if count is None or count >= len(bits) else rng.sample(bits, count)
        for bit in chosen:
            yield f"bit {bit}", flip(msg, bit)


@dataclass
class Outcomes:
    """What a sweep saw: outcomes counted by kind, the slowest mutant, faults found."""

    counts: Counter = field(default_factory=Counter)
    slowest: tuple[float, str] = (0.0, "")
    faults: list[str] = field(default_factory=list)

    def time(self, label: str, start: float) -> None:
        took = time.perf_counter() - start
        if took > self.slowest[0]:
            self.slowest = (took, label)


def check_module(mutant: bytes, definitions: str, label: str, seen: Outcomes) -> None:
    """parse_bytes and decode_values_with_definitions give a result or a ValueError."""
    start = time.perf_counter()
    try:
        _mervane.parse_bytes(mutant)
        seen.counts["parsed"] += 1
    except ValueError:
        seen.counts["parse refused"] += 1
    try:
        _mervane.decode_values_with_definitions(mutant, definitions)
        seen.counts["decoded"] += 1
    except ValueError:
        seen.counts["decode refused"] += 1
    seen.time(f"{label} (module)", start)


def check_reader(
    mutant: bytes, neighbour: bytes, tables: mervane.Tables | str, label: str, seen: Outcomes
) -> None:
    """The mutant between two good messages, read with errors="skip": both of them come out
    whole at their offsets, and every other message gives subsets or a ValueError."""
    data = neighbour + mutant + neighbour
    expected = {0: neighbour, len(neighbour) + len(mutant): neighbour}
    start = time.perf_counter()
    found = {}
    reader = mervane.read(data, tables=tables, errors="skip")
    with warnings.catch_warnings():
        # A flipped master version may ask for tables newer than any: decoded with a warning.
        warnings.simplefilter("ignore")
        for message in reader:
            found[message.offset] = message.data
            if expected.get(message.offset) == message.data:
                continue
            try:
                message.subsets
                seen.counts["reader decoded"] += 1
            except ValueError:
                seen.counts["reader refused"] += 1
    seen.counts["reader skipped"] += len(reader.skipped)
    seen.time(f"{label} (reader)", start)
    for offset, data in expected.items():
        if found.get(offset) != data:
            seen.faults.append(f"{label}: the good message at byte {offset} was lost")
