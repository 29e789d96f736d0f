"""mervane.dask on a real LocalCluster of two worker processes: the DataFrame is the
concatenation of to_pandas() over the same files, failures cost only their own messages, and
messages and tables cross process boundaries as their bytes and their sources."""

from __future__ import annotations

import pickle

import dask
import mervane
import mervane.dask
import numpy as np
import pandas as pd
import pytest
from mervane._tables import EMBEDDED_STORE
from test_carried_tables import OBSERVED, TABLES, observation
from wmo_conversion import v45_root

V45_ROOT = v45_root()
V45 = V45_ROOT / "bufr" / "tables" / "0" / "wmo" / "45"

# Uniform and differing subsets, compressed ones, texts, messages that fail to decode or to
# frame: the paths of the DataFrame and the failures between them.
MIXED = [
    "bufr2netcdf/cdfin_ship",
    "bufr2synop/20141018211119_ISIN03_EGRR_182100.bufr",
    "bufrconv/0500DBVA-de-dwd_data_core_weather_surface-based-observations_synop.bufr",
    "wreport/mode-s.bufr",
    "wreport/atms2.bufr",
    "edition3/IUSD40_OKLI.bufr",
]


def plain(frame):
    """Texts as objects with None where missing, whatever pandas or Dask made of them."""
    frame = frame.reset_index(drop=True)
    for name, dtype in frame.dtypes.items():
        if dtype != np.float64 and not pd.api.types.is_datetime64_any_dtype(dtype):
            frame[name] = frame[name].astype(object).where(frame[name].notna(), None)
    return frame


