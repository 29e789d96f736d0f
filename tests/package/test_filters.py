"""where= filters: by header before decoding, by values subset by subset; the same rows as
decoding everything and filtering by hand, from read(), the Dask frame and the command line."""

from __future__ import annotations

import datetime as dt
import subprocess
import sys
import warnings

import mervane
import numpy as np
import pandas as pd
import pytest
from bufr_writer import message
from mervane import _native


def kept(paths, where):
    frames = []
    for path in paths:
        for m in mervane.read(path, where=where):
            frame = m.to_pandas(computed=True)
            frame.insert(0, "message", m.index)
            frame.insert(0, "file", str(path))
            frames.append(frame)
    return pd.concat(frames) if frames else None


# (where, the same filter on the frame of everything).
CASES = {
    "header-and-stations": (
        {"data_category": 0, "wmo_station_id": {3301, 31825, 11423, 50953}},
        lambda f: (f.data_category == 0) & f.wmo_station_id.isin([3301, 31825, 11423, 50953]),
    ),
    "box": (
        {"latitude": (40, 60), "longitude": (0, 120)},
        lambda f: f.latitude.between(40, 60) & f.longitude.between(0, 120),
    ),
    "across-the-antimeridian": (
        {"longitude": (100, -100)},
        lambda f: (f.longitude >= 100) | (f.longitude <= -100),
    ),
    "time-window": (
        {"observation_time": ("2019-11-05T00:00", dt.datetime(2019, 11, 6))},
        lambda f: f.observation_time.between(pd.Timestamp(2019, 11, 5), pd.Timestamp(2019, 11, 6)),
    ),
    "element-and-callable": (
        {"airTemperature": lambda t: t > 280, "originating_centre": lambda c: c != 34},
        lambda f: (f.airTemperature > 280) & (f.originating_centre != 34),
    ),
    "second-occurrence": (
        {"cloudType#2": {23, 61}},
        lambda f: f["cloudType#2"].isin([23, 61]),
    ),
    "wigos-text": (
        {"wigos_id": "0-454-2-AWSCHIKANGAWA"},
        lambda f: f.wigos_id == "0-454-2-AWSCHIKANGAWA",
    ),
    "section-1-time": (
        {"datetime": (dt.datetime(2019, 1, 1), None), "typicalDate": 20191105},
        lambda f: (f.datetime >= pd.Timestamp(2019, 1, 1))
        & (f.datetime.dt.strftime("%Y%m%d") == "20191105"),
    ),
}


@pytest.mark.parametrize(("where", "by_hand"), CASES.values(), ids=CASES.keys())
def test_the_rows_of_decoding_everything_and_filtering_by_hand(filter_everything, where, by_hand):
    paths, frame = filter_everything
    expected = frame[by_hand(frame)].drop(
        columns=["data_category", "originating_centre", "datetime"]
    )
    assert len(expected)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        got = kept(paths, where)
    # Columns that only messages left out have are all missing in the filtered frame.
    expected = expected.dropna(axis=1, how="all")
    got = got.dropna(axis=1, how="all")
    assert set(got.columns) == set(expected.columns)
    # Text columns are object or string columns as the pieces concatenated make them.
    pd.testing.assert_frame_equal(got[expected.columns], expected, check_dtype=False)


def test_a_header_filter_decodes_no_message_it_rejects(filter_everything, monkeypatch):
    paths, frame = filter_everything
    decodes = []
    for name in ("decode", "decode_arrays", "decode_level_arrays"):
        real = getattr(_native, name)
        monkeypatch.setattr(_native, name, lambda *a, real=real: decodes.append(1) or real(*a))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        found = [m for path in paths for m in mervane.read(path, where={"data_category": 2})]
        assert not decodes
        for m in found:
            m.to_pandas()
    chosen = frame[frame.data_category == 2]
    assert len(decodes) == len(found) == len(chosen.groupby(["file", "message"]))


def test_a_filter_matching_nothing_gives_nothing(filter_everything):
    paths, _ = filter_everything
    for where in ({"data_category": 99}, {"wmo_station_id": -1}, {"airTemperature": (1e9, None)}):
        assert [m for path in paths for m in mervane.read(path, where=where)] == []


@pytest.mark.parametrize(
    ("where", "error", "text"),
    [
        ({"statoinNumber": 1}, ValueError, "the closest known: stationNumber"),
        ({"data_categroy": 0}, ValueError, "the closest known: data_category"),
        ({"wmo_staton_id": 0}, ValueError, "the closest known: wmo_station_id"),
        ({"latitude": (1, 2, 3)}, ValueError, "a tuple is a (low, high) range, not 3 items"),
        ({"latitude": object()}, TypeError, "not object"),
    ],
    ids=["element", "header", "computed", "range", "condition"],
)
def test_a_mistaken_filter_is_a_clear_error(where, error, text):
    with pytest.raises(error) as raised:
        mervane.read(message(), where=where)
    assert text in str(raised.value)


