"""Writes the hand-made seeds of fuzz/seeds/: small messages that reach what a campaign from
the real corpus tends not to reach (bitmapped reads of quality, statistics and replaced values
in compressed messages, difference statistics, bitmaps that point outside the history, data
given once for a delayed repetition).

    python fuzz/make_seeds.py

Each seed is written twice: as a whole message for the decode target and in the structured
target's form (flags, subsets, descriptor count, descriptors, section 4 data). Descriptors are
those of the WMO tables, master version 45, which the targets decode with.
"""

from __future__ import annotations

import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "helpers"))

from bufr_writer import Bits, message, pack_descriptor, section1  # noqa: E402

# Widths in version 45: 012101 and 012103 16 bits, 010004 14, 001015 160, 031031 1, 033007 7.
T, TD, P, NAME, PRESENT, CONFIDENCE = 12101, 12103, 10004, 1015, 31031, 33007


def num(width: int, values: list[int]) -> tuple:
    return ("n", width, values)


def text(octets: int, values: list[bytes], extra_bits: int = 0) -> tuple:
    """A character column; `extra_bits` widen its reference (225255 adds one bit to any width)."""
    return ("t", (octets, extra_bits), values)


def uncompressed(columns: list[tuple]) -> Bits:
    """Each column's values of one subset, in walk order."""
    bits = Bits()
    for kind, width, (value,) in columns:
        if kind == "n":
            bits.uint(value, width)
        else:
            octets, extra_bits = width
            bits.raw(value.ljust(octets, b" ")).uint(0, extra_bits)
    return bits


def compressed(columns: list[tuple]) -> Bits:
    """Columns as compression writes them: R0, the increment width, then the increments."""
    bits = Bits()
    for kind, width, values in columns:
        if kind == "t":
            octets, extra_bits = width
            if len(set(values)) == 1:
                bits.raw(values[0].ljust(octets, b" ")).uint(0, extra_bits).uint(0, 6)
            else:
                bits.raw(b"\0" * octets).uint(0, extra_bits).uint(octets, 6)
                for value in values:
                    bits.raw(value.ljust(octets, b" "))
            continue
        low = min(values)
        spread = max(values) - low
        increment = spread.bit_length() + (1 if spread else 0)
        bits.uint(low, width).uint(increment, 6)
        if increment:
            for value in values:
                bits.uint(value - low, increment)
    return bits


# Four elements, a bitmap marking the first, third and fourth present, then each kind of
# bitmapped read over it: quality, substituted, first-order statistics, difference statistics
# (one bit wider, reference -2^width) and replaced values, the bitmap reused each time.
BITMAPPED = [T, TD, P, NAME, 222000, 236000, 101004, PRESENT, CONFIDENCE, CONFIDENCE, CONFIDENCE]
BITMAPPED += [223000, 237000, 223255, 223255, 223255]
BITMAPPED += [224000, 237000, 224255, 224255, 224255]
BITMAPPED += [225000, 237000, 225255, 225255, 225255]
BITMAPPED += [232000, 237000, 232255, 232255, 232255, 235000]


def bitmapped_columns(subsets: int) -> list[tuple]:
    def each(*values):
        return list(values[:subsets])

    station = text(20, each(b"FIRST STATION", b"SECOND"))
    station_difference = text(20, each(b"FIRST STATION", b"SECOND"), extra_bits=1)
    cols = [num(16, each(27315, 28000)), num(16, each(27000, 27100)), num(14, each(10132, 9000))]
    cols += [station]
    cols += [num(1, each(0, 0)), num(1, each(1, 1)), num(1, each(0, 0)), num(1, each(0, 0))]
    cols += [num(7, each(70, 90)), num(7, each(100, 127)), num(7, each(50, 50))]
    cols += [num(16, each(27320, 28010)), num(14, each(10130, 9010)), station]
    cols += [num(16, each(27300, 28100)), num(14, each(10100, 8000)), station]
    # 225255: 17 and 15 bits, read relative to -2^16 and -2^14.
    cols += [num(17, each(65536 + 5, 65536 - 7)), num(15, each(16384 + 20, 16384))]
    cols += [station_difference]
    cols += [num(16, each(27315, 27315)), num(14, each(10132, 9000)), station]
    return cols


