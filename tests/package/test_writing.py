"""Writing messages: the bits each value becomes, compressed and not; values that cannot be
written, refused naming subset, descriptor and value; the forms subsets come in; writing back
and choosing subsets of a decoded message."""

from __future__ import annotations

import datetime as dt
import io
import math

import mervane
import numpy as np
import pytest
from bufr_writer import Bits, message, section1, section3, section4

# The section 1 that bufr_writer.message() writes by default.
HEADER = dict(
    originating_centre=98,
    master_tables_version_number=35,
    international_data_subcategory=0,
    typical_time=dt.datetime(2024, 5, 17, 12, 30),
)


def encode(tables, descriptors, subsets, **options):
    options = {"even_sections": False, **HEADER, **options}
    return mervane.encode(descriptors, subsets, tables=tables, **options)


def values(data, tables):
    return [
        [(v.descriptor, v.value) for v in subset]
        for subset in next(mervane.read(data, tables=tables)).subsets
    ]


def test_uncompressed_values_become_their_bits(writing_tables):
    """Scale, negative reference, text padded with spaces, factor, missing as all ones."""
    descriptors = [1001, 63003, 1015, 10004, 101000, 31001, 12101]
    subset = [5, -3.5, "AB", 101320, 2, 273.15, None]
    bits = (
        Bits()
        .uint(5, 7)
        .uint(-35 + 40, 10)
        .text("AB", 32)
        .uint(10132, 14)
        .uint(2, 8)
        .uint(27315, 16)
        .ones(16)
    )
    assert encode(writing_tables, descriptors, [subset]) == message(descriptors, bits)


def test_compressed_columns_take_the_least_reference_and_fewest_bits(writing_tables):
    """A constant column and an all-missing one have no increments; a column with a missing
    value keeps all ones of its increments for it; texts that differ are given in full."""
    descriptors = [1001, 12101, 63003, 1015, 1015]
    subsets = [
        [5, 273.15, None, "AB", "SAME"],
        [5, None, None, "AB", "SAME"],
        [5, 274.15, None, "CD", "SAME"],
    ]
    bits = Bits().uint(5, 7).uint(0, 6)
    bits.uint(27315, 16).uint(7, 6).uint(0, 7).ones(7).uint(100, 7)
    bits.ones(10).uint(0, 6)
    bits.uint(0, 32).uint(4, 6).text("AB", 32).text("AB", 32).text("CD", 32)
    bits.text("SAME", 32).uint(0, 6)
    expected = message(descriptors, bits, subsets=3, compressed=True)
    assert encode(writing_tables, descriptors, subsets, compressed=True) == expected


