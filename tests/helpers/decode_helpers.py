"""Shared set-up of the decoding tests: one table directory and short ways to decode."""

from __future__ import annotations

from pathlib import Path

import _mervane
from bufr_writer import Bits, message
from table_files import element, write_table_dir

# The elements most decode tests share. Class 63 codes are made up for edge cases.
STANDARD_ELEMENTS = [
    element(1001, "WMO BLOCK NUMBER", "Numeric", 0, 0, 7),
    element(1002, "WMO STATION NUMBER", "Numeric", 0, 0, 10),
    element(1015, "STATION OR SITE NAME", "CCITT IA5", 0, 0, 64),
    element(2001, "TYPE OF STATION", "CODE TABLE", 0, 0, 2),
    element(12001, "TEMPERATURE/AIR TEMPERATURE", "K", 1, 0, 12),
    element(12101, "TEMPERATURE/AIR TEMPERATURE", "K", 2, 0, 16),
    element(31001, "DELAYED DESCRIPTOR REPLICATION FACTOR", "Numeric", 0, 0, 8),
    element(31002, "EXTENDED DELAYED DESCRIPTOR REPLICATION FACTOR", "Numeric", 0, 0, 16),
    element(31021, "ASSOCIATED FIELD SIGNIFICANCE", "CODE TABLE", 0, 0, 6),
    element(31031, "DATA PRESENT INDICATOR", "FLAG TABLE", 0, 0, 1),
    element(63000, "ZERO WIDTH", "Numeric", 0, 0, 0),
    element(63001, "SIXTY-FOUR BITS", "Numeric", 0, 0, 64),
    element(63002, "SCALE MINUS FIVE", "Numeric", -5, 0, 8),
    element(63003, "TEN BITS SCALED", "K", 1, -40, 10),
    element(63004, "TWELVE BITS SCALED", "K", 1, -5, 12),
    element(63005, "HUGE REFERENCE", "Numeric", 0, 2**53 + 1, 2),
    element(63006, "TINY STEP", "Numeric", 5, 0, 4),
    element(63007, "EXTREME SCALE", "Numeric", -400, 0, 2),
    element(63008, "EXTREME SCALE NEGATIVE", "Numeric", -400, -1, 1),
    element(63010, "THREE BITS", "Numeric", 0, 0, 3),
    element(63011, "FIVE BITS", "Numeric", 0, 0, 5),
    element(63012, "SIXTY BITS", "Numeric", 0, 0, 60),
    element(63013, "WIDEST", "Numeric", 0, 0, 65535),
    element(63014, "TWELVE BIT TEXT", "CCITT IA5", 0, 0, 12),
    element(63015, "SIXTEEN BIT TEXT", "CCITT IA5", 0, 0, 16),
    element(63016, "TEXT FACTOR", "CCITT IA5", 0, 0, 8),
    element(63017, "SIXTY-THREE BITS", "Numeric", 0, 0, 63),
]

STANDARD_CODETABLES = {
    2001: {0: "Automatic station", 1: "Manned station", 3: "Missing value"},
    31021: {1: "1-bit indicator of quality"},
}

# 340001 -> 340002 -> ... -> 340064 -> [001001]: its deepest members are walked at depth 64.
SEQUENCES: dict[int, list[int]] = {340000 + k: [340001 + k] for k in range(1, 64)}
SEQUENCES[340064] = [1001]
SEQUENCES[340000] = [340001]  # one level deeper than allowed
SEQUENCES[340100] = [340100]  # contains itself
SEQUENCES[301001] = [1001, 1002]
SEQUENCES[301002] = [201130, 1001]
SEQUENCES[301003] = [102002, 1001, 1002]
SEQUENCES[301004] = [999999]  # no section 3 can hold a code with F above 3


# The made-up entries the package refuses to load: no message can be decoded with them.
UNUSABLE = {63000, 63005, 63007, 63008, 63013}


def make_tables(directory: Path, usable_only: bool = False) -> str:
    elements = [e for e in STANDARD_ELEMENTS if not usable_only or e[0] not in UNUSABLE]
    return str(
        write_table_dir(
            directory,
            elements=elements,
            sequences=SEQUENCES,
            codetables=STANDARD_CODETABLES,
        )
    )


def decode(tables: str, descriptors: list[int], data: Bits | bytes, **kwargs):
    return _mervane.decode_values(message(descriptors, data, **kwargs), tables)


def fields(values) -> list[tuple]:
    """What a value holds, as one comparable tuple per value."""
    return [(v.descriptor, v.raw, v.raw_value, v.raw_text, v.raw_meaning) for v in values]


# The elements and code tables of the DecodedValue tests.
VALUE_ELEMENTS = STANDARD_ELEMENTS + [
    element(63100, "PLAIN", "Numeric", 0, 0, 64),
    element(63101, "SCALE 4", "Numeric", 4, 0, 8),
    element(63102, "SCALE 5", "Numeric", 5, 0, 8),
    element(63103, "SCALE 6", "Numeric", 6, 0, 8),
    element(63104, "NEGATIVE", "Numeric", -2, -2500000000000000000, 2),
    element(63105, "EXTREME", "Numeric", -400, 0, 2),
    element(63106, "EXTREME NEGATIVE", "Numeric", -400, -1, 2),
    element(63107, "ANY TEXT", "CCITT IA5", 0, 0, 96),
    element(63108, "QUOTED MEANINGS", "CODE TABLE", 0, 0, 4),
]


VALUE_CODETABLES = {
    2001: {0: "Automatic station", 1: "Sea station"},
    63108: {
        1: 'say "hi"\\',
        2: "Station \u00e9t\u00e9 \u00b0C 'a'",
        3: "e\u0301 zero\u200bwidth",
        4: "soft\u00adhyphen\u2060joiner\ufeffmark",
    },
}