# The difference statistics path alone, uncompressed.
DIFFERENCE = [T, P, 225000, 236000, 101002, PRESENT, 225255, 225255]
DIFFERENCE_COLUMNS = [num(16, [27315]), num(14, [10132]), num(1, [0]), num(1, [0])]
DIFFERENCE_COLUMNS += [num(17, [65536 - 12]), num(15, [16384 + 3])]

# One element of history and a bitmap of three present entries: the second bitmapped read
# points past the history and fails.
OUTSIDE = [T, 223000, 236000, 101003, PRESENT, 223255, 223255]
OUTSIDE_COLUMNS = [num(16, [27315, 27000]), num(1, [0, 0]), num(1, [0, 0]), num(1, [0, 0])]
OUTSIDE_COLUMNS += [num(16, [27310, 27010]), num(16, [0, 0])]

# A bitmap cancelled (235000) and then reused (237000): there is none, so nothing is read.
CANCELLED = [T, TD, 223000, 236000, 101002, PRESENT, 223255, 235000, 223000, 237000, 223255, T]
CANCELLED_COLUMNS = [num(16, [27315, 27000]), num(16, [27000, 26900])]
CANCELLED_COLUMNS += [num(1, [1, 1]), num(1, [0, 0]), num(16, [27010, 26910])]
CANCELLED_COLUMNS += [num(16, [29000, 29100])]

# A delayed replication builds the bitmap; its factor enters the history, so a bitmap of one
# more entry than the elements before it points at the factor.
FACTOR = [T, TD, 223000, 236000, 101000, 31001, PRESENT, 223255, 223255, 223255]
FACTOR_COLUMNS = [num(16, [27315, 27000]), num(16, [27000, 26900]), num(8, [3, 3])]
FACTOR_COLUMNS += [num(1, [0, 0]), num(1, [0, 0]), num(1, [0, 0])]
FACTOR_COLUMNS += [num(16, [27310, 27010]), num(16, [26990, 26890]), num(8, [3, 3])]


# A delayed repetition (031011) of three over one copy of its data, a delayed replication
# inside it, then a text read after it.
REPETITION = [104000, 31011, T, 101000, 31001, P, NAME]
REPETITION_COLUMNS = [num(8, [3, 3]), num(16, [27315, 27000]), num(8, [2, 2])]
REPETITION_COLUMNS += [num(14, [10132, 9000]), num(14, [10100, 9010])]
REPETITION_COLUMNS += [text(20, [b"FIRST STATION", b"SECOND"])]


def seeds():
    """(name, descriptors, subsets, compressed, section 4 data)."""
    for subsets, packed in ((1, False), (2, True)):
        columns = bitmapped_columns(subsets)
        data = (compressed(columns) if packed else uncompressed(columns)).to_bytes()
        yield (
            f"bitmapped-{'compressed' if packed else 'uncompressed'}",
            BITMAPPED,
            subsets,
            packed,
            data,
        )
    yield (
        "difference-uncompressed",
        DIFFERENCE,
        1,
        False,
        uncompressed(DIFFERENCE_COLUMNS).to_bytes(),
    )
    for name, descriptors, columns in (
        ("bitmap-outside-history", OUTSIDE, OUTSIDE_COLUMNS),
        ("bitmap-cancelled-then-reused", CANCELLED, CANCELLED_COLUMNS),
        ("bitmap-points-at-factor", FACTOR, FACTOR_COLUMNS),
        ("repetition", REPETITION, REPETITION_COLUMNS),
    ):
        yield f"{name}-compressed", descriptors, 2, True, compressed(columns).to_bytes()
        first = [(kind, width, values[:1]) for kind, width, values in columns]
        yield f"{name}-uncompressed", descriptors, 1, False, uncompressed(first).to_bytes()


def structured_input(descriptors, subsets, packed, data) -> bytes:
    head = struct.pack(">BHB", 1 if packed else 0, subsets, len(descriptors))
    return head + b"".join(pack_descriptor(c) for c in descriptors) + data


def main() -> None:
    s1 = section1(master_version=45)
    for target in ("decode", "structured"):
        (HERE / "seeds" / target).mkdir(parents=True, exist_ok=True)
    for name, descriptors, subsets, packed, data in seeds():
        whole = message(descriptors, data, subsets=subsets, compressed=packed, s1=s1)
        (HERE / "seeds" / "decode" / f"{name}.bufr").write_bytes(whole)
        structured = structured_input(descriptors, subsets, packed, data)
        (HERE / "seeds" / "structured" / name).write_bytes(structured)


if __name__ == "__main__":
    main()