@pytest.mark.parametrize(
    "descriptors, subsets, decoded",
    [
        # An associated field has no missing value: None writes all ones, read as such.
        (
            [204003, 31021, 12101, 204000],
            [[1, 5, 273.15], [1, None, 280.0]],
            [[1, 5, 273.15], [1, 7, 280.0]],
        ),
        (
            [207002, 12101, 207000, 12101],
            [[273.154, 273.15], [None, 200.0]],
            None,
        ),
        ([208002, 1015, 208000, 1015], [["XY", "ABCD"], ["ZW", None]], None),
        ([205003, 1001], [["ABC", 1], ["ABD", 1]], None),
        (
            [201130, 12101, 201000, 202129, 10004, 202000],
            [[700.0, 5000], [None, 5]],
            [[700.0, 5000], [None, 5]],
        ),
        (
            [301001, 101000, 31001, 20003],
            [[1, 273.15, 2, 3, 510], [2, 200.0, 2, None, 0]],
            None,
        ),
        (
            [1001, 1001, 222000, 101002, 31031, 12101],
            [[1, 2, 0, 1, 250.0], [3, None, 0, 1, None]],
            None,
        ),
    ],
    ids=[
        "associated-field",
        "increased-scale-width-reference",
        "text-width",
        "characters",
        "width-and-scale",
        "sequence-replication-code",
        "data-present-bitmap",
    ],
)
@pytest.mark.parametrize("compressed", [False, True], ids=["uncompressed", "compressed"])
def test_operators_write_what_they_read(writing_tables, descriptors, subsets, decoded, compressed):
    written = encode(writing_tables, descriptors, subsets, compressed=compressed)
    markers = {d for s in values(written, writing_tables) for d, _ in s if 200000 <= d < 300000}
    read = [
        [v for d, v in s if d not in markers or d // 1000 == 205]
        for s in values(written, writing_tables)
    ]
    assert read == (decoded or subsets)


E = "cannot encode: subset "


@pytest.mark.parametrize(
    "column, increments",
    [([127, 127], [1, 1]), ([127, None], [1, 3]), ([None, 127], [3, 1])],
    ids=["constant", "then-missing", "missing-first"],
)
def test_compressed_values_of_all_ones_take_a_reference_below(writing_tables, column, increments):
    """A reference of all ones would say every value is missing."""
    bits = Bits().uint(126, 7).uint(2, 6)
    for increment in increments:
        bits.uint(increment, 2)
    data = encode(writing_tables, [1001], [[v] for v in column], compressed=True)
    assert data == message([1001], bits, subsets=2, compressed=True)
    assert values(data, writing_tables) == [[(1001, v)] for v in column]


@pytest.mark.parametrize(
    "descriptors, subsets, compressed, text, descriptor",
    [
        (
            [12101],
            [[700.0]],
            False,
            E + "1, descriptor 012101: 700.0 does not fit 16 bits (scale 2, reference 0)",
            12101,
        ),
        (
            [63003],
            [[-5]],
            False,
            E + "1, descriptor 063003: -5.0 does not fit 10 bits (scale 1, reference -40)",
            63003,
        ),
        (
            [1001],
            [[127]],
            False,
            E + "1, descriptor 001001: 127.0 does not fit 7 bits (scale 0, reference 0)",
            1001,
        ),
        (
            [1001],
            [[math.inf]],
            False,
            E + "1, descriptor 001001: inf does not fit 7 bits (scale 0, reference 0)",
            1001,
        ),
        (
            [1001, 12101],
            [[1, 2.0], [1, 900.0]],
            True,
            E + "2, descriptor 012101: 900.0 does not fit 16 bits (scale 2, reference 0)",
            12101,
        ),
        (
            [1015],
            [["ABCDE"]],
            False,
            E + '1, descriptor 001015: text "ABCDE" is longer than its 4 bytes',
            1015,
        ),
        ([1001], [["A"]], False, E + '1, descriptor 001001: text "A" where a number belongs', 1001),
        ([1015], [[3]], False, E + "1, descriptor 001015: number 3.0 where a text belongs", 1015),
        (
            [1001, 1002 - 1, 12101],
            [[1, 2]],
            False,
            E + "1, descriptor 012101: the values end (2) before this descriptor",
            12101,
        ),
        ([1001], [[1, 2]], False, E + "1: 1 values are left over after the last descriptor", None),
        (
            [101000, 31001, 12101],
            [[1.5, 200.0]],
            False,
            E + "1, descriptor 031001: a replication factor must be a whole number",
            31001,
        ),
        (
            [101000, 31001, 12101],
            [[None]],
            False,
            E + "1, descriptor 031001: a replication factor must be a whole number",
            31001,
        ),
        (
            [101000, 31001, 12101],
            [[1, 200.0], [2, 200.0, 201.0]],
            True,
            E
            + "2, descriptor 031001: compressed subsets differ: replication factor 2.0 where subset 1 has 1.0",
            31001,
        ),
        (
            [203014, 10004, 203255, 10004],
            [[5]],
            False,
            E + "1, descriptor 010004: no new reference value (203YYY) is given for it",
            10004,
        ),
    ],
    ids=[
        "past-width",
        "below-reference",
        "all-ones-is-missing",
        "infinite",
        "compressed-names-subset",
        "text-too-long",
        "text-for-number",
        "number-for-text",
        "values-end",
        "values-left-over",
        "fractional-factor",
        "missing-factor",
        "compressed-factors-differ",
        "new-reference",
    ],
)
def test_values_that_cannot_be_written_fail_naming_subset_descriptor_value(
    writing_tables, descriptors, subsets, compressed, text, descriptor
):
    with pytest.raises(mervane._native.Error) as raised:
        encode(writing_tables, descriptors, subsets, compressed=compressed)
    assert str(raised.value) == text
    assert raised.value.kind == "bad_value"
    assert raised.value.descriptor == descriptor


@pytest.mark.parametrize(
    "descriptors, subsets, compressed, text",
    [
        (
            [101000, 31001, 12101],
            [[(31001, 2), (12101, 200.0), (1001, 3)]],
            False,
            E + "1, descriptor 012101: value 3 is given for 001001",
        ),
        (
            [101000, 31001, 12101],
            [[(31001, 1), (12101, 200.0)]] * 2 + [[(31001, 1), (1001, 2)]],
            True,
            E + "3, descriptor 012101: value 2 is given for 001001",
        ),
    ],
    ids=["factor-disagrees-with-data", "compressed-structure-differs"],
)
def test_keys_that_part_from_the_descriptors_fail_where_they_part(
    writing_tables, descriptors, subsets, compressed, text
):
    with pytest.raises(mervane._native.Error) as raised:
        encode(writing_tables, descriptors, subsets, compressed=compressed)
    assert str(raised.value) == text


DESCRIPTORS = [301001, 1015, 12101]
ROWS = [[1, 273.15, "AB", None], [2, 280.5, "CD", 250.0]]


@pytest.mark.parametrize(
    "subsets",
    [
        [[(1001, a), (12101, b), (1015, c), (12101, d)] for a, b, c, d in ROWS],
        [
            [
                ("blockNumber", a),
                ("airTemperature", b),
                ("STATION NAME", c),
                ("airTemperature#2", d),
            ]
            for a, b, c, d in ROWS
        ],
        [
            {"blockNumber": a, "airTemperature": b, "stationName": c, 12101: d}
            for a, b, c, d in ROWS
        ],
        np.array([[1, 273.15, np.nan, np.nan], [2, 280.5, np.nan, 250.0]]),
    ],
    ids=["codes", "keys-and-names", "dicts", "array"],
)
def test_subsets_by_key_name_code_or_array_write_alike(writing_tables, subsets):
    rows = [list(r) for r in ROWS]
    if isinstance(subsets, np.ndarray):
        rows = [[1, 273.15, None, None], [2, 280.5, None, 250.0]]
    assert encode(writing_tables, DESCRIPTORS, subsets) == encode(writing_tables, DESCRIPTORS, rows)


def test_a_data_frame_writes_one_subset_per_row(writing_tables):
    pd = pytest.importorskip("pandas")
    data = encode(writing_tables, DESCRIPTORS, ROWS, compressed=True)
    frame = next(mervane.read(data, tables=writing_tables)).to_pandas()
    assert encode(writing_tables, DESCRIPTORS, frame, compressed=True) == data
    assert isinstance(frame, pd.DataFrame)


def test_section_2_section_1_fields_and_even_sections(writing_tables):
    data = encode(
        writing_tables,
        [1001],
        [[5]],
        section2=b"local",
        even_sections=True,
        data_category=2,
        update_sequence_number=1,
    )
    s1 = section1(optional=0x80, category=2, update=1)
    expected = message(
        [1001],
        s1=s1,
        s2=b"local",
        s3=section3([1001], pad=b"\x00"),
        s4=section4(Bits().uint(5, 7).to_bytes() + b"\x00"),
    )
    assert data == expected


@pytest.mark.parametrize("compressed", [False, True], ids=["uncompressed", "compressed"])
def test_a_decoded_message_writes_back_whole_or_in_chosen_subsets(writing_tables, compressed):
    data = encode(writing_tables, DESCRIPTORS, ROWS + [[3, None, "EF", 1.0]], compressed=compressed)
    decoded = next(mervane.read(data, tables=writing_tables))
    assert decoded.to_bytes() == data
    chosen = encode(writing_tables, DESCRIPTORS, [ROWS[1], ROWS[0]], compressed=compressed)
    assert decoded.to_bytes([1, 0]) == chosen


# 010004 (scale -1, 14 bits) given a new reference of 14 bits, then read with it.
NEW_REFERENCE = [203014, 10004, 203255, 10004, 203000, 10004]


def _sign_magnitude(value, width):
    return (1 << (width - 1)) | -value if value < 0 else value


@pytest.mark.parametrize("compressed", [False, True], ids=["uncompressed", "compressed"])
def test_new_reference_values_write_back_as_read(writing_tables, compressed):
    """Negative and positive new references are no values of a subset, yet a decoded message
    written again keeps them, and its values with them."""
    references = [-500, 300] if not compressed else [-500, -500]
    bits = Bits()
    if compressed:
        bits.uint(_sign_magnitude(-500, 14), 14).uint(0, 6)
        bits.uint(600, 14).uint(2, 6).uint(0, 2).uint(1, 2)  # 1000 and 1010 Pa
        bits.uint(1013, 14).uint(0, 6)
    else:
        for reference, raw in zip(references, [600, 800]):
            bits.uint(_sign_magnitude(reference, 14), 14).uint(raw, 14).uint(1013, 14)
    data = message(NEW_REFERENCE, bits, subsets=2, compressed=compressed)
    decoded = next(mervane.read(data, tables=writing_tables))
    pressures = [[v.value for v in s if v.descriptor == 10004] for s in decoded.subsets]
    expected = (
        [[1000.0, 10130.0], [1010.0, 10130.0]]
        if compressed
        else [[1000.0, 10130.0], [11000.0, 10130.0]]
    )
    assert pressures == expected
    assert decoded.to_bytes() == data
    # One subset alone: its own reference goes with it.
    alone = next(mervane.read(decoded.to_bytes([1]), tables=writing_tables))
    assert [[v.value for v in s if v.descriptor == 10004] for s in alone.subsets] == expected[1:]


@pytest.mark.parametrize("compressed", [False, True], ids=["uncompressed", "compressed"])
def test_replace_changes_what_each_key_finds_in_the_chosen_subsets(writing_tables, compressed):
    data = encode(writing_tables, DESCRIPTORS, ROWS, compressed=compressed)
    message = next(mervane.read(data, tables=writing_tables))
    assert message.replace({}).data == data
    changed = message.replace(
        {"012101#2": lambda old: 300.0 if old is None else None, 1015: "EF"}, subsets=[1]
    )
    expected = values(data, writing_tables)
    expected[1][3] = (12101, None)
    expected[1][2] = (1015, "EF")
    assert values(changed.data, writing_tables) == expected
    assert changed.compressed_data == compressed
    everywhere = message.replace({"012101#2": 1.5})
    assert [s[3] for s in values(everywhere.data, writing_tables)] == [(12101, 1.5)] * 2


@pytest.mark.parametrize(
    "changes, error, text",
    [
        ({"airPressure": 1}, KeyError, "'airPressure' is in none of the chosen subsets"),
        ({1015: "TOO LONG"}, ValueError, E + '2, descriptor 001015: text "TOO LONG" is longer'),
    ],
    ids=["unknown-key", "cannot-write"],
)
def test_replace_fails_before_writing_anything(writing_tables, changes, error, text):
    message = next(mervane.read(encode(writing_tables, DESCRIPTORS, ROWS), tables=writing_tables))
    with pytest.raises(error, match=text):
        message.replace(changes, subsets=[1])


def test_write_puts_messages_one_after_another(writing_tables, tmp_path):
    first = encode(writing_tables, DESCRIPTORS, ROWS)
    decoded = next(mervane.read(first, tables=writing_tables))
    second = encode(writing_tables, [1001], [[4]])
    stream = io.BytesIO()
    assert mervane.write(stream, [decoded, second]) == len(first) + len(second)
    assert stream.getvalue() == first + second
    path = tmp_path / "out.bufr"
    mervane.write(path, [second])
    assert path.read_bytes() == second


@pytest.mark.parametrize("compressed", [False, True], ids=["uncompressed", "compressed"])
def test_data_given_once_and_repeated_is_written_once(repetition_tables, compressed):
    """The group of a 031011 stands once in the data: its repetitions must agree."""
    tables = mervane.Tables.load(repetition_tables)
    descriptors = [102000, 31011, 12101, 1001, 1015]
    subset = [3, 273.15, 5, 273.15, 5, 273.15, 5, "AB"]
    written = encode(tables, descriptors, [subset, subset], compressed=compressed)
    if not compressed:
        bits = Bits()
        for _ in range(2):
            bits.uint(3, 8).uint(27315, 16).uint(5, 7).text("AB", 24)
        assert written == message(descriptors, bits, subsets=2)
    assert [v for _, v in values(written, tables)[1]] == subset
    differing = [3, 273.15, 5, 280.0, 5, 273.15, 5, "AB"]
    with pytest.raises(mervane._native.Error) as raised:
        encode(tables, descriptors, [differing, differing], compressed=compressed)
    assert str(raised.value) == (
        "cannot encode: values of data given once and repeated (031011, 031012) differ between "
        "repetitions"
    )


def test_encode_command_writes_dump_json_lines_back(writing_tables, tmp_path):
    import subprocess
    import sys

    data = encode(writing_tables, DESCRIPTORS, ROWS, compressed=True)
    path = tmp_path / "in.bufr"
    path.write_bytes(data)
    tables = writing_tables.source
    run = [sys.executable, "-m", "mervane"]
    dumped = subprocess.run(
        [*run, "dump", "--json", "--tables", tables, str(path)], capture_output=True, check=True
    ).stdout
    lines = dumped + b'{"not": "a message"}\n'
    written = subprocess.run(
        [*run, "encode", "--tables", tables, "--compressed", "no"],
        input=lines,
        capture_output=True,
    )
    assert written.returncode == 1
    assert written.stderr.decode() == 'mervane: line 2: no "typical_year" field\n'
    assert values(written.stdout, writing_tables) == values(data, writing_tables)
    assert not next(mervane.read(written.stdout, tables=writing_tables)).compressed_data
