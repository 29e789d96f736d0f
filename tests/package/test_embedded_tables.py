"""The embedded WMO tables: tools/wmo_tables.py's output, read back by the ecCodes loader.

The converter runs from the repository's CSV release into a temporary definitions root. Its
tables must hold what the CSV loader reads from the same release, and decode the shared
corpus as ecCodes' own master tables of each message's version do.
"""

from __future__ import annotations

import csv
from collections import defaultdict
from pathlib import Path

import _mervane
import pytest
from _mervane import TableSet
from table_files import CORPUS
from wmo_conversion import MASTER, RELEASE, convert


def tree(directory: Path) -> dict[str, bytes]:
    return {
        str(p.relative_to(directory)): p.read_bytes() for p in directory.rglob("*") if p.is_file()
    }


def test_tables_hold_what_the_csv_loader_reads(embedded):
    release = TableSet.from_bufr4_45(str(RELEASE))
    assert (embedded.element_count, embedded.sequence_count) == (1855, 660)
    assert (release.element_count, release.sequence_count) == (1855, 660)
    keys = []
    for code in (x * 1000 + y for x in range(64) for y in range(256)):
        ours, theirs = embedded.get_element(code), release.get_element(code)
        assert (ours is None) == (theirs is None), code
        if ours is not None:
            assert (ours.code, ours.name, ours.scale, ours.reference, ours.width) == (
                theirs.code,
                theirs.name,
                theirs.scale,
                theirs.reference,
                theirs.width,
            )
            # The one spelling rule: "Code table" -> "CODE TABLE", and so for flag tables.
            assert ours.unit.lower() == theirs.unit.strip().lower(), code
            keys.append(ours.abbreviation)
        ours, theirs = embedded.get_sequence(300000 + code), release.get_sequence(300000 + code)
        assert (ours and ours.members) == (theirs and theirs.members), 300000 + code
    assert len(set(keys)) == len(keys)
    assert all(key.replace("_", "").isalnum() for key in keys)


ELEMENTS = [
    (1015, "string", "CCITT IA5", "stationOrSiteName"),
    (1001, "long", "Numeric", "wmoBlockNumber"),
    (12001, "double", "K", "temperatureAirTemperature"),
    (12101, "double", "K", "temperatureAirTemperature_012101"),
    (20003, "table", "CODE TABLE", "presentWeather"),
    (40056, "table", "CODE TABLE", "generalRetrievalQuality"),
    (1033, "table", "Common CODE TABLE C-1", "identificationOfOriginatingGeneratingCentre_001033"),
    (2002, "flag", "FLAG TABLE", "typeOfInstrumentationForWindMeasurement"),
]


@pytest.mark.parametrize(
    "code, element_type, unit, key",
    ELEMENTS,
    ids=[
        "ia5-text",
        "whole-number",
        "scaled",
        "namesake-of-a-lower-code",
        "code-table",
        "unit-with-a-trailing-space",
        "common-code-table",
        "flag-table",
    ],
)
def test_element_fields_the_release_lacks(embedded, code, element_type, unit, key):
    e = embedded.get_element(code)
    assert (e.element_type, e.unit, e.abbreviation) == (element_type, unit, key)


SWARM_0 = "When 0 20 104 (organization state of swarm or band of locusts) = 0: "
SWARM_1_9 = "When 0 20 104 (organization state of swarm or band of locusts) = 1 to 9: "

MEANINGS = [
    (20003, 5, "Haze"),
    (2002, 2, "Originally measured in knots"),
    (2002, 15, None),
    (
        20003,
        30,
        "Slight or moderate duststorm or sandstorm; has decreased during the preceding hour",
    ),
    (2025, 1, "Reserved"),
    (2003, 12, None),
    (35000, 150, "RA I Codes"),
    (20105, 15, "Missing value"),
    (
        20105,
        1,
        SWARM_0 + "Area covered by isolated bands < 10 m2 / " + SWARM_1_9 + "Small swarm less "
        "than 1 km2 or adults in ground, tens or hundreds of individuals visible simultaneously, "
        "duration of passage 1 to 6 hours ago",
    ),
    (1033, 98, None),
]


@pytest.mark.parametrize(
    "code, raw, meaning",
    MEANINGS,
    ids=[
        "code-figure",
        "flag-bit-2",
        "flag-all-bits-missing-left-out",
        "sub-entry-joined",
        "reserved-figure-kept",
        "reserved-range-left-out",
        "range-listed-figure-by-figure",
        "same-under-both-headings",
        "under-two-headings",
        "common-code-table-not-in-release",
    ],
)
def test_code_and_flag_meanings(embedded, code, raw, meaning):
    assert embedded.get_meaning(code, raw) == meaning


