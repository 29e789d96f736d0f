"""Messages whose cost bears no relation to their size fail quickly with a clear error.

Markers and zero-width columns read no bits of their own, and a compressed message repeats
every column for each of up to 65,535 subsets: a message of a few hundred bytes could ask for
hundreds of millions of values. benchmarks/hostile_inputs.py shows the time and memory each
of these takes to fail.
"""

from __future__ import annotations

import _mervane
import pytest
from bufr_writer import Bits, message
from decode_helpers import decode

PREFIX = "csv/table parse error: "


def hostile(descriptors: list[int], length: int, columns_bits: Bits | None = None) -> bytes:
    """A compressed message of 65,535 subsets padded with zero octets to `length` bytes."""
    data = (columns_bits or Bits()).to_bytes()
    empty = message(descriptors, b"", subsets=65535, compressed=True)
    return message(
        descriptors, data.ljust(length - len(empty), b"\0"), subsets=65535, compressed=True
    )


def zero_width_columns(count: int) -> Bits:
    # R0 of no bits, then an increment width of 0.
    bits = Bits()
    for _ in range(count):
        bits.uint(0, 6)
    return bits


CASES = {
    # 222000 replicated: one column of 65,535 markers per repetition.
    "markers-149": hostile([101200, 222000], 149),
    "markers-1051": hostile([104250] + [222000] * 494, 1051),
    # 201001 narrows 001001 to no bits at all: 6 bits a column, 65,535 values each.
    "zero-width-826": hostile([201001, 101255, 1001], 826, zero_width_columns(255)),
}


@pytest.mark.parametrize("name", CASES)
def test_values_without_bits_are_bounded(tables, name):
    data = CASES[name]
    assert len(data) == int(name.rsplit("-", 1)[1])
    with pytest.raises(ValueError) as exc:
        _mervane.decode_values(data, tables)
    assert str(exc.value) == PREFIX + "compressed descriptor decode exceeded value limit"


@pytest.mark.parametrize("subsets", [17152, 65535])
def test_real_message_with_a_forged_subset_count(corpus_dir, definitions_root, subsets):
    # One compressed subset of 399 values; more subsets repeat every constant column for free.
    data = bytearray((corpus_dir / "wreport/new-003.bufr").read_bytes())
    original = _mervane.parse_bytes(bytes(data))
    assert original.compressed_data and original.number_of_subsets == 1
    s3 = 8 + original.section1_length + original.section2_length
    data[s3 + 4 : s3 + 6] = subsets.to_bytes(2, "big")
    with pytest.raises(ValueError) as exc:
        _mervane.decode_values_with_definitions(bytes(data), str(definitions_root))
    assert str(exc.value) == PREFIX + "compressed descriptor decode exceeded value limit"


def test_a_legitimate_message_of_many_subsets_decodes(tables):
    # 65,535 subsets of one 7-bit element with 2-bit increments: 65,535 values in 16 KiB.
    bits = Bits().uint(0, 7).uint(2, 6)
    for k in range(65535):
        bits.uint(k & 1, 2)
    values = decode(tables, [1001], bits, subsets=65535, compressed=True)
    assert len(values) == 65535 and values[1].raw == 1


@pytest.mark.parametrize("compressed", [False, True], ids=["uncompressed", "compressed"])
def test_subsets_without_values(tables, compressed):
    # 65,535 subsets of nothing in a few dozen bytes: an uncompressed subset is a walk and a
    # start of its own, so it counts as a value; compressed ones make no record of their own.
    data = message([201001], b"", subsets=65535, compressed=compressed)
    if compressed:
        assert _mervane.decode_values(data, tables) == []
        return
    with pytest.raises(ValueError) as exc:
        _mervane.decode_values(data, tables)
    assert str(exc.value) == PREFIX + "descriptor decode exceeded value limit"
