"""Files that carry their own tables: table messages (data category 11) at the head of a file
define the Table B and D entries the messages after them decode with, over the master tables."""

from __future__ import annotations

import io
import math
import pickle
import subprocess
import sys

import mervane
import pytest
from bufr_writer import (
    Bits,
    entry_name,
    message,
    section1_before_edition4,
    table_element,
    table_message,
    table_sequence,
)
from mervane import DecodeError

TEMPERATURE, STATION, OBSERVATION = 63192, 63193, 363192

ELEMENTS = [
    # The name runs on into its second line after a space, which a decode trims from the first.
    table_element(
        TEMPERATURE, "LOCT", "LOCAL TEMPERATURE OF A STATION", "DEGREES KELVIN", 1, -100, 12
    ),
    table_element(STATION, "LOCID", "STATION ID", "CCITT IA5", 0, 0, 32),
]
SEQUENCES = [table_sequence(OBSERVATION, "NC011001", "LOCAL OBS", [STATION, TEMPERATURE, 1001])]
CATEGORIES = [("011", entry_name("NC011001", "LOCAL OBS"))]
TABLES = table_message(CATEGORIES, ELEMENTS, SEQUENCES)


def observation(descriptors=(OBSERVATION,), bits=None) -> bytes:
    """An NCEP data message: station "ABCD", 283.1 K (2931 - 100 tenths), block 7."""
    if bits is None:
        bits = Bits().text("ABCD", 32).uint(2931, 12).uint(7, 7)
    s1 = section1_before_edition4(centre=7, subcentre=3, category=0, local_version=1)
    return message(descriptors, bits, s1=s1, edition=3)


def values(message) -> list[tuple[int, str, object]]:
    return [(v.descriptor, v.key, v.value) for v in message.values()]


OBSERVED = [(STATION, "LOCID", "ABCD"), (TEMPERATURE, "LOCT", 283.1), (1001, "blockNumber", 7)]


@pytest.mark.parametrize(
    "opened",
    [
        lambda path: path,
        lambda path: path.read_bytes(),
        lambda path: io.BufferedReader(io.BytesIO(path.read_bytes())),
    ],
    ids=["path", "bytes", "stream"],
)
def test_messages_after_a_table_message_decode_with_its_entries(tmp_path, opened):
    path = tmp_path / "carried.bufr"
    path.write_bytes(TABLES + observation() + observation())
    table, first, second = mervane.read(opened(path))
    assert [m.data_category for m in (table, first, second)] == [11, 0, 0]
    assert values(first) == values(second) == OBSERVED
    assert first.tables.source.endswith(" + tables carried by message 0")
    assert first.values()[1].unit == "DEGREES KELVIN"
    arrays = first.arrays()
    assert arrays.descriptor.tolist() == [STATION, TEMPERATURE, 1001]
    assert math.isnan(arrays.value[0]) and arrays.value[1:].tolist() == [283.1, 7.0]
    assert arrays.text == {0: "ABCD"}
    # The table message itself decodes with the master tables.
    assert table.tables.source == first.tables.source.removesuffix(" + tables carried by message 0")


def test_what_a_reader_has_read_of_the_carried_tables():
    reader = mervane.read(TABLES + observation())
    assert reader.carried_tables is None
    next(reader)
    carried = reader.carried_tables
    assert [tuple(c) for c in carried.categories] == [("011", "NC011001", "LOCAL OBS")]
    assert [tuple(e) for e in carried.elements] == [
        (
            TEMPERATURE,
            "LOCT",
            "long",
            "LOCAL TEMPERATURE OF A STATION",
            "DEGREES KELVIN",
            1,
            -100,
            12,
            "number",
        ),
        (STATION, "LOCID", "string", "STATION ID", "CCITT IA5", 0, 0, 32, "text"),
    ]
    assert [tuple(s) for s in carried.sequences] == [
        (OBSERVATION, "NC011001", "LOCAL OBS", (STATION, TEMPERATURE, 1001))
    ]
    assert (carried.messages, carried.error) == ((0,), None)


