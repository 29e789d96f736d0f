"""Every corpus message decodes, and its values agree with ecCodes' own.

Edition-4 messages are decoded by _mervane, which reads that edition only; messages of
editions 3 and 2 by the mervane package, whose section 1 fields are compared with ecCodes'
too. Each message is decoded by ours with the definitions tree and by ecCodes with the
definitions its package carries, and the two are compared element by element,
subset by subset; eccodes_reference.py says what is compared and what is left
out. Messages that cannot agree are listed in EXCEPTIONS with the reason, and
each listing is checked as well (ours fails with exactly the text given, ecCodes
still fails, or the known difference is still the first one), so that the table
goes stale loudly when either decoder changes.
"""

from __future__ import annotations

import csv
import functools
from types import SimpleNamespace

import _mervane
import mervane
import mervane._tables
import pytest
from agreement_cases import (
    CORPUS,
    DEFINITIONS,
    EXCEPTIONS,
    REFITTED,
    Expected,
    eccodes,
)
from bufr_writer import Bits, message
from eccodes_reference import comparable, eccodes_elements, first_difference


def corpus_cases(edition_4=True):
    """The corpus messages of edition 4, or else of the older editions."""
    manifest = CORPUS / "MANIFEST.tsv"
    if not manifest.is_file():
        reason = f"no corpus at {CORPUS}"
        return [pytest.param("", 0, 0, id="no-corpus", marks=pytest.mark.skip(reason=reason))]
    with open(manifest, newline="") as rows:
        return [
            pytest.param(
                row["file"],
                int(row["message_index"]),
                int(row["byte_offset"]),
                id=f"{row['file']}#{row['message_index']}",
            )
            for row in csv.DictReader(rows, delimiter="\t")
            if (row["edition"] == "4") == edition_4
        ]


@functools.lru_cache(maxsize=8)
def corpus_file(name: str) -> bytes:
    return (CORPUS / name).read_bytes()


def corpus_message(name: str, offset: int) -> bytes:
    data = corpus_file(name)
    length = int.from_bytes(data[offset + 4 : offset + 7], "big")
    return data[offset : offset + length]


def test_exceptions_name_corpus_files():
    if not (CORPUS / "MANIFEST.tsv").is_file():
        pytest.skip(f"no corpus at {CORPUS}")
    for key in EXCEPTIONS:
        name = key if isinstance(key, str) else key[0]
        assert (CORPUS / name).is_file(), name


def test_every_message_we_refuse_ecCodes_refuses_too():
    for key, expected in EXCEPTIONS.items():
        assert expected.ours is None or expected.peer_fails, key


@pytest.mark.parametrize(("name", "index", "offset"), corpus_cases())
def test_corpus_message_agrees_with_eccodes(name, index, offset):
    if eccodes is None:
        pytest.skip("the eccodes package is not importable")
    if not DEFINITIONS.is_dir():
        pytest.skip(f"no definitions tree at {DEFINITIONS}")
    data = corpus_message(name, offset)
    expected = EXCEPTIONS.get((name, index)) or EXCEPTIONS.get(name) or Expected("")

    ours = our_error = None
    try:
        ours = _mervane.decode_values_with_definitions(data, str(DEFINITIONS))
    except ValueError as exc:
        our_error = str(exc)
    theirs = peer_error = None
    try:
        theirs = eccodes_elements(data)
    except eccodes.CodesInternalError as exc:
        peer_error = f"{type(exc).__name__}: {exc}"

    assert our_error == expected.ours, expected.reason
    assert (peer_error is not None) == expected.peer_fails, peer_error or expected.reason
    if ours is None or theirs is None:
        return
    difference = first_difference(comparable(ours), theirs)
    if expected.differs is None:
        assert difference is None, str(difference)
    else:
        assert difference is not None and expected.differs in str(difference), str(difference)


@pytest.mark.parametrize(("name", "index", "offset"), corpus_cases() + corpus_cases(False))
def test_with_the_embedded_tables_alone_what_eccodes_decodes_agrees(machine, name, index, offset):
    """A machine with nothing but the package: every message ecCodes decodes with its own
    definitions decodes with the embedded tables, and agrees with it."""
    if eccodes is None:
        pytest.skip("the eccodes package is not importable")
    data = corpus_message(name, offset)
    try:
        theirs = eccodes_elements(data)
    except eccodes.CodesInternalError:
        return
    m = next(mervane.read(data))
    assert m.tables.source.startswith(str(mervane._tables.EMBEDDED_STORE))
    difference = first_difference(comparable(m.values()), theirs)
    expected = EXCEPTIONS.get((name, index)) or EXCEPTIONS.get(name) or Expected("")
    if expected.differs is None:
        assert difference is None, str(difference)
    else:
        assert difference is not None and expected.differs in str(difference), str(difference)


