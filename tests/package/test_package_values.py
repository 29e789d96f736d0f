"""Values by subset: ecCodes' subsets, _mervane's flat list, and what each Value says."""

from __future__ import annotations

import math

import _mervane
import mervane
import pytest
from agreement_cases import EXCEPTIONS, eccodes, expect_refit
from bufr_writer import Bits, message
from eccodes_reference import comparable, eccodes_elements, first_difference
from package_corpus import NO_CORPUS, file_params, message_bytes, rows
from table_files import CORPUS

# The fields a package value shares with _mervane's record; its name is the package's one
# spelling of the element's, whatever the tables call it.
RECORD_FIELDS = ("descriptor", "raw", "raw_value", "raw_text", "raw_meaning", "data")


def _multi_subset_cases():
    """Every uncompressed multi-subset message that both decoders decode alike."""
    cases = [
        pytest.param(r.file, r.offset, id=f"{r.file}#{r.index}")
        for r in rows()
        if r.edition == 4
        and not r.compressed
        and r.subsets > 1
        and r.file not in EXCEPTIONS
        and (r.file, r.index) not in EXCEPTIONS
    ]
    return cases or [pytest.param("", 0, id="no-corpus", marks=NO_CORPUS)]


@pytest.mark.parametrize("name, offset", _multi_subset_cases())
def test_subsets_agree_with_eccodes_and_with_the_flat_list(definitions_root, name, offset):
    if eccodes is None:
        pytest.skip("the eccodes package is not importable")
    data = message_bytes(name, offset)
    m = next(mervane.read(data, tables=definitions_root))
    assert m.tables.source.startswith(str(definitions_root))

    theirs = eccodes_elements(data)
    assert [s.number for s in m.subsets] == list(range(m.number_of_subsets))
    assert len(theirs) == m.number_of_subsets
    for subset, their in zip(m.subsets, theirs):
        difference = first_difference(comparable(subset), [their])
        assert difference is None, f"subset {subset.number}: {difference}"

    flat = _mervane.decode_values_with_definitions(data, str(definitions_root))
    record = lambda v: tuple(getattr(v, f) for f in RECORD_FIELDS)  # noqa: E731
    assert [record(v) for v in m.values()] == [record(v) for v in flat]


# (descriptor, bits, width) of the first subset; the second holds every value missing. Flag bits
# are numbered from 1 at the most significant of the element's 4.
KINDS = [
    (1001, 12, 7),
    (10004, 10132, 14),
    (2067, 4056, 15),  # 4056 / 1e-5 is 405599999.99999994 in floating point
    (12101, 27315, 16),
    (20003, 5, 9),
    (2002, 0b1010, 4),
    (2002, 0b0011, 4),
    (2002, 0, 4),
    (1015, "ABC", 32),
    (202129, None, 0),  # one more decimal: the block number is no longer a whole number
    (1001, 15, 7),
    (202000, None, 0),
    (205003, "XYZ", 24),  # inserted characters
    (206010, None, 0),
    (1009, 300, 10),  # an element no table defines, announced by 206010
]
# (value, code, meaning, flags) of the first subset, then of the second.
PRESENT = [
    (12, None, None, ()),
    (101320, None, None, ()),
    (405600000, None, None, ()),
    (273.15, None, None, ()),
    (5, 5, "Haze", ()),
    (10, 10, "First bit; Third bit", (1, 3)),
    (3, 3, "Third bit", (3, 4)),
    (0, 0, None, ()),
    ("ABC", None, None, ()),
    (1.5, None, None, ()),
    ("XYZ", None, None, ()),
    (300, None, None, ()),
]
MISSING = [
    (None, None, None, ()),
    (None, None, None, ()),
    (None, None, None, ()),
    (None, None, None, ()),
    (None, 511, "Missing value", ()),
    (None, 15, None, ()),
    (None, 15, None, ()),
    (None, 15, None, ()),
    (None, None, None, ()),
    (None, None, None, ()),
    (None, None, None, ()),
    (None, None, None, ()),
]