@pytest.mark.parametrize(
    "data, options",
    [(observation(), {}), (TABLES + observation(), {"carried_tables": False})],
    ids=["no-table-message", "carried-tables-off"],
)
def test_without_the_carried_tables_the_local_sequence_is_missing(data, options):
    *_, found = mervane.read(data, **options)
    with pytest.raises(DecodeError) as error:
        found.decode()
    assert (error.value.missing.code, error.value.missing.table) == (OBSERVATION, "D")
    assert error.value.reason.startswith("descriptor 363192 is not in Table D of the tables used")


def _with(fields: list[str], at: int, text: str) -> list[str]:
    return [*fields[:at], text, *fields[at + 1 :]]


TEMPERATURE_FIELDS = ELEMENTS[0]


@pytest.mark.parametrize(
    "elements, sequences, reason",
    [
        (
            [_with(TEMPERATURE_FIELDS, 10, "  0"), ELEMENTS[1]],
            SEQUENCES,
            "Table B entry 063192 has a width of 0 bits",
        ),
        (
            [_with(TEMPERATURE_FIELDS, 10, " 99"), ELEMENTS[1]],
            SEQUENCES,
            "Table B entry 063192 has a width of 99 bits, more than the 64 a number can have",
        ),
        (
            [_with(TEMPERATURE_FIELDS, 7, "200"), ELEMENTS[1]],
            SEQUENCES,
            "Table B entry 063192 has a scale of 200, beyond 127 either way",
        ),
        (
            [_with(TEMPERATURE_FIELDS, 7, " 1x"), ELEMENTS[1]],
            SEQUENCES,
            'Table B entry 063192 has the units scale " 1x", not a number',
        ),
        (
            [_with(TEMPERATURE_FIELDS, 8, "*"), ELEMENTS[1]],
            SEQUENCES,
            'Table B entry 063192 has the sign "*" before its reference value, not + or -',
        ),
        (
            [_with(TEMPERATURE_FIELDS, 10, "1 2"), ELEMENTS[1]],
            SEQUENCES,
            'Table B entry 063192 has the data width "1 2", not a number',
        ),
        (
            [_with(TEMPERATURE_FIELDS, 5, ""), ELEMENTS[1]],
            SEQUENCES,
            "Table B entry 063192 has no units name",
        ),
        (
            [_with(TEMPERATURE_FIELDS, 0, "5"), ELEMENTS[1]],
            SEQUENCES,
            'table entry 2 has F "5", not 0 (Table B) or 3 (Table D)',
        ),
        (
            [_with(TEMPERATURE_FIELDS, 1, "6A"), ELEMENTS[1]],
            SEQUENCES,
            'table entry 2 has X "6A", not a number from 0 to 63',
        ),
        (
            ELEMENTS,
            [_with(SEQUENCES[0], 5, "06319X")],
            'Table D entry 363192 has member 2 "06319X", which is no descriptor',
        ),
        (
            ELEMENTS,
            [_with(SEQUENCES[0], 6, "401001")],
            'Table D entry 363192 has member 3 "401001", which is no descriptor',
        ),
    ],
    ids=[
        "zero-width",
        "number-too-wide",
        "scale-too-large",
        "scale-not-a-number",
        "bad-sign",
        "width-not-a-number",
        "no-units",
        "bad-F",
        "X-not-a-number",
        "member-not-a-number",
        "member-F-too-large",
    ],
)
def test_a_malformed_table_message_fails_the_messages_after_it(elements, sequences, reason):
    tables = table_message(CATEGORIES, elements, sequences)
    table, found = mervane.read(tables + observation())
    assert values(table)[1] == (1, "tableAEntry", "011")
    for decode in (found.decode, found.arrays):
        with pytest.raises(DecodeError) as error:
            decode()
        assert str(error.value) == (
            f"message 1 at byte {len(tables)}: the tables carried by message 0 (at byte 0) "
            f"cannot be read: bad table entry: {reason}"
        )