@pytest.mark.parametrize(("name", "versions"), REFITTED.items(), ids=REFITTED.keys())
@pytest.mark.parametrize("tables", ["definitions", "embedded"])
def test_a_mislabelled_version_is_read_with_the_one_that_fits(machine, name, versions, tables):
    """Decoded with the first newer version that reads section 4 exactly, warning, and as
    ecCodes decodes the message with its version octet patched to that version."""
    if not (CORPUS / name).is_file():
        pytest.skip("no corpus")
    declared, fits = versions
    given = DEFINITIONS if tables == "definitions" and DEFINITIONS.is_dir() else None
    m = next(mervane.read(CORPUS / name, tables=given))
    with pytest.warns(mervane.TableVersionWarning, match=f"version {declared}.*version {fits}"):
        values = m.values()
    assert (m.master_tables_version_number, m.tables.choice.used) == (declared, fits)
    assert m.tables.choice.rule == "fits section 4" and m.unread_bits <= 15
    with pytest.raises(mervane.DecodeError):
        next(mervane.read(CORPUS / name, tables=given, versions="declared")).values()
    if eccodes is None:
        return
    patched = bytearray(m.data)
    assert patched[21] == declared  # edition 4: section 1's octet 14
    patched[21] = fits
    assert first_difference(comparable(values), eccodes_elements(bytes(patched))) is None


# Our section 1 fields of editions 3 and 2 by ecCodes' names for them. The typical year is
# compared by its year of century: ecCodes puts every one in the 2000s.
HEADER_KEYS = {
    "master_table_number": "masterTableNumber",
    "originating_centre": "bufrHeaderCentre",
    "originating_subcentre": "bufrHeaderSubCentre",
    "update_sequence_number": "updateSequenceNumber",
    "local_section_present": "localSectionPresent",
    "data_category": "dataCategory",
    "local_data_subcategory": "dataSubCategory",
    "master_tables_version_number": "masterTablesVersionNumber",
    "local_tables_version_number": "localTablesVersionNumber",
    "typical_month": "typicalMonth",
    "typical_day": "typicalDay",
    "typical_hour": "typicalHour",
    "typical_minute": "typicalMinute",
    "number_of_subsets": "numberOfSubsets",
    "compressed_data": "compressedData",
}


@pytest.mark.parametrize(("name", "index", "offset"), corpus_cases(edition_4=False))
def test_older_edition_agrees_with_eccodes_through_the_package(name, index, offset):
    if eccodes is None:
        pytest.skip("the eccodes package is not importable")
    if not DEFINITIONS.is_dir():
        pytest.skip(f"no definitions tree at {DEFINITIONS}")
    data = corpus_message(name, offset)
    m = next(mervane.read(data, tables=DEFINITIONS))
    handle = eccodes.codes_new_from_message(data)
    try:
        header = {field: eccodes.codes_get(handle, key) for field, key in HEADER_KEYS.items()}
        year_of_century = eccodes.codes_get(handle, "typicalYearOfCentury")
        descriptors = list(eccodes.codes_get_array(handle, "unexpandedDescriptors"))
    finally:
        eccodes.codes_release(handle)
    assert {field: getattr(m, field) for field in HEADER_KEYS} == header
    assert (m.typical_year % 100, m.typical_second) == (year_of_century, 0)
    assert m.unexpanded_descriptors == descriptors

    difference = first_difference(comparable(m.values()), eccodes_elements(data))
    assert difference is None, str(difference)


def column(bits: Bits, width: int, r0: int, nbinc: int = 0, increments=()) -> Bits:
    bits.uint(r0, width).uint(nbinc, 6)
    for increment in increments:
        bits.uint(increment, nbinc)
    return bits


def statistics_columns() -> Bits:
    """Two 012101 read under 201131 (19 bits), bitmap 0 1, 008023, the first one's statistic
    under 201000 (still 19 bits), then 001001."""
    bits = column(column(Bits(), 19, 27315), 19, 27316)
    column(column(bits, 1, 0), 1, 1)
    column(bits, 6, 2)
    column(bits, 19, 500, 2, [0, 1])
    return column(bits, 7, 5)


STATISTICS = [201131, 12101, 12101, 201000, 224000, 101002, 31031, 8023, 224255, 1001]