def test_subsets_keep_their_numbers(corpus_dir):
    path = corpus_dir / "bufrconv/A_IUSN01BABJ290000_C_RJTD_20191029025504_87.bufr"
    (m,) = mervane.read(path, where={"wmo_station_id": {52533, 52983}})
    assert [s.number for s in m.subsets] == m.selected.tolist() == [1, 2]
    assert [s.wmo_station_id for s in m.subsets] == [52533, 52983]
    levels = m.to_pandas(layout="levels", computed=True)
    assert set(levels.subset) == {1, 2}
    assert set(levels.wmo_station_id) == {52533, 52983}


def test_dask_frame_where(filter_everything):
    dask = pytest.importorskip("dask")
    import mervane.dask

    paths, frame = filter_everything
    where = {"data_category": 0, "latitude": (40, 60)}
    rows = mervane.dask.read_dataframe(
        [str(p) for p in paths], ["airTemperature"], where=where, computed=True
    )
    got = dask.compute(rows, scheduler="sync")[0]
    expected = frame[(frame.data_category == 0) & frame.latitude.between(40, 60)]
    assert got.message.tolist() == expected.message.tolist()
    assert got.subset.tolist() == expected.index.tolist()
    for column in ["wmo_station_id", "latitude", "longitude", "airTemperature"]:
        np.testing.assert_array_equal(got[column].to_numpy(), expected[column].to_numpy())
    assert got.observation_time.tolist() == expected.observation_time.tolist()
    computed = ["wmo_station_id", "wigos_id", "observation_time", "latitude", "longitude"]
    assert list(rows.columns[6:11]) == computed
    # Nothing matching is no failure either.
    nothing, failed = mervane.dask.read_dataframe(
        [str(p) for p in paths], ["wmo_station_id"], where={"data_category": 99}, failures=True
    )
    assert [len(f) for f in dask.compute(nothing, failed, scheduler="sync")] == [0, 0]
    with pytest.raises(mervane.TableError, match="close keys and names: wmo_station_id"):
        mervane.dask.read_dataframe([str(p) for p in paths], ["wmo_staton_id"])


@pytest.mark.parametrize(
    "blocksize",
    [None, 64 << 20, 4096],
    ids=["file-each", "files-gathered", "blocks"],
)
def test_dask_where_through_every_partitioning(filter_everything, blocksize):
    # Picked natively, then cut to the kept subsets: numbers, texts and computed columns stay
    # with their subset whichever partition holds the message.
    dask = pytest.importorskip("dask")
    import mervane.dask

    paths, frame = filter_everything
    rows = mervane.dask.read_dataframe(
        [str(p) for p in paths],
        ["airTemperature", "stationOrSiteName", "wigos_id"],
        where={"longitude": (0, 120), "airTemperature": lambda t: t > 270},
        blocksize=blocksize,
    )
    got = dask.compute(rows, scheduler="sync")[0]
    expected = frame[frame.longitude.between(0, 120) & (frame.airTemperature > 270)]
    assert len(got) > 10
    assert got.file.tolist() == expected.file.tolist()
    assert got.message.tolist() == expected.message.tolist()
    assert got.subset.tolist() == expected.index.tolist()
    np.testing.assert_array_equal(got.airTemperature.to_numpy(), expected.airTemperature)
    for column in ["stationOrSiteName", "wigos_id"]:
        assert [None if pd.isna(v) else v for v in got[column]] == [
            None if pd.isna(v) else v for v in expected[column]
        ]


def mervane_command(*args):
    return subprocess.run(
        [sys.executable, "-m", "mervane", *map(str, args)],
        capture_output=True,
        text=True,
        timeout=120,
    )


TEMP = "bufrconv/A_IUSN01BABJ290000_C_RJTD_20191029025504_87.bufr"


@pytest.mark.parametrize(
    ("args", "lines"),
    [
        (["ls", "-w", "dataCategory=2,bufrHeaderCentre=38"], ["A_IUSN01BABJ"]),
        (["ls", "--where", "dataCategory!=0/2"], []),
        (["dump", "-w", "wmo_station_id=52533/52983"], ["subset 2 of 12", "subset 3 of 12"]),
        (["dump", "-w", "stationNumber=533,blockNumber=52"], ["subset 2 of 12"]),
    ],
    ids=["ls-header", "ls-nothing", "dump-stations", "dump-elements"],
)
def test_command_line_where(corpus_dir, args, lines):
    files = [corpus_dir / TEMP, corpus_dir / "pybufrkit/ISMD01_OKPR.bufr"]
    result = mervane_command(*args, *files)
    assert (result.returncode, result.stderr) == (0, "")
    shown = result.stdout.splitlines()
    if args[0] == "ls":
        assert [line.split()[0].rsplit("/", 1)[-1][:12] for line in shown[1:]] == lines
    else:
        assert [line for line in shown if line.startswith("subset ")] == lines


@pytest.mark.parametrize(
    ("where", "error"),
    [
        ("dataCategroy=2", "the closest known: dataCategory"),
        ("dataCategory", "'dataCategory' is not key=value or key!=value"),
    ],
    ids=["unknown-key", "no-value"],
)
def test_command_line_where_mistakes_exit_2(corpus_dir, where, error):
    result = mervane_command("ls", "-w", where, corpus_dir / TEMP)
    assert (result.returncode, result.stdout) == (2, "")
    assert error in result.stderr
