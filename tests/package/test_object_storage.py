"""Archives in object storage: mervane.read() and mervane.dask on s3:// URLs, against a local
S3-compatible server, give what the same files give on disk."""

from __future__ import annotations

import dask
import fsspec
import mervane
import mervane.dask
import numpy as np
import pandas as pd
import pytest

FILES = [
    "bufr2netcdf/cdfin_ship",
    "bufr2synop/20141018211119_ISIN03_EGRR_182100.bufr",
    "wreport/atms2.bufr",
    "edition3/IUSD40_OKLI.bufr",
]
COLUMNS = ["latitude", "longitude", 12101, "stationOrSiteName", "brightnessTemperature"]

pytestmark = pytest.mark.filterwarnings("ignore::UserWarning")


@pytest.fixture(scope="module")
def archive(s3, corpus_dir):
    """The corpus files under one prefix, and one large object of many messages."""
    options, fs, bucket = s3
    local = []
    for i, name in enumerate(FILES):
        path = corpus_dir / name
        fs.pipe(f"{bucket}/archive/{i}.bufr", path.read_bytes())
        local.append(str(path))
    large = b"".join(m.data for name in FILES for m in mervane.read(corpus_dir / name)) * 3
    fs.pipe(f"{bucket}/large.bufr", large)
    return options, fs, bucket, local, large


def same_rows(got, expected):
    """Rows equal but for the file column, which names the object or the path."""
    got, expected = got.reset_index(drop=True), expected.reset_index(drop=True)
    pd.testing.assert_frame_equal(got.drop(columns="file"), expected.drop(columns="file"))


def test_read_on_a_url_gives_the_messages_of_the_file(archive, monkeypatch):
    options, _, bucket, local, _ = archive
    monkeypatch.setitem(fsspec.config.conf, "s3", options)
    for i, path in enumerate(local):
        with mervane.read(f"{bucket}/archive/{i}.bufr") as remote, mervane.read(path) as here:
            got = [(m.index, m.offset, m.data) for m in remote]
            assert got and got == [(m.index, m.offset, m.data) for m in here]


@pytest.mark.parametrize(
    "blocksize", [mervane.dask.BLOCKSIZE, None], ids=["files-gathered", "a-part-per-file"]
)
def test_dataframe_of_a_prefix_is_that_of_the_files(archive, monkeypatch, blocksize):
    options, _, bucket, local, _ = archive
    # One partition of every file where they are gathered: their objects are fetched together.
    monkeypatch.setattr(mervane.dask, "PARTITIONS", 1)
    remote = mervane.dask.read_dataframe(
        f"{bucket}/archive/*.bufr", COLUMNS, blocksize=blocksize, storage_options=options
    )
    expected = mervane.dask.read_dataframe(local, COLUMNS, blocksize=blocksize)
    assert remote.npartitions == expected.npartitions == (len(local) if blocksize is None else 1)
    got, want = dask.compute(remote, expected, scheduler="sync")
    assert len(got) > 0
    same_rows(got, want)
    assert got["file"].str.startswith("s3://").all()


def test_blocks_of_a_large_object_are_read_by_ranges(archive, tmp_path):
    options, fs, bucket, _, large = archive
    path = tmp_path / "large.bufr"
    path.write_bytes(large)
    # Blocks of a few messages each: every task reads its own range of the object.
    blocksize = len(large) // 7
    remote = mervane.dask.read_dataframe(
        f"{bucket}/large.bufr", COLUMNS, blocksize=blocksize, storage_options=options
    )
    expected = mervane.dask.read_dataframe(str(path), COLUMNS, blocksize=blocksize)
    assert remote.npartitions == expected.npartitions > 2
    got, want = dask.compute(remote, expected, scheduler="threads")
    same_rows(got, want)
    # Every message exactly once, at its index in the object.
    assert np.array_equal(np.unique(got["message"]), np.arange(got["message"].max() + 1))


@pytest.mark.parametrize("gathered", [False, True], ids=["alone", "fetched-with-others"])
def test_object_gone_before_its_task_is_one_failure(archive, monkeypatch, gathered):
    options, fs, bucket, _, _ = archive
    # Gathered objects of a partition are fetched together, each failing on its own.
    monkeypatch.setattr(mervane.dask, "PARTITIONS", 1 if gathered else 4)
    for name in ("a", "b"):
        fs.pipe(f"{bucket}/gone/{name}.bufr", fs.cat(f"{bucket}/archive/0.bufr"))
    rows, failures = mervane.dask.read_dataframe(
        f"{bucket}/gone/*.bufr", COLUMNS, failures=True, storage_options=options
    )
    assert rows.npartitions == (1 if gathered else 2)
    fs.rm(f"{bucket}/gone/a.bufr")
    fs.invalidate_cache()
    got, failed = dask.compute(rows, failures, scheduler="sync")
    assert len(got) > 0 and got["file"].str.endswith("gone/b.bufr").all()
    assert list(failed["message"]) == [mervane.dask.FILE_FAILED]
    assert failed["file"].iloc[0].endswith("gone/a.bufr")
