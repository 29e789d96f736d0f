"""Editions 3 and 2 through the package: their section 1, and files that mix editions.

_mervane keeps reading edition 4 only (test_messages.py); the real edition-3 messages are
compared with ecCodes in test_eccodes_agreement.py.
"""

from __future__ import annotations

import _mervane
import mervane
import pytest
from bufr_writer import Bits, message, section1, section1_before_edition4, section3
from mervane import ReadError, _native
from table_files import element, write_table_dir

EDITION_3 = message(
    [1001, 12101],
    Bits().uint(6, 7).uint(27315, 16),
    edition=3,
    s1=section1_before_edition4(
        3, centre=78, subcentre=5, update=2, category=2, subcategory=7, master_version=12
    ),
    s3=section3([1001, 12101], pad=b"\x00"),
)


@pytest.mark.parametrize(
    ("data", "fields"),
    [
        (
            EDITION_3,
            {
                "edition": 3,
                "section1_length": 18,
                "originating_centre": 78,
                "originating_subcentre": 5,
                "update_sequence_number": 2,
                "data_category": 2,
                "international_data_subcategory": 255,
                "local_data_subcategory": 7,
                "master_tables_version_number": 12,
                "typical_year": 2024,
                "typical_second": 0,
                "section3_length": 12,
                "unexpanded_descriptors": [1001, 12101],
            },
        ),
        (
            message(
                [1001],
                s1=section1_before_edition4(
                    2, centre=300, optional=0x80, local_version=3, year=97, minute=5
                ),
                s2=b"local",
                edition=2,
            ),
            {
                "edition": 2,
                "originating_centre": 300,
                "originating_subcentre": 0,
                "local_section_present": True,
                "section2_length": 9,
                "local_tables_version_number": 3,
                "typical_year": 1997,
                "typical_minute": 5,
            },
        ),
        (
            message(s1=section1(centre=300, subcentre=5, international_subcategory=4, second=9)),
            {
                "edition": 4,
                "originating_centre": 300,
                "originating_subcentre": 5,
                "international_data_subcategory": 4,
                "typical_year": 2024,
                "typical_second": 9,
            },
        ),
    ],
    ids=["edition-3", "edition-2-with-section-2", "edition-4"],
)
def test_section_1_of_each_edition(data, fields):
    parsed = _native.parse(data)
    assert {name: parsed[name] for name in fields} == fields


# A year of century: 69 to 99 are the 1900s and 0 to 68 the 2000s, as POSIX reads two digits;
# 100 and above count from 1900.
@pytest.mark.parametrize(
    ("year", "full"),
    [(0, 2000), (24, 2024), (68, 2068), (69, 1969), (99, 1999), (100, 2000), (124, 2024)],
)
def test_year_of_century(year, full):
    data = message(edition=3, s1=section1_before_edition4(3, year=year))
    assert _native.parse(data)["typical_year"] == full


@pytest.mark.parametrize("edition", [0, 1, 5])
def test_other_editions_are_refused(edition):
    with pytest.raises(ReadError) as exc:
        next(mervane.read(message(edition=edition)))
    assert exc.value.reason == (
        f"unsupported BUFR edition {edition}; only editions 2 to 4 are implemented"
    )


def test_mervane_module_still_reads_edition_4_only():
    with pytest.raises(ValueError) as exc:
        _mervane.decode_values(EDITION_3, "tables")
    assert str(exc.value) == "unsupported BUFR edition 3; only edition 4 is implemented"


def test_a_file_mixing_editions_decodes_every_message(tmp_path):
    tables = write_table_dir(
        tmp_path / "tables",
        elements=[
            element(1001, "WMO BLOCK NUMBER", "Numeric", width=7),
            element(12101, "TEMPERATURE", "K", scale=2, width=16),
        ],
    )
    data = Bits().uint(6, 7).uint(27315, 16)
    edition_2 = message([1001, 12101], data, edition=2, s1=section1_before_edition4(2, centre=78))
    edition_4 = message([1001, 12101], data)
    reader = mervane.read(b"GTS\r\r\n" + EDITION_3 + edition_4 + edition_2, tables=tables)
    got = [(m.edition, m.offset, [(v.key, v.value) for v in m.values()]) for m in reader]
    values = [("blockNumber", 6), ("airTemperature", 273.15)]
    assert got == [
        (3, 6, values),
        (4, 6 + len(EDITION_3), values),
        (2, 6 + len(EDITION_3) + len(edition_4), values),
    ]
    assert reader.skipped == []
    arrays = _native.decode_arrays(EDITION_3, mervane.Tables.load(tables)._native, 0)
    assert memoryview(arrays["values"]).tolist() == [6.0, 273.15]