def test_a_later_table_message_replaces_the_earlier_entries():
    warmer = table_element(TEMPERATURE, "LOCT2", "OTHER TEMPERATURE", "K", 2, 0, 16)
    later = table_message((), [warmer], [table_sequence(OBSERVATION, "NC011002", "", [63192])])
    data = (
        TABLES
        + observation()
        + later
        + observation(bits=Bits().uint(28315, 16))
        + observation((STATION,), Bits().text("WXYZ", 32))
    )
    _, first, _, second, third = mervane.read(data)
    assert values(first) == OBSERVED
    assert values(second) == [(TEMPERATURE, "LOCT2", 283.15)]
    assert second.tables.source.endswith(" + tables carried by message 2")
    with pytest.raises(DecodeError) as error:
        third.decode()
    assert (error.value.missing.code, error.value.missing.table) == (STATION, "B")


def test_table_messages_in_a_row_add_up_until_an_empty_one_ends_the_run():
    elements, sequences = table_message((), ELEMENTS), table_message((), (), SEQUENCES)
    *_, found = mervane.read(elements + sequences + observation())
    assert values(found) == OBSERVED
    assert found.tables.source.endswith(" + tables carried by messages 0-1")
    # NCEP ends a run with a table message of no subsets: the next one starts a new set.
    s1 = section1_before_edition4(centre=7, subcentre=3, category=11, year=0, month=0, day=0)
    empty = message((), b"", subsets=0, s1=s1, edition=3)
    *_, found = mervane.read(elements + empty + sequences + observation())
    with pytest.raises(DecodeError) as error:
        found.decode()
    assert (error.value.missing.code, error.value.missing.table) == (STATION, "B")


@pytest.mark.parametrize(
    "pickled",
    [lambda m: m, lambda m: m.tables],
    ids=["message", "tables"],
)
def test_pickles_keep_the_carried_tables(pickled):
    *_, found = mervane.read(TABLES + observation())
    copy = pickle.loads(pickle.dumps(pickled(found)))
    if isinstance(copy, mervane.Message):
        assert values(copy) == OBSERVED
        copy = copy.tables
    assert copy.element(TEMPERATURE) == found.tables.element(TEMPERATURE)
    assert copy.sequence(OBSERVATION) == (STATION, TEMPERATURE, 1001)
    assert copy.source == found.tables.source


def test_tables_command_lists_what_each_file_carries(tmp_path):
    (tmp_path / "carried.bufr").write_bytes(TABLES + observation())
    (tmp_path / "plain.bufr").write_bytes(observation())
    broken = table_message((), [_with(TEMPERATURE_FIELDS, 10, "  0")])
    (tmp_path / "broken.bufr").write_bytes(broken + observation())
    result = subprocess.run(
        [sys.executable, "-m", "mervane", "tables", "carried.bufr", "plain.bufr", "broken.bufr"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert result.returncode == 1
    assert result.stdout.splitlines() == [
        "carried.bufr: tables carried by message 0: 1 Table A entry, 2 Table B entries, "
        "1 Table D entry",
        "  A 011     NC011001  LOCAL OBS",
        "  B 063192  LOCT      LOCAL TEMPERATURE OF A STATION; DEGREES KELVIN, scale 1, "
        "reference -100, 12 bits",
        "  B 063193  LOCID     STATION ID; CCITT IA5, scale 0, reference 0, 32 bits",
        "  D 363192  NC011001  LOCAL OBS: 063193 063192 001001",
        "plain.bufr: no table messages",
    ]
    assert result.stderr == (
        "mervane: broken.bufr: the tables carried by message 0 (at byte 0) cannot be read: "
        "bad table entry: Table B entry 063192 has a width of 0 bits\n"
    )
