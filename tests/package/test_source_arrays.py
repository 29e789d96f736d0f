"""A reader's messages decoded into one long form hold, message by message, what each message's
own arrays() holds, and fail, warn and skip as those calls do."""

from __future__ import annotations

import warnings

import mervane
import numpy as np
import pytest
from bufr_writer import Bits, message
from mervane import _batch, _native
from package_corpus import file_params

# Four messages: two values of 001001 and a station name, compressed; 012001, which the tables
# lack; 001001 with 17 bits of section 4 left over; two subsets of 12101 and 20003.
GOOD_COMPRESSED = message(
    [1001, 1015],
    Bits().uint(3, 7).uint(2, 6).uint(0, 2).uint(1, 2).text("ABCD", 32).uint(0, 6),
    subsets=2,
    compressed=True,
)
MISSING = message([12001], b"\x00\x00")
UNREAD = message([1001], b"\x00" * 3)
GOOD = message(
    [12101, 20003],
    Bits().uint(27315, 16).uint(5, 9).uint(28000, 16).uint(511, 9),
    subsets=2,
)
BLOB = GOOD_COMPRESSED + MISSING + UNREAD + GOOD


def long_form(arrays) -> tuple:
    # Values as bytes: NaN then equals NaN, bit for bit.
    return (
        arrays.value.tobytes(),
        arrays.code.tolist(),
        arrays.descriptor.tolist(),
        arrays.subset.tolist(),
        arrays.text,
    )


def one_by_one(source, **options) -> tuple[list, list, list]:
    """What each message's own arrays() gives: (index, long form) of those that decode, the
    (index, reason) of those that fail, and the (category, text) of every warning."""
    decoded, failed = [], []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for m in mervane.read(source, errors="skip", **options):
            try:
                decoded.append((m.index, long_form(m.arrays())))
            except mervane.DecodeError as error:
                failed.append((error.index, error.reason))
    return decoded, failed, [(w.category, str(w.message)) for w in caught]