@pytest.mark.parametrize("code", [8042, 2002])
def test_flag_tables_numbered_as_in_eccodes(converted, definitions_root, code):
    """Bit 1 is the most significant bit, as in the WMO's tables and ecCodes' files."""
    wmo = definitions_root / MASTER.parent
    newest = max(int(p.name) for p in wmo.iterdir() if p.name.isdigit())
    theirs = (wmo / str(newest) / "codetables" / f"{code}.table").read_text()
    ours = (converted / "codetables" / f"{code}.table").read_text()
    assert [line.split()[:2] for line in ours.splitlines()] == [
        line.split()[:2] for line in theirs.splitlines()
    ]


def test_rerun_changes_nothing_and_drops_stale_tables(converted, tmp_path):
    again = convert(tmp_path)
    element_table = again / "element.table"
    written = element_table.stat().st_mtime_ns
    (again / "codetables" / "999999.table").write_text("1 1 stale\n")
    convert(tmp_path)
    assert element_table.stat().st_mtime_ns == written
    assert element_table.read_bytes() == (converted / "element.table").read_bytes()
    assert tree(again) == tree(converted)
    assert b"\r" not in element_table.read_bytes()


SHORT = "csv/table parse error: not enough bits while reading section 4 at bit "
NOT_IN_B = "was not found in Table B"
# Versions 12 and 13 coded 014002 and 014004 in 12 bits and 014028 to 014030 in 16; version 14
# widened them to 17 and 20 bits, so a synop with radiation data overruns section 4 when read
# with any later tables, ecCodes' own included.
RADIATION = "version 13 or older with radiation data, whose widths changed in version 14"

# Corpus messages that no master table set of version 45 decodes: file -> (error of every
# message, or errors by message index), reason.
FAILURES = {
    "wreport/ed4.bufr": (f"descriptor 001212 {NOT_IN_B}", "local descriptor of centre 98"),
    "wreport/ed4date.bufr": (f"descriptor 001212 {NOT_IN_B}", "local descriptor of centre 98"),
    "pybufrkit/g2nd_208.bufr": (f"descriptor 001211 {NOT_IN_B}", "local descriptor of centre 98"),
    "pybufrkit/gsd3_208.bufr": (f"descriptor 001211 {NOT_IN_B}", "local descriptor of centre 98"),
    "pybufrkit/mpco_217.bufr": (f"descriptor 001211 {NOT_IN_B}", "local descriptor of centre 98"),
    "pybufrkit/nos4_208.bufr": (f"descriptor 001211 {NOT_IN_B}", "local descriptor of centre 98"),
    "dballe/arpa-station.bufr": (f"descriptor 001194 {NOT_IN_B}", "local descriptor of centre 200"),
    "dballe/generic-bug20140312.bufr": (
        f"descriptor 001194 {NOT_IN_B}",
        "local descriptor of centre 200",
    ),
    "dballe/generic-bug20140326.bufr": (
        f"descriptor 001194 {NOT_IN_B}",
        "local descriptor of centre 200",
    ),
    "dballe/truncated-unicode.bufr": (
        f"descriptor 001194 {NOT_IN_B}",
        "local descriptor of centre 200",
    ),
    "bufrconv/0500DBVA-de-dwd_data_core_weather_surface-based-observations_synop.bufr": (
        {
            **{i: f"descriptor 020237 {NOT_IN_B}" for i in range(1, 7)},
            8: f"descriptor 020193 {NOT_IN_B}",
            10: f"descriptor 004214 {NOT_IN_B}",
        },
        "local descriptors of centre 78",
    ),
    "bufrpy/delayed_repetition.bufr": (
        SHORT + "32 for width 4 (32 bits available)",
        "one copy of a thrice repeated group: fails with every table version",
    ),
    "pybufrkit/jason2.bufr": (
        SHORT + "540114 for width 16 (540120 bits available)",
        "section 4 ends inside 340010 with every table version",
    ),
    "libecbufr/AMDAR+2xUS-v15.bufr": (
        SHORT + "1050 for width 8 (1056 bits available)",
        "version 15: sequence 311010 was redefined after it (007004 became 007010, ...)",
    ),
    "bufrValidationDashboard/3bufr.bin": (
        {1: SHORT + "3906 for width 56 (3912 bits available)"},
        RADIATION,
    ),
    "bufrconv/A_ISMC18RUHB060000_C_RJTD_20191106003631_8.bufr": (
        SHORT + "4926 for width 17 (4936 bits available)",
        RADIATION,
    ),
    "bufrconv/A_ISML01RJTD060000_C_RJTD_20191106001931_24.bufr": (
        SHORT + "1363 for width 20 (1376 bits available)",
        RADIATION,
    ),
    "dballe/synop-strayvs.bufr": (SHORT + "1435 for width 20 (1440 bits available)", RADIATION),
    "libecbufr/bsm_raw_13796.bufr": (
        {1: SHORT + "1363 for width 20 (1376 bits available)"},
        RADIATION,
    ),
    "libecbufr/tableC_208YYY.bufr": (SHORT + "10533 for width 4 (10536 bits available)", RADIATION),
    "pybufrkit/ISMD01_OKPR.bufr": (
        {
            0: SHORT + "5130 for width 32 (5152 bits available)",
            1: SHORT + "5305 for width 32 (5328 bits available)",
            2: SHORT + "5193 for width 32 (5216 bits available)",
            3: SHORT + "5265 for width 32 (5296 bits available)",
        },
        RADIATION,
    ),
    "wreport/C08022.bufr": (SHORT + "14128 for width 16 (14128 bits available)", RADIATION),
    "wreport/C08032-toolong.bufr": (SHORT + "10611 for width 11 (10616 bits available)", RADIATION),
    "wreport/ed4-compr-string.bufr": (SHORT + "3753 for width 63 (3808 bits available)", RADIATION),
    "wreport/ed4-empty.bufr": (SHORT + "4845 for width 32 (4864 bits available)", RADIATION),
    "wreport/ed4-parseerror1.bufr": (SHORT + "6848 for width 6 (6848 bits available)", RADIATION),
    "wreport/synop-cloudbelow.bufr": (
        SHORT + "13835 for width 31 (13864 bits available)",
        RADIATION,
    ),
    "wreport/synop-strayvs.bufr": (SHORT + "1435 for width 20 (1440 bits available)", RADIATION),
}

