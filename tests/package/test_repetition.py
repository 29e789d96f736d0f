"""Delayed descriptor and data repetition (031011, 031012): the group's data stand once in
section 4 and are emitted as many times as the factor says, by the values and the arrays alike;
the _mervane module keeps reading the factors as replication factors."""

from __future__ import annotations

import math

import _mervane
import mervane
import pytest
from bufr_writer import Bits, message

T = 273.15  # 012101 coded as 27315
PARSE = "data section: "


def from_values(found):
    """Each subset as (descriptor, value) pairs, from the value objects."""
    return [[(v.descriptor, v.value) for v in subset] for subset in found.decode()]


def from_arrays(found):
    """Each subset as (descriptor, value) pairs, from the arrays."""
    arrays = found.arrays()
    subsets = [[] for _ in range(found.number_of_subsets)]
    for i, (code, value, subset) in enumerate(
        zip(arrays.descriptor.tolist(), arrays.value.tolist(), arrays.subset.tolist())
    ):
        number = None if math.isnan(value) else value
        subsets[subset].append((code, arrays.text.get(i, number)))
    return subsets


def decoded_both_ways(data, tables):
    (found,) = mervane.read(data, tables=tables)
    values = from_values(found)
    assert from_arrays(found) == values
    return values


UNCOMPRESSED = [
    # No repetition: the group's data are not in section 4 either.
    (
        [101000, 31011, 12101, 1001],
        Bits().uint(0, 8).uint(5, 7),
        [(31011, 0), (1001, 5)],
    ),
    (
        [101000, 31011, 12101, 1001],
        Bits().uint(1, 8).uint(27315, 16).uint(5, 7),
        [(31011, 1), (12101, T), (1001, 5)],
    ),
    # One copy of a number and a text, three times over; the 001001 after it is read in place.
    (
        [102000, 31011, 1001, 1015, 1001],
        Bits().uint(3, 8).uint(4, 7).text("ABC", 24).uint(5, 7),
        [(31011, 3)] + [(1001, 4), (1015, "ABC")] * 3 + [(1001, 5)],
    ),
    (
        [101000, 31012, 12101, 1001],
        Bits().uint(2, 16).uint(27315, 16).uint(5, 7),
        [(31012, 2), (12101, T), (12101, T), (1001, 5)],
    ),
    # Inside a delayed replication: each copy of the group has its own repetition.
    (
        [103000, 31001, 101000, 31011, 1001, 1001],
        Bits().uint(2, 8).uint(3, 8).uint(4, 7).uint(0, 8).uint(5, 7),
        [(31001, 2), (31011, 3), (1001, 4), (1001, 4), (1001, 4), (31011, 0), (1001, 5)],
    ),
    # Around a delayed replication: its factor and its copies are repeated with the rest.
    (
        [103000, 31011, 101000, 31001, 1001, 1001],
        Bits().uint(2, 8).uint(2, 8).uint(1, 7).uint(2, 7).uint(5, 7),
        [(31011, 2)] + [(31001, 2), (1001, 1), (1001, 2)] * 2 + [(1001, 5)],
    ),
]


@pytest.mark.parametrize(
    ("descriptors", "bits", "expected"),
    UNCOMPRESSED,
    ids=[
        "factor-0",
        "factor-1",
        "factor-3",
        "extended",
        "inside-replication",
        "around-replication",
    ],
)
def test_uncompressed_repetition(repetition_tables, descriptors, bits, expected):
    data = message(descriptors, bits)
    assert decoded_both_ways(data, repetition_tables) == [expected]


def test_each_subset_repeats_its_own_data(repetition_tables):
    bits = Bits().uint(2, 8).uint(4, 7).uint(5, 7)  # subset 1
    bits.uint(3, 8).uint(6, 7).uint(7, 7)  # subset 2
    data = message([101000, 31011, 1001, 1001], bits, subsets=2)
    assert decoded_both_ways(data, repetition_tables) == [
        [(31011, 2), (1001, 4), (1001, 4), (1001, 5)],
        [(31011, 3), (1001, 6), (1001, 6), (1001, 6), (1001, 7)],
    ]