def at_once(source, **options) -> tuple[list, list, list]:
    """The same three from one reader.arrays(), which also must hold together."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        reader = mervane.read(source, errors="skip", **options)
        found = reader.arrays()
    decoded, places = [], []
    for place, m in enumerate(found.messages):
        one = found.arrays_of(place)
        decoded.append((m.index, long_form(one)))
        places += [place] * len(one)
    assert found.message.tolist() == places and len(found) == len(places)
    failed = [(s.index, s.reason) for s in reader.skipped]
    return decoded, failed, [(w.category, str(w.message)) for w in caught]


@pytest.mark.parametrize(("name", "rows"), file_params())
def test_the_corpus_reads_at_once_as_message_by_message(corpus_dir, name, rows):
    path = corpus_dir / name
    assert at_once(path) == one_by_one(path)


@pytest.mark.parametrize(
    ("messages", "size"),
    [(4096, 1 << 22), (1, 1 << 22), (2, 1 << 22), (4096, 1)],
    ids=["one-batch", "a-message-a-batch", "two-a-batch", "a-byte-bound"],
)
def test_batches_of_any_size_read_alike(monkeypatch, kinds_table, messages, size):
    monkeypatch.setattr(_batch, "BATCH_MESSAGES", messages)
    monkeypatch.setattr(_batch, "BATCH_BYTES", size)
    blob = BLOB + GOOD + GOOD_COMPRESSED
    assert at_once(blob, tables=kinds_table) == one_by_one(blob, tables=kinds_table)


def test_what_the_batch_cannot_read_exactly_fails_and_warns_as_its_message_does(kinds_table):
    with pytest.warns(mervane.UnreadBitsWarning) as caught:
        reader = mervane.read(BLOB, tables=kinds_table, errors="skip")
        found = reader.arrays()
    at = len(GOOD_COMPRESSED) + len(MISSING)
    assert [str(w.message) for w in caught] == [
        f"message 2 at byte {at}: 17 bits of section 4 were left unread, more than padding "
        "explains (15)"
    ]
    assert [m.index for m in found.messages] == [0, 2, 3]
    assert [(s.index, s.offset) for s in reader.skipped] == [(1, len(GOOD_COMPRESSED))]
    assert found.message.tolist() == [0] * 4 + [1] + [2] * 4
    assert found.subset.tolist() == [0, 0, 1, 1, 0, 0, 0, 1, 1]
    assert found.descriptor.tolist() == [1001, 1015, 1001, 1015, 1001, 12101, 20003] * 1 + [
        12101,
        20003,
    ]
    assert found.text == {1: "ABCD", 3: "ABCD"}
    assert found.code.tolist()[5:] == [mervane.NO_CODE, 5, mervane.NO_CODE, mervane.NO_CODE]
    assert found.messages[1].unread_bits == 17 and found.messages[2].unread_bits == 6

    reader = mervane.read(BLOB, tables=kinds_table)
    with pytest.raises(mervane.DecodeError) as raised:
        reader.arrays()
    with pytest.raises(mervane.DecodeError) as alone:
        list(mervane.read(BLOB, tables=kinds_table))[1].arrays()
    assert str(raised.value) == str(alone.value)
    assert str(raised.value).startswith(f"message 1 at byte {len(GOOD_COMPRESSED)}: ")


def test_arrays_take_the_messages_not_yet_read(kinds_table):
    reader = mervane.read(GOOD + GOOD_COMPRESSED + GOOD, tables=kinds_table)
    next(reader)
    found = reader.arrays()
    assert [m.index for m in found.messages] == [1, 2]
    assert found.message.tolist() == [0] * 4 + [1] * 4
    empty = reader.arrays()
    assert (len(empty), empty.messages, empty.text) == (0, [], {})
    assert [a.dtype for a in (empty.value, empty.code, empty.subset, empty.message)] == [
        np.float64,
        np.uint32,
        np.uint32,
        np.uint32,
    ]


def test_to_pandas_gives_each_messages_rows_under_the_union_of_columns(kinds_table):
    pd = pytest.importorskip("pandas")
    messages = list(mervane.read(GOOD + GOOD_COMPRESSED + GOOD, tables=kinds_table))
    frame = mervane.read(GOOD + GOOD_COMPRESSED + GOOD, tables=kinds_table).arrays().to_pandas()
    assert list(frame.columns) == [
        "message",
        "airTemperature",
        "presentWeather",
        "blockNumber",
        "stationOrSiteName",
    ]
    assert frame["message"].tolist() == [0, 0, 1, 1, 2, 2]
    for place, m in enumerate(messages):
        own = m.to_pandas()
        rows = frame[frame["message"] == place].reset_index(drop=True)
        pd.testing.assert_frame_equal(rows[list(own.columns)], own)
    # Columns a message lacks are missing in its rows, and keep the dtype each message gives.
    assert frame.loc[[0, 1, 4, 5], ["blockNumber", "stationOrSiteName"]].isna().all(axis=None)
    assert frame.loc[[2, 3], ["airTemperature", "presentWeather"]].isna().all(axis=None)
    assert frame["stationOrSiteName"].dtype == messages[1].to_pandas()["stationOrSiteName"].dtype


@pytest.mark.parametrize(
    ("items", "error", "text"),
    [
        ((), TypeError, "decode_batch() argument 1 must be list, not tuple"),
        ([[]], TypeError, "decode_batch() item 0 must be tuple, not list"),
        ([(b"", None, 0, None)], TypeError, None),
    ],
    ids=["not-a-list", "item-not-a-tuple", "no-tables"],
)
def test_decode_batch_checks_its_items(items, error, text):
    with pytest.raises(error) as raised:
        _native.decode_batch(items)
    if text is not None:
        assert str(raised.value) == text


def test_decode_batch_reports_each_failure_in_place(kinds_table):
    tables = mervane.Tables.load(kinds_table)._native
    items = [(m, tables, 0, _native.parse(m)) for m in (GOOD, MISSING, GOOD_COMPRESSED)]
    batch = _native.decode_batch(items)
    assert batch["outcomes"] == [
        (0, 4, 6, None),
        (4, 4, 0, ("element_not_found", batch["outcomes"][1][3][1])),
        (4, 8, 1, None),
    ]
    assert "012001" in batch["outcomes"][1][3][1]
    assert np.frombuffer(batch["message"], np.uint32).tolist() == [0] * 4 + [2] * 4
