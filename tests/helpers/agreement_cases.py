"""The messages that cannot agree with ecCodes, and why: shared by the agreement tests of the
module and of the package."""

from __future__ import annotations

import os
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

try:
    import eccodes
except (ImportError, RuntimeError):  # RuntimeError: bindings without their library
    eccodes = None

CORPUS = Path(__file__).resolve().parents[3] / "shared" / "corpus"
DEFINITIONS = Path(os.environ.get("MERVANE_DEFINITIONS", "/usr/share/eccodes/definitions"))


@dataclass(frozen=True)
class Expected:
    reason: str
    ours: Optional[str] = None  # our exact error text; None when ours decodes
    peer_fails: bool = False  # ecCodes raises on the message
    differs: Optional[str] = None  # text in the report of the first difference


def not_in_table_b(code: str) -> str:
    return f"descriptor {code} was not found in Table B"


def not_enough_bits(bit: int, width: int, available: int) -> str:
    return (
        f"csv/table parse error: not enough bits while reading section 4 at bit {bit} "
        f"for width {width} ({available} bits available)"
    )


CENTRE_98_LOCAL = Expected(
    "centre 98, local table version 102: local descriptors (001212 ...) that neither "
    "definitions tree has",
    ours=not_in_table_b("001212"),
    peer_fails=True,
)
CENTRE_200_LOCAL = Expected(
    "centre 200: local descriptors (001194 ...) that neither definitions tree has",
    ours=not_in_table_b("001194"),
    peer_fails=True,
)
TEXT_OF_0XFF_THEN_NULS = Expected(
    '001011 holds one 0xFF octet and then NULs: ecCodes reads the C string "\\xff" and '
    'calls it missing, ours keeps the text, "?" and the NULs',
    differs="element 2: ours 001011='?', ecCodes 001011=None",
)

# Messages whose declared master version does not read their data section: (declared, the first
# newer version that reads it exactly). The package decodes them with the latter, warning;
# ecCodes agrees once the version octet is patched.
REFITTED: dict[str, tuple[int, int]] = {
    "libecbufr/030XXX.bufr": (13, 14),
    "libecbufr/delayed_repl0.bufr": (2, 7),
}


def expect_refit(name: str):
    """What reading corpus file `name` through the package warns: a TableVersionWarning where
    the package takes another master version."""
    import contextlib

    import mervane
    import pytest

    return (
        pytest.warns(mervane.TableVersionWarning) if name in REFITTED else contextlib.nullcontext()
    )


# By file (every message of it) or by (file, message index).
EXCEPTIONS: dict[object, Expected] = {
    # Messages that neither decodes.
    "wreport/ed4.bufr": CENTRE_98_LOCAL,
    "wreport/ed4date.bufr": CENTRE_98_LOCAL,
    "dballe/arpa-station.bufr": CENTRE_200_LOCAL,
    "dballe/generic-bug20140312.bufr": CENTRE_200_LOCAL,
    "dballe/generic-bug20140326.bufr": CENTRE_200_LOCAL,
    "dballe/truncated-unicode.bufr": CENTRE_200_LOCAL,
    "libecbufr/030XXX.bufr": Expected(
        "says master version 13 but was encoded with the 17-bit 014002 of version 14 and later, "
        "so section 4 runs out",
        ours=not_enough_bits(22373, 62, 22416),
        peer_fails=True,
    ),
    "libecbufr/delayed_repl0.bufr": Expected(
        "master table version 2, whose Table D (302036) neither definitions tree has",
        ours="descriptor 302036 was not found in Table D",
        peer_fails=True,
    ),
    "pybufrkit/jason2.bufr": Expected(
        "section 4 ends inside 340010 with every table version",
        ours=not_enough_bits(540114, 16, 540120),
        peer_fails=True,
    ),
    "bufrpy/delayed_repetition.bufr": Expected(
        "031011 delayed repetition with a factor of 3 and one copy of the data in section 4",
        ours=not_enough_bits(32, 4, 32),
        peer_fails=True,
    ),
    # Known differences of the peer.
    ("dballe/dbapi-emptymsg.bufr", 0): TEXT_OF_0XFF_THEN_NULS,
    ("dballe/dbapi-emptymsg.bufr", 1): TEXT_OF_0XFF_THEN_NULS,
    "dballe/temp-huge.bufr": TEXT_OF_0XFF_THEN_NULS,
}