def local_keys(path, **read_options):
    """The keys of the local elements (X >= 48 or Y >= 192) the messages of a file hold."""
    for message in mervane.read(path, errors="skip", **read_options):
        try:
            values = message.values()
        except mervane.DecodeError:
            continue
        for v in values:
            code = v.descriptor
            if code < 100000 and (code // 1000 >= 48 or code % 1000 >= 192):
                yield v.key


def to_pandas_of(paths, **read_options):
    """The message columns, then to_pandas(), of every message that decodes, file after file."""
    frames = []
    for path in paths:
        for message in mervane.read(path, errors="skip", **read_options):
            try:
                values = message.to_pandas()
            except mervane.DecodeError:
                continue
            n = message.number_of_subsets
            head = pd.DataFrame(
                {
                    "file": [str(path)] * n,
                    "message": np.full(n, message.index, dtype=np.int64),
                    "subset": np.arange(n, dtype=np.int64),
                    "originating_centre": np.full(n, message.originating_centre, dtype=np.int64),
                    "data_category": np.full(n, message.data_category, dtype=np.int64),
                    "datetime": pd.Series([message.datetime] * n, dtype="datetime64[ns]"),
                }
            )
            frames.append(pd.concat([head, values], axis=1))
    return pd.concat(frames, ignore_index=True)


# The embedded tree lacks the files' own master version: the warning saying so is tested elsewhere.
@pytest.mark.filterwarnings("ignore:master table version")
@pytest.mark.parametrize("arrow_texts", [False, True], ids=["object-texts", "arrow-texts"])
def test_frame_is_the_concatenation_of_to_pandas(client, corpus_dir, arrow_texts):
    paths = [str(corpus_dir / name) for name in MIXED]
    expected = to_pandas_of(paths, tables=V45_ROOT)
    # A local element's column needs its centre's local tables as reference (local_tables=).
    local = {key for path in paths for key in local_keys(path, tables=V45_ROOT)}
    columns = [
        c
        for c in expected.columns[len(mervane.dask.MESSAGE_COLUMNS) :]
        if c.partition("#")[0] not in local
    ]
    expected = expected[[*mervane.dask.MESSAGE_COLUMNS, *columns]]
    with dask.config.set({"dataframe.convert-string": arrow_texts}):
        rows = mervane.dask.read_dataframe(paths, columns, tables=V45_ROOT)
    # Small files share partitions, and still leave work for every worker.
    assert mervane.dask.PARTITIONS <= rows.npartitions < len(paths)
    parts = dask.compute(*rows.to_delayed(), scheduler=client)
    for part in parts:
        pd.testing.assert_series_equal(part.dtypes, rows.dtypes)
    got = pd.concat(parts)
    assert list(got.columns) == list(expected.columns)
    assert (got.dtypes == np.float64).sum() == (expected.dtypes == np.float64).sum()
    pd.testing.assert_frame_equal(plain(got), plain(expected), check_dtype=False)


def damaged_file(corpus_dir, path):
    """Ship message 0, message 1 with a broken end marker, a message that names a local
    descriptor no table holds, and ship message 2, after a GTS-like header."""
    ship = list(mervane.read(corpus_dir / "bufr2netcdf" / "cdfin_ship"))
    local = (corpus_dir / "dballe" / "arpa-station.bufr").read_bytes()
    path.write_bytes(
        b"GTS header " + ship[0].data + ship[1].data[:-4] + b"7770" + local + ship[2].data
    )
    return path


@pytest.mark.parametrize("blocksize", [None, 1], ids=["a-part-per-file", "a-part-per-message"])
def test_damaged_file_costs_only_its_bad_messages(client, corpus_dir, tmp_path, blocksize):
    intact = str(corpus_dir / "bufr2netcdf" / "cdfin_ship")
    damaged = str(damaged_file(corpus_dir, tmp_path / "damaged.bufr"))
    rows, failures = mervane.dask.read_dataframe(
        [damaged, intact],
        ["Ship or mobile land station identifier", "Latitude (coarse accuracy)"],
        blocksize=blocksize,
        failures=True,
    )
    columns = ["shipOrMobileLandStationIdentifier", "latitude_005002"]
    got, failed = dask.compute(rows, failures, scheduler=client)
    failed = plain(failed)
    assert failed[["file", "message", "offset"]].values.tolist() == [
        [damaged, 1, 267],
        [damaged, 2, 523],
    ]
    assert failed["error"][0] == "section 5 terminator is not 7777"
    assert failed["error"][1].startswith("descriptor 001194 is not in Table B")
    assert "with mervane.dask.read_dataframe(..., local_tables=[DIR])" in failed["error"][1]
    got = plain(got)
    assert got[got.file == damaged].message.tolist() == [0, 3]
    assert got[got.file == intact].message.tolist() == list(range(57))
    # The damaged file's good messages are ship messages 0 and 2, unharmed.
    ours = got[got.file == damaged][columns].reset_index(drop=True)
    theirs = got[(got.file == intact) & got.message.isin([0, 2])][columns].reset_index(drop=True)
    pd.testing.assert_frame_equal(ours, theirs)


def test_missing_column_gives_missing_values(client, corpus_dir):
    ship = str(corpus_dir / "bufr2netcdf" / "cdfin_ship")
    satellite = str(corpus_dir / "wreport" / "atms2.bufr")
    chosen = ["Ship or mobile land station identifier", "satelliteIdentifier", "Year#2"]
    got = plain(mervane.dask.read_dataframe([ship, satellite], chosen).compute(scheduler=client))
    columns = ["shipOrMobileLandStationIdentifier", "satelliteIdentifier", "year#2"]
    on_ship, on_satellite = got[got.file == ship], got[got.file == satellite]
    assert (len(on_ship), len(on_satellite)) == (57, 192)
    assert on_ship[columns[0]].notna().all() and on_satellite[columns[0]].isna().all()
    assert on_ship[columns[1]].isna().all() and on_satellite[columns[1]].notna().all()
    assert got["year#2"].isna().all()


@pytest.mark.parametrize(
    ("keys", "dtypes"),
    [
        (["Latitude (high accuracy)"], {"latitude": "float64"}),
        (["latitude (HIGH accuracy)"], {"latitude": "float64"}),
        (["latitude"], {"latitude": "float64"}),
        ([5001, "012101#2"], {"latitude": "float64", "airTemperature#2": "float64"}),
        ([1015, "020012"], {"stationOrSiteName": "object", "cloudType": "float64"}),
        (["associatedField#3"], {"associatedField#3": "float64"}),
    ],
    ids=["name", "name-any-case", "key", "codes", "text-and-code-table", "associated-field"],
)
def test_columns_are_named_and_typed_from_the_tables(corpus_dir, keys, dtypes):
    with dask.config.set({"dataframe.convert-string": False}):
        rows = mervane.dask.read_dataframe(corpus_dir / "synop2bufr" / "*.bin", keys, tables=V45)
    assert dict(rows.dtypes.astype(str)) == {**mervane.dask.MESSAGE_COLUMNS, **dtypes}


def test_columns_are_labelled_by_name_on_request(corpus_dir):
    with dask.config.set({"dataframe.convert-string": False}):
        rows = mervane.dask.read_dataframe(
            corpus_dir / "synop2bufr" / "*.bin", ["latitude", 12101], names=True
        )
    assert list(rows.columns[-2:]) == ["Latitude (high accuracy)", "Temperature/air temperature"]


@pytest.mark.parametrize(
    ("keys", "error", "text"),
    [
        (
            ["Latitude (hihg accuracy)"],
            mervane.TableError,
            "close keys and names: Latitude (high accuracy)",
        ),
        ([63255], mervane.TableError, "local elements need local_tables=[DIR]"),
        ([5001, "Latitude (high accuracy)"], ValueError, "gives the name 'latitude' twice"),
        ([12.5], TypeError, "a column is an element name or a descriptor code, not 12.5"),
    ],
    ids=["misspelt-name", "unknown-code", "twice", "not-a-key"],
)
def test_unknown_and_repeated_columns_fail_before_any_decoding(corpus_dir, keys, error, text):
    with pytest.raises(error, match=None) as raised:
        mervane.dask.read_dataframe(corpus_dir / "synop2bufr" / "*.bin", keys, tables=V45)
    assert text in str(raised.value)


@pytest.mark.parametrize("form", ["list", "glob", "url"])
def test_paths_glob_patterns_and_urls(client, corpus_dir, form):
    names = sorted(str(p) for p in (corpus_dir / "synop2bufr").glob("*.bin"))
    paths = {
        "list": names,
        "glob": str(corpus_dir / "synop2bufr" / "*.bin"),
        "url": f"file://{corpus_dir}/synop2bufr/*.bin",
    }[form]
    got = mervane.dask.read_dataframe(paths, [1015]).compute(scheduler=client)
    prefix = "file://" if form == "url" else ""
    assert got.file.tolist() == [prefix + n for n in names]
    assert got["stationOrSiteName"].tolist() == ["BOTOSANI", "IASI"]


def test_bag_ships_messages_both_ways(client, corpus_dir):
    paths = [str(corpus_dir / name) for name in MIXED[:2]]
    local = [m for path in paths for m in mervane.read(path)]
    bag = mervane.dask.read_bag(paths, blocksize=4096)
    assert bag.npartitions > len(paths)
    shapes = bag.map(lambda m: (m.index, m.offset, m.to_pandas().shape)).compute(scheduler=client)
    assert shapes == [(m.index, m.offset, m.to_pandas().shape) for m in local]
    shipped = bag.compute(scheduler=client)
    assert [(m.index, m.offset, m.data) for m in shipped] == [
        (m.index, m.offset, m.data) for m in local
    ]
    for ours, theirs in zip(shipped, local):
        pd.testing.assert_frame_equal(ours.to_pandas(), theirs.to_pandas())


@pytest.mark.filterwarnings("ignore:master table version")
@pytest.mark.parametrize(
    "tables",
    [None, V45_ROOT, V45, mervane.Tables.load(V45)],
    ids=["found", "definitions-tree", "table-dir", "tables-object"],
)
def test_message_pickles_by_bytes_position_and_tables(corpus_dir, tables):
    message = list(mervane.read(corpus_dir / "bufr2netcdf" / "cdfin_ship", tables=tables))[5]
    copy = pickle.loads(pickle.dumps(message))
    assert (copy.index, copy.offset, copy.data) == (message.index, message.offset, message.data)
    assert repr(copy) == repr(message)
    assert copy.tables.source == message.tables.source
    pd.testing.assert_frame_equal(copy.to_pandas(), message.to_pandas())


def test_tables_pickle_by_source_and_load_once_per_process(table_dir):
    made = table_dir(elements=[(1001, "abbr", "long", "WMO BLOCK NUMBER", "Numeric", 0, 0, 7)])
    for tables in (mervane.Tables.load(V45), mervane.Tables.load(V45, (made,))):
        first, second = (pickle.loads(pickle.dumps(tables)) for _ in range(2))
        assert first is second
        assert first.source == tables.source


def test_embedded_tables_travel_by_their_place_in_the_package(machine, corpus_dir):
    # Found anew where the receiving process has the package installed.
    message = next(mervane.read(corpus_dir / "bufr2netcdf" / "cdfin_ship"))
    assert str(EMBEDDED_STORE).encode() not in pickle.dumps(message.tables)
    assert pickle.loads(pickle.dumps(message.tables)).source == message.tables.source


@pytest.mark.parametrize(
    "spoil, error",
    [
        (lambda path: path.unlink(), "No such file or directory"),
        (lambda path: path.write_bytes(b""), "no BUFR message found"),
        (lambda path: path.write_bytes(b"no message here" * 100), "no BUFR message found"),
    ],
    ids=["gone-before-compute", "emptied", "junk"],
)
def test_a_file_that_gives_no_message_is_a_failure_row(tmp_path, spoil, error):
    from bufr_writer import message

    good, bad = tmp_path / "good.bufr", tmp_path / "bad.bufr"
    good.write_bytes(message())
    bad.write_bytes(message())
    rows, failures = mervane.dask.read_dataframe(
        [str(good), str(bad)], [1001], failures=True, blocksize=None
    )
    spoil(bad)
    got, failed = dask.compute(rows, failures, scheduler="sync")
    assert got.file.tolist() == [str(good)]
    assert plain(failed).values.tolist() == [[str(bad), mervane.dask.FILE_FAILED, 0, error]]


def test_blocks_after_a_files_table_messages_decode_with_their_entries(client, tmp_path):
    path = tmp_path / "carried.bufr"
    path.write_bytes(TABLES + observation() + observation())
    # A part per message: the blocks of the two data messages lack the table message.
    bag = mervane.dask.read_bag([str(path)], blocksize=1)
    assert bag.npartitions == 3
    data = bag.filter(lambda m: m.data_category != 11)
    got = data.map(lambda m: [(v.descriptor, v.key, v.value) for v in m.values()])
    assert got.compute(scheduler=client) == [OBSERVED, OBSERVED]