# Messages built here (tables of the master version section 1 names), each showing one rule of
# the operators that ecCodes reads the same way.
BUILT = {
    "205-uncompressed": message(
        [1001, 205003, 12101], Bits().uint(5, 7).text("AB", 24).uint(27315, 16)
    ),
    "205-compressed-texts-differ": message(
        [1001, 205003, 12101],
        column(
            column(Bits(), 7, 5).text("", 24).uint(3, 6).text("AB", 24).text("CDE", 24), 16, 27315
        ),
        subsets=2,
        compressed=True,
    ),
    "206-unknown-compressed": message(
        [206008, 25192, 12101],
        column(column(Bits(), 8, 100, 2, [1, 3]), 16, 27315),
        subsets=2,
        compressed=True,
    ),
    "203-negative-under-207": message(
        [207001, 203015, 7030, 203255, 7030, 207000, 203000],
        Bits().signed(-5000, 15).uint(100, 21),
    ),
    "224255-width-of-the-element": message(
        STATISTICS,
        Bits().uint(27315, 19).uint(27316, 19).uint(0b01, 2).uint(2, 6).uint(500, 19).uint(5, 7),
    ),
    "224255-width-of-the-element-compressed": message(
        STATISTICS, statistics_columns(), subsets=2, compressed=True
    ),
    "225255-width-of-the-element": message(
        [201131, 12101, 12101, 201000, 225000, 101002, 31031, 8023, 225255, 1001],
        Bits()
        .uint(27315, 19)
        .uint(27316, 19)
        .uint(0b01, 2)
        .uint(2, 6)
        .uint(2**19 + 50, 20)
        .uint(5, 7),
    ),
    "222000-223000-bitmaps-without-236000": message(
        [12101, 12101, 12101, 222000, 101003, 31031, 1031, 1032, 33007]
        + [223000, 101003, 31031, 1031, 1032, 223255],
        Bits()
        .uint(27300, 16)
        .uint(27400, 16)
        .uint(27500, 16)
        .uint(0b101, 3)
        .uint(98, 16)
        .uint(1, 8)
        .uint(70, 7)
        .uint(0b011, 3)
        .uint(98, 16)
        .uint(1, 8)
        .uint(28000, 16),
    ),
}


@pytest.mark.parametrize("data", BUILT.values(), ids=BUILT.keys())
def test_built_message_agrees_with_eccodes(data):
    if eccodes is None:
        pytest.skip("the eccodes package is not importable")
    if not DEFINITIONS.is_dir():
        pytest.skip(f"no definitions tree at {DEFINITIONS}")
    ours = _mervane.decode_values_with_definitions(data, str(DEFINITIONS))
    difference = first_difference(comparable(ours), eccodes_elements(data))
    assert difference is None, str(difference)


def decoded(descriptor, raw_value=None, raw=0, raw_text=None, name="element"):
    return SimpleNamespace(
        descriptor=descriptor, name=name, raw_value=raw_value, raw=raw, raw_text=raw_text
    )


def test_comparable_drops_markers_and_associated_fields_and_normalises_texts():
    values = [
        decoded(222000, 0.0, name="operator"),
        decoded(999999, 5.0, raw=5, name="associatedField"),
        decoded(12101, 273.15, raw=2731),
        decoded(1015, 1020.0, raw=None, raw_text="CORK\0\0 junk"),
        decoded(1019, 2020.0, raw=None, raw_text="A B  \t"),
        decoded(1011, 3009.0, raw=None),
        decoded(12101, None, raw=65535),
    ]
    assert comparable(values) == [
        (12101, 273.15),
        (1015, "CORK"),
        (1019, "A B"),
        (1011, None),
        (12101, None),
    ]


@pytest.mark.parametrize(
    ("ours", "theirs", "report"),
    [
        ([(1001, 3.0), (12101, 273.15)], [[(1001, 3.0)], [(12101, 273.15 + 1e-12)]], None),
        ([(31021, 63.0)], [[(31021, None)]], None),
        (
            [(31021, 62.0)],
            [[(31021, None)]],
            "subset 1, element 0: ours 031021=62.0, ecCodes 031021=None\n"
            "  ours:    031021=62.0\n  ecCodes: 031021=None",
        ),
        ([(12101, 250.0)], [[(223255, 250.0)]], None),
        ([(1015, "")], [[(1015, None)]], None),
        (
            [(1001, 3.0), (1002, 951.0)],
            [[(1001, 3.0)], [(1002, 952.0)]],
            "subset 2, element 0: ours 001002=951.0, ecCodes 001002=952.0\n"
            "  ours:    001001=3.0 001002=951.0\n  ecCodes: 001001=3.0 001002=952.0",
        ),
        (
            [(1001, 3.0)],
            [[(1002, 3.0)]],
            "subset 1, element 0: ours 001001=3.0, ecCodes 001002=3.0\n"
            "  ours:    001001=3.0\n  ecCodes: 001002=3.0",
        ),
        (
            [(1001, 3.0)],
            [[(1001, 3.0), (1002, None)]],
            "ours ends after 1 elements; ecCodes goes on in subset 1 at element 1: 001002=None",
        ),
        (
            [(1001, 3.0), (1002, None)],
            [[(1001, 3.0)]],
            "ours has 1 elements more than ecCodes' 1, from 001002=None",
        ),
        (
            [(1015, "3")],
            [[(1015, 3.0)]],
            "subset 1, element 0: ours 001015='3', ecCodes 001015=3.0\n"
            "  ours:    001015='3'\n  ecCodes: 001015=3.0",
        ),
    ],
    ids=[
        "equal-within-tolerance",
        "class-31-all-ones",
        "class-31-not-all-ones",
        "bitmapped",
        "empty-text-is-missing",
        "second-subset",
        "code",
        "ours-shorter",
        "ours-longer",
        "text-against-number",
    ],
)
def test_first_difference(ours, theirs, report):
    difference = first_difference(ours, theirs)
    assert (None if difference is None else str(difference)) == report