# Messages that decode with version 45 but not as with their own version: file -> the
# descriptor codes that differ (own version's, version 45's); every other field agrees.
DISAGREEMENTS = {
    # 312060's eleventh member was 021062 in version 13 and is 021088 now, of the same coding.
    "wreport/ascat1.bufr": {(21062, 21088)},
}


def corpus_files():
    manifest = CORPUS / "MANIFEST.tsv"
    if not manifest.is_file():
        return [pytest.param("", [], id="no-corpus", marks=pytest.mark.skip(reason="no corpus"))]
    messages = defaultdict(list)
    with open(manifest, newline="") as rows:
        for row in csv.DictReader(rows, delimiter="\t"):
            if row["edition"] == "4" and int(row["master_version"]) <= 45:
                messages[row["file"]].append((int(row["message_index"]), int(row["byte_offset"])))
    return [pytest.param(name, found, id=name) for name, found in messages.items()]


def read_messages(name, messages):
    data = (CORPUS / name).read_bytes()
    for index, offset in messages:
        yield index, data[offset : offset + int.from_bytes(data[offset + 4 : offset + 7], "big")]


def expected_error(name, index):
    errors = FAILURES.get(name, (None,))[0]
    return errors.get(index) if isinstance(errors, dict) else errors


@pytest.mark.parametrize("name, messages", corpus_files())
def test_corpus_decodes_with_the_embedded_tables(embedded, name, messages):
    for index, message in read_messages(name, messages):
        error = expected_error(name, index)
        if error is None:
            _mervane.decode_values_with_tables(message, embedded)
        else:
            with pytest.raises(ValueError) as exc:
                _mervane.decode_values_with_tables(message, embedded)
            assert str(exc.value) == error, FAILURES[name][1]


@pytest.mark.parametrize("name, messages", corpus_files())
def test_corpus_values_agree_with_own_version_tables(
    embedded, with_code_table, definitions_root, name, messages
):
    """Meanings are worded differently, and a newer table may give one where an older had
    none; only a meaning that ecCodes finds and a table of ours could hold must be found."""
    for index, message in read_messages(name, messages):
        version = _mervane.parse_bytes(message).master_tables_version_number
        if (
            expected_error(name, index)
            or not (definitions_root / MASTER.parent / str(version)).is_dir()
        ):
            continue
        try:
            theirs = _mervane.decode_values_with_definitions(message, str(definitions_root))
        except ValueError:
            continue  # test_corpus_decode.py lists these
        ours = _mervane.decode_values_with_tables(message, embedded)
        assert len(ours) == len(theirs)
        differ = set()
        for o, t in zip(ours, theirs):
            if (o.raw, o.raw_value, o.raw_text) != (t.raw, t.raw_value, t.raw_text):
                pytest.fail(f"{name} #{index}: {o!r} != {t!r}")
            if o.descriptor != t.descriptor:
                differ.add((t.descriptor, o.descriptor))
            if t.raw_meaning is not None and o.descriptor in with_code_table:
                assert o.raw_meaning is not None, (name, index, t)
        assert differ == DISAGREEMENTS.get(name, set()), (name, index)
