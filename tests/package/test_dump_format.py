"""The native formatting of `mervane dump` on values chosen to catch it out: texts that are not
UTF-8 or end in white space, numbers at the edges of repr, codes and flags without meanings,
operators, columns past their widths; compared with the Python formatting it replaced."""

import mervane
import pytest
from bufr_writer import Bits, message
from dump_reference import dump_values
from mervane import _native
from table_files import element, write_table_dir

ELEMENTS = [
    element(1015, "Station or site name", "CCITT IA5", width=48),
    element(2001, "Type of station", "CODE TABLE", width=4),
    element(8042, "Extended vertical sounding significance", "FLAG TABLE", width=6),
    element(12101, "Temperature", "K", scale=7, width=24),
    element(7004, "Pressure", "Pa", scale=-10, width=20),
    element(11001, "Wind direction", "Numeric", scale=0, reference=-1000, width=12),
    element(
        63250,
        "Total precipitation with a name far longer than forty-eight",
        "kg m-2",
        scale=-100,
        width=8,
    ),
    element(33007, "Per cent confidence", "%", scale=0, width=64),
    element(31021, "Associated field significance", "CODE TABLE", width=6),
]
CODE_TABLES = {
    2001: {0: "Automatic", 1: "Manned\u3000", 2: 'Quoted "and" back\\slashed'},
    8042: {2: "Standard level\u00a0", 4: "Maximum wind"},
    31021: {1: "1-bit indicator of quality"},
}
DESCRIPTORS = (
    1015,
    2001,
    8042,
    12101,
    7004,
    11001,
    63250,
    33007,
    204001,
    31021,
    12101,
    204000,
)


def subset(bits, text, code, flags, temperature, pressure, wind, rain, confidence, bit):
    bits.raw(text).uint(code, 4).uint(flags, 6).uint(temperature, 24).uint(pressure, 20)
    bits.uint(wind, 12).uint(rain, 8).uint(confidence, 64).uint(1, 6).uint(bit, 1)
    bits.uint(temperature, 24)


def awkward_message():
    bits = Bits()
    # Not UTF-8, a control character, a quote; a large float; whole numbers of -10 and -100
    # scales; a 64-bit whole number.
    subset(
        bits, b'\xff\xe2\x82\x1b"\\', 1, 0b010100, 12_345_678, 987_654, 4095, 3, (1 << 64) - 2, 0
    )
    # A code figure the table lacks, no flag bit set, repr's exponent forms.
    subset(bits, b"\xed\xa0\x80ok\t", 3, 0, 1, 0, 0, 0, 0, 1)
    # A meaning that ends in ideographic space; every bit set; all missing numbers.
    subset(bits, b"\xc3\xa9t\xc3\xa9 ", 2, 0b111110, (1 << 24) - 1, (1 << 20) - 1, 1000, 255, 5, 1)
    return message(DESCRIPTORS, bits, subsets=3)


@pytest.fixture(scope="module")
def awkward(tmp_path_factory):
    tables = write_table_dir(
        tmp_path_factory.mktemp("dump") / "tables", elements=ELEMENTS, codetables=CODE_TABLES
    )
    with mervane.read(awkward_message(), tables=str(tables)) as reader:
        (found,) = list(reader)
    return found


@pytest.mark.parametrize("chunk", [4096, 1, 5], ids=["whole", "value-by-value", "pieces-of-5"])
@pytest.mark.parametrize("form", ["text", "json"])
def test_awkward_values_print_as_python_printed_them(awkward, form, chunk):
    pieces = []
    decoded = awkward.decoded_for_dump()
    _native.dump(decoded, form == "json", [2, 0], awkward.number_of_subsets, chunk, pieces.append)
    expected = "".join(dump_values(awkward, [3, 1], form))
    assert b"".join(pieces).decode() == expected
    assert all(len(p) for p in pieces)


def test_a_subset_the_decode_lacks_is_refused(awkward):
    with pytest.raises(IndexError):
        _native.dump(awkward.decoded_for_dump(), False, [3], 3, 10, print)
