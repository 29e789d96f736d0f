"""mervane.dask picking many messages at one native call: the rows, the message columns and
the failures are those of picking each message alone, whichever messages the batch cannot
read exactly."""

from __future__ import annotations

import dask
import mervane
import mervane.dask
import numpy as np
import pandas as pd
import pytest
from bufr_writer import Bits, message, section1

# Computed columns need each message's arrays, so they pick a message at a time: the same
# file read both ways must give the same rows.
PATHS = pytest.mark.parametrize("computed", [False, True], ids=["batched", "one-by-one"])


def block(number: int, *, trailing: int = 0, descriptor: int = 1001, **date: int) -> bytes:
    """A message of one subset holding block number `number`, dated by section 1 fields,
    with `trailing` bytes of zeros after its value."""
    data = Bits().uint(number, 7).to_bytes() + bytes(trailing)
    return message((descriptor,), data, s1=section1(master_version=40, **date))


def rows_of(path, computed: bool):
    frame = mervane.dask.read_dataframe([str(path)], ["blockNumber"], computed=computed)
    return dask.compute(frame, scheduler="sync")[0]


# (section 1 date and time, what the datetime column holds): an impossible date, or one a
# datetime64[ns] cannot hold (it would wrap into another century), is NaT.
DATES = [
    ({}, "2024-05-17T12:30:00"),
    ({"year": 2024, "month": 2, "day": 29}, "2024-02-29T12:30:00"),
    ({"year": 2023, "month": 2, "day": 29}, None),
    ({"month": 13}, None),
    ({"month": 0}, None),
    ({"day": 0}, None),
    ({"month": 4, "day": 31}, None),
    ({"hour": 24}, None),
    ({"minute": 60}, None),
    ({"second": 60}, None),
    ({"year": 0}, None),
    ({"year": 1678, "month": 1, "day": 1, "hour": 0, "minute": 0}, "1678-01-01T00:00:00"),
    ({"year": 2262, "month": 4, "day": 11, "hour": 23, "minute": 47}, "2262-04-11T23:47:00"),
    ({"year": 2262, "month": 4, "day": 12}, None),
    ({"year": 1677, "month": 1, "day": 1}, None),
    ({"year": 9999}, None),
]


@PATHS
def test_datetime_column_is_nat_where_section1_gives_no_date_it_can_hold(tmp_path, computed):
    path = tmp_path / "dates.bufr"
    path.write_bytes(b"".join(block(i, **date) for i, (date, _) in enumerate(DATES)))
    got = rows_of(path, computed)
    expected = pd.Series(
        [np.datetime64(when, "ns") if when else np.datetime64("NaT", "ns") for _, when in DATES],
        dtype="datetime64[ns]",
        name="datetime",
    )
    pd.testing.assert_series_equal(got["datetime"].reset_index(drop=True), expected)
    assert got["blockNumber"].tolist() == list(range(len(DATES)))
    # Where a datetime can hold the date, it is Message.datetime's.
    for m in mervane.read(path):
        if m.datetime is not None and DATES[m.index][1] is not None:
            assert got["datetime"].iloc[m.index] == pd.Timestamp(m.datetime)


@PATHS
def test_messages_the_batch_cannot_read_exactly_are_picked_alone_in_place(tmp_path, computed):
    # Message 1 names an element no table holds; message 3 leaves 23 bits unread, more than
    # padding explains: each reads as it would alone, between rows of the batch.
    path = tmp_path / "mixed.bufr"
    path.write_bytes(
        block(10, centre=7)
        + block(11, descriptor=1254)
        + block(12, category=2)
        + block(13, trailing=2)
        + block(14, year=2025)
    )
    frame, failures = mervane.dask.read_dataframe(
        [str(path)], ["blockNumber"], computed=computed, failures=True
    )
    with pytest.warns(mervane.UnreadBitsWarning, match="message 3 at byte"):
        got, failed = dask.compute(frame, failures, scheduler="sync")
    assert got["message"].tolist() == [0, 2, 3, 4]
    assert got["blockNumber"].tolist() == [10, 12, 13, 14]
    assert got["originating_centre"].tolist() == [7, 98, 98, 98]
    assert got["data_category"].tolist() == [0, 2, 0, 0]
    assert got["datetime"].dt.year.tolist() == [2024, 2024, 2024, 2025]
    assert failed["message"].tolist() == [1]
    assert "001254" in failed["error"].iloc[0]


def test_batch_gives_each_messages_header_fields_and_marks_failures():
    data = [block(5, centre=74, category=1, year=2020, second=59), block(6, descriptor=1254)]
    parsed = [(d, next(mervane.read(d))) for d in data]
    batch = mervane._native.pick_batch(
        0, [((1001,), 1, False)], [(d, m.tables._native, m._header) for d, m in parsed]
    )

    def field(name):
        return np.frombuffer(batch[name], np.uint32).tolist()

    assert field("subsets") == [1, 0]
    assert field("failed") == [0, 1]
    assert field("centre") == [74, 98]
    assert field("category") == [1, 0]
    assert [field(f)[0] for f in ("year", "month", "day", "hour", "minute", "second")] == [
        2020,
        5,
        17,
        12,
        30,
        59,
    ]
    assert [np.frombuffer(c, np.float64).tolist() for c in batch["numbers"]] == [[5.0]]
    assert batch["texts"] == []