def test_values_come_as_their_kind_says(kinds_table):
    bits = Bits()
    for _, value, width in KINDS:
        if isinstance(value, str):
            bits.text(value, width)
        elif value is not None:
            bits.uint(value, width)
    for _, value, width in KINDS:
        bits.ones(width)
    descriptors = [code for code, _, _ in KINDS]
    m = next(mervane.read(message(descriptors, bits, subsets=2), tables=kinds_table))
    got = [[(v.value, v.code, v.meaning, v.flags) for v in subset] for subset in m.subsets]
    assert got == [PRESENT, MISSING]
    assert [type(v.value) for v in m.subsets[0]] == [type(p[0]) for p in PRESENT]
    units = ["Numeric", "Pa", "Hz", "K", "CODE TABLE", "FLAG TABLE"]
    assert [v.unit for v in m.subsets[0]][:6] == units
    assert [(v.name, v.unit) for v in m.subsets[0]][-2:] == [
        ("characterInsertion", "CCITT IA5"),
        ("unknownLocalElement", ""),
    ]


def test_arrays_hold_inserted_characters_and_unknown_elements(kinds_table):
    """205YYY's characters are a text, a local element announced by 206YYY a number."""
    bits = Bits().text("XYZ", 24).uint(300, 10).ones(24).ones(10)
    data = message([205003, 206010, 1009], bits, subsets=2)
    tables = mervane.Tables.load(kinds_table)
    arrays = mervane._native.decode_arrays(data, tables._native, 0)
    values = memoryview(arrays["values"]).tolist()
    assert memoryview(arrays["descriptors"]).tolist() == [205003, 1009, 205003, 1009]
    assert [math.isnan(v) for v in values] == [True, False, True, True]
    assert values[1] == 300.0
    assert arrays["texts"] == [(0, "XYZ")]


def _kind(unit: str) -> str:
    upper = unit.upper()
    return (
        "text"
        if unit == "CCITT IA5"
        else "flag"
        if "FLAG" in upper
        else "code"
        if "CODE" in upper
        else "number"
    )


@pytest.mark.parametrize("name, found", file_params())
def test_corpus_values_are_what_their_records_hold(name, found):
    """Over real data: a value is None exactly when its record is missing, code and flag tables
    give their figure as code, and the flag bits make up the figure."""
    for m in mervane.read(CORPUS / name, errors="skip"):
        try:
            with expect_refit(name):
                values = m.values()
        except mervane.DecodeError:
            continue  # the agreement and embedded-table tests list these
        tables = m.tables
        for v in values:
            if v.descriptor >= 100000 or v.descriptor == 999999:
                continue  # markers and associated fields
            kind = _kind(v.unit)
            if kind == "text":
                assert v.value == v.raw_text, v
                continue
            assert (v.value is None) == (v.raw_value is None), v
            assert v.code == (v.raw if kind in ("code", "flag") else None), v
            if kind != "number":
                assert v.value in (None, v.raw), v
            elif v.value is not None:
                assert math.isclose(v.value, v.raw_value, rel_tol=1e-15), v
            if kind == "flag" and v.value is not None:
                width = tables.element(v.descriptor).width
                assert sum(1 << (width - bit) for bit in v.flags) == v.raw, v


@pytest.mark.skipif(
    not hasattr(mervane._native, "floor"),
    reason="floor is only in a benchmark build (CMake's MERVANE_BENCH)",
)
@pytest.mark.parametrize(
    "layout, kind",
    [("Value", mervane._native.Value), ("DecodedValue", None)],
    ids=["Value", "DecodedValue"],
)
def test_the_benchmark_floor_makes_objects_from_one_record(layout, kind):
    made = mervane._native.floor(3, layout)
    assert len(made) == 3
    assert len({type(obj) for obj in made}) == 1
    if kind is not None:
        assert type(made[0]) is kind
        assert [(v.descriptor, v.raw) for v in made] == [(12101, 27315)] * 3
    with pytest.raises(ValueError) as exc:
        mervane._native.floor(1, layout.lower())
    assert str(exc.value) == 'floor() layout must be "Value" or "DecodedValue"'