def compressed_message(factor_increments):
    """Two subsets of 102000 031011 001001 012101 001001: a factor of 3 (plus the increments
    given), 001001 of 4 and 5, 012101 of 273.15 in both, then 001001 of 6."""
    bits = Bits().uint(3, 8)
    if factor_increments:
        bits.uint(1, 6)
        for increment in factor_increments:
            bits.uint(increment, 1)
    else:
        bits.uint(0, 6)
    bits.uint(4, 7).uint(2, 6).uint(0, 2).uint(1, 2)
    bits.uint(27315, 16).uint(0, 6)
    bits.uint(6, 7).uint(0, 6)
    return message([102000, 31011, 1001, 12101, 1001], bits, subsets=2, compressed=True)


def test_compressed_repetition(repetition_tables):
    assert decoded_both_ways(compressed_message(None), repetition_tables) == [
        [(31011, 3)] + [(1001, 4 + k), (12101, T)] * 3 + [(1001, 6)] for k in range(2)
    ]


@pytest.mark.parametrize("decode", ["values", "arrays"])
def test_compressed_factors_must_agree(repetition_tables, decode):
    (found,) = mervane.read(compressed_message([0, 1]), tables=repetition_tables)
    with pytest.raises(mervane.DecodeError) as failure:
        found.subsets if decode == "values" else found.arrays()
    assert (
        failure.value.reason
        == PARSE + "compressed delayed repetition factor 031011 differs between subsets"
    )


@pytest.mark.parametrize(
    ("compressed", "decode"),
    [(False, "values"), (False, "arrays"), (True, "values"), (True, "arrays")],
    ids=["values", "arrays", "compressed-values", "compressed-arrays"],
)
def test_a_large_factor_meets_the_value_limit(repetition_tables, compressed, decode):
    # 65,535 repetitions of 255 block numbers given once: 16.7 million values from a few thousand bits.
    no_increments = 6 if compressed else 0
    bits = Bits().uint(65535, 16).uint(0, no_increments)
    for _ in range(255):
        bits.uint(1, 7).uint(0, no_increments)
    data = message([102000, 31012, 101255, 1001], bits, compressed=compressed)
    (found,) = mervane.read(data, tables=repetition_tables)
    with pytest.raises(mervane.DecodeError) as failure:
        found.subsets if decode == "values" else found.arrays()
    walk = "compressed descriptor decode" if compressed else "descriptor decode"
    assert failure.value.reason == f"{PARSE}{walk} exceeded value limit"


def test_a_repetition_must_read_the_same_bits_each_time(repetition_tables):
    # 201129 after 001001 widens it by a bit from the second copy on, which the one copy of the
    # data cannot serve.
    bits = Bits().uint(2, 8).uint(4, 7).uint(0, 9)
    (found,) = mervane.read(message([102000, 31011, 1001, 201129], bits), tables=repetition_tables)
    with pytest.raises(mervane.DecodeError) as failure:
        found.subsets
    assert failure.value.reason == PARSE + "data repeated by 031011 read 7 bits, then 8 bits"


def test_expansion_shows_the_factor_and_the_group_once(repetition_tables):
    tables = mervane.Tables.load(repetition_tables)
    descriptors = [102000, 31011, 1001, 1015]
    expanded = tables.expand(descriptors)
    assert expanded == [31011, 1001, 1015]
    data = message(descriptors, Bits().uint(3, 8).uint(4, 7).text("ABC", 24))
    (found,) = mervane.read(data, tables=tables)
    (subset,) = found.subsets
    assert [v.descriptor for v in subset] == expanded[:1] + expanded[1:] * 3


def test_the_module_reads_repetition_factors_as_replication_factors(repetition_tables):
    tables = _mervane.TableSet.from_eccodes(str(repetition_tables))
    # Three copies of the data, as a replication factor wants them.
    data = message([101000, 31011, 1001], Bits().uint(3, 8).uint(4, 7).uint(5, 7).uint(6, 7))
    values = _mervane.decode_values_with_tables(data, tables)
    assert [(v.descriptor, v.raw_value) for v in values] == [
        (31011, 3.0),
        (1001, 4.0),
        (1001, 5.0),
        (1001, 6.0),
    ]


def test_real_message_with_one_copy_of_a_thrice_repeated_group(corpus_dir):
    (found,) = mervane.read(corpus_dir / "bufrpy" / "delayed_repetition.bufr")
    # Pixel values 2 (030001) and 9 (030002) three times, then WMO block 7, in 27 of 32 bits.
    expected = [(31011, 3)] + [(30001, 2), (30002, 9)] * 3 + [(1001, 7)]
    assert from_values(found) == [expected]
    assert from_arrays(found) == [expected]
