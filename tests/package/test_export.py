"""The Arrow table of messages and the exports written from it, each read back with its own
reader against to_pandas(); the columnar JSON dump; to_xarray() and the xarray backend."""

import json
import math
import subprocess
import sys
from pathlib import Path

import mervane
import numpy as np
import pytest

pd = pytest.importorskip("pandas")
pa = pytest.importorskip("pyarrow")
xr = pytest.importorskip("xarray")
pytest.importorskip("netCDF4")
jsonschema = pytest.importorskip("jsonschema")

SYNOP = "bufr2geojson/A_ISIA21EIDB202100_C_EDZW_20220320210902_11839953.bin"
TEMP = "wreport/temp-gts1.bufr"
ASCAT = "wreport/ascat1.bufr"
ATMS = "wreport/atms2.bufr"

FILES = [SYNOP, TEMP, ASCAT]
FILE_IDS = ["synop-texts", "temp-one-subset", "ascat-compressed"]

# What GeoJSON readers rely on: a collection of features, each a point or no geometry.
POINT = {
    "type": "object",
    "required": ["type", "coordinates"],
    "properties": {
        "type": {"const": "Point"},
        "coordinates": {"type": "array", "minItems": 2, "maxItems": 3, "items": {"type": "number"}},
    },
}
GEOJSON_SCHEMA = {
    "type": "object",
    "required": ["type", "features"],
    "properties": {
        "type": {"const": "FeatureCollection"},
        "units": {"type": "object", "additionalProperties": {"type": "string"}},
        "features": {
            "type": "array",
            "items": {
                "type": "object",
                "required": ["type", "geometry", "properties"],
                "properties": {
                    "type": {"const": "Feature"},
                    "geometry": {"oneOf": [{"type": "null"}, POINT]},
                    "properties": {
                        "type": "object",
                        "additionalProperties": {"type": ["number", "string", "null"]},
                    },
                },
            },
        },
    },
}


def expected_frame(path):
    frames = [m.to_pandas() for m in mervane.read(path)]
    return pd.concat(frames, ignore_index=True)


def text_columns(frame):
    return [c for c in frame.columns if frame[c].map(lambda v: isinstance(v, str)).any()] + [
        c for c in frame.columns if frame[c].dtype == object and frame[c].isna().all()
    ]


def plain_texts(frame, texts):
    """Text columns as Python strings and None, whatever string type pandas chose."""
    frame = frame.copy()
    for c in texts:
        frame[c] = pd.Series(
            [v if isinstance(v, str) else None for v in frame[c]], dtype=object, index=frame.index
        )
    return frame


def read_parquet(out, expected):
    import pyarrow.parquet as pq

    return pq.read_table(out).to_pandas()


def read_csv(out, expected):
    # Every cell as written: an empty one is missing.
    frame = pd.read_csv(out, dtype=object, keep_default_na=False)
    texts = text_columns(expected)
    for c in expected.columns:
        if c in texts:
            frame[c] = frame[c].map(lambda v: None if v == "" else v)
        else:
            frame[c] = frame[c].map(lambda v: float(v) if v else math.nan).astype("float64")
    return frame


def read_netcdf(out, expected):
    with xr.open_dataset(out) as dataset:
        frame = dataset.to_dataframe().reset_index(drop=True)
    # NetCDF has no missing string: a missing text is written as "".
    for c in text_columns(expected):
        frame[c] = frame[c].astype(object).map(lambda v: None if v == "" else v)
    return frame[list(expected.columns)]


def read_geojson(out, expected):
    collection = json.loads(out.read_text())
    jsonschema.validate(collection, GEOJSON_SCHEMA)
    rows = [feature["properties"] for feature in collection["features"]]
    texts = text_columns(expected)
    return pd.DataFrame({c: [row[c] for row in rows] for c in expected.columns}).astype(
        {c: "float64" for c in expected.columns if c not in texts}
    )


READERS = {
    "parquet": ("out.parquet", read_parquet),
    "csv": ("out.csv", read_csv),
    "netcdf": ("out.nc", read_netcdf),
    "geojson": ("out.geojson", read_geojson),
}


@pytest.mark.parametrize("kind", list(READERS))
@pytest.mark.parametrize("name", FILES, ids=FILE_IDS)
def test_each_export_reads_back_as_to_pandas(corpus_dir, tmp_path, name, kind):
    path = corpus_dir / name
    expected = expected_frame(path)
    out_name, reader = READERS[kind]
    out = tmp_path / out_name
    mervane.convert(path, out)
    texts = text_columns(expected)
    got = plain_texts(reader(out, expected), texts)
    pd.testing.assert_frame_equal(got, plain_texts(expected, texts))


def test_geojson_features_stand_at_each_subsets_position(corpus_dir, tmp_path):
    expected = expected_frame(corpus_dir / SYNOP)
    out = tmp_path / "stations.json"
    mervane.convert(corpus_dir / SYNOP, out, to="geojson")
    collection = json.loads(out.read_text())
    points = [f["geometry"]["coordinates"] for f in collection["features"]]
    heights = expected["heightOfStationGroundAboveMeanSeaLevel"]
    assert points == [
        [lon, lat, h] for lon, lat, h in zip(expected["longitude"], expected["latitude"], heights)
    ]
    assert collection["units"]["airTemperature"] == "K"
    assert collection["units"]["stationOrSiteName"] == "CCITT IA5"


def test_a_subset_without_a_position_has_no_geometry():
    table = pa.table({"latitude": [50.5, None], "longitude": [7.25, 8.0], "x": [1.0, math.nan]})
    features = mervane._export.geojson(table)["features"]
    assert [f["geometry"] for f in features] == [
        {"type": "Point", "coordinates": [7.25, 50.5]},
        None,
    ]
    # NaN, which JSON lacks, is null.
    assert features[1]["properties"] == {"latitude": None, "longitude": 8.0, "x": None}


def test_arrow_columns_carry_descriptor_name_and_unit(corpus_dir):
    message = next(mervane.read(corpus_dir / SYNOP))
    table = message.to_arrow()
    assert table.column_names == list(message.to_pandas().columns)
    metadata = {
        k.decode(): v.decode() for k, v in table.schema.field("airTemperature").metadata.items()
    }
    assert metadata == {"descriptor": "012101", "name": "Temperature/air temperature", "unit": "K"}
    # A later occurrence is described as its first one; texts are strings, missing ones null.
    assert table.schema.field("cloudType#2").metadata[b"descriptor"] == b"020012"
    assert table.schema.field("stationOrSiteName").type == pa.string()
    assert (
        table.column("airTemperature").null_count
        == message.to_pandas()["airTemperature"].isna().sum()
    )


@pytest.mark.parametrize(
    "options", [{}, {"names": True}, {"markers": True}], ids=["keys", "names", "markers"]
)
@pytest.mark.parametrize("name", FILES, ids=FILE_IDS)
def test_message_tables_label_and_hold_what_to_pandas_does(corpus_dir, name, options):
    for message in mervane.read(corpus_dir / name):
        expected = message.to_pandas(**options)
        texts = text_columns(expected)
        got = message.to_arrow(**options).to_pandas()
        pd.testing.assert_frame_equal(plain_texts(got, texts), plain_texts(expected, texts))


def test_a_table_of_several_files_joins_their_columns(corpus_dir):
    synop, temp = expected_frame(corpus_dir / SYNOP), expected_frame(corpus_dir / TEMP)
    table = mervane.to_arrow([corpus_dir / SYNOP, corpus_dir / TEMP])
    assert table.num_rows == len(synop) + len(temp)
    both = pd.concat([synop, temp], ignore_index=True)
    got = table.to_pandas()
    assert list(got.columns) == list(both.columns)
    texts = text_columns(both)
    pd.testing.assert_frame_equal(plain_texts(got, texts), plain_texts(both, texts))


@pytest.mark.parametrize(
    "columns, expected",
    [
        (["longitude", "latitude", "pressure"], ["longitude", "latitude", "pressure"]),
        # A column only some messages have is null in the others.
        (["airTemperature", "windSpeed#2"], ["airTemperature", "windSpeed#2"]),
    ],
    ids=["chosen-order", "absent-from-some"],
)
def test_columns_keep_the_chosen_ones_in_order(corpus_dir, columns, expected):
    table = mervane.to_arrow([corpus_dir / SYNOP, corpus_dir / TEMP], columns=columns)
    assert table.column_names == expected
    message = next(mervane.read(corpus_dir / SYNOP))
    assert message.to_arrow(columns=[*columns, "nowhere"]).column_names == [
        c for c in columns if c in message.to_pandas().columns
    ]


def test_keywords_go_to_to_pandas_or_to_read_as_each_takes_them(corpus_dir, tmp_path):
    path = corpus_dir / SYNOP
    messages = list(mervane.read(path))
    damaged = tmp_path / "damaged.bufr"
    damaged.write_bytes(b"BUFR\0\0\x08\x04junk" + path.read_bytes())
    table = mervane.to_arrow(damaged, names=True, errors="skip")
    assert table.column_names == list(messages[0].to_pandas(names=True).columns)
    assert table.num_rows == sum(m.number_of_subsets for m in messages)


def test_a_column_no_message_has_is_an_error(corpus_dir):
    with pytest.raises(ValueError) as error:
        mervane.to_arrow(corpus_dir / SYNOP, columns=["latitude", "airTemprature"])
    assert str(error.value) == "no message has the column 'airTemprature'"


def test_reader_to_arrow_takes_the_messages_not_yet_read(corpus_dir):
    with mervane.read(corpus_dir / "wreport/temp-gts1.bufr") as reader:
        assert reader.to_arrow().num_rows == 1
        assert reader.to_arrow().num_rows == 0


@pytest.mark.parametrize(
    "missing, call, text",
    [
        ("pyarrow", "to_arrow()", 'Arrow tables need pyarrow: pip install "mervane[arrow]"'),
        ("xarray", "to_xarray()", 'xarray Datasets need xarray: pip install "mervane[xarray]"'),
    ],
    ids=["pyarrow", "xarray"],
)
def test_a_missing_package_is_named_with_the_extra_that_brings_it(missing, call, text):
    sample = Path(__file__).parents[2] / "examples" / "sample.bufr"
    script = (
        f"import sys; sys.modules[{missing!r}] = None; import mervane; "
        f"next(mervane.read({str(sample)!r})).{call}"
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.stderr.splitlines()[-1] == f"ImportError: {text}"


# -- the command line ---------------------------------------------------------------------


def run(*args, cwd=None):
    return subprocess.run(
        [sys.executable, "-m", "mervane", *map(str, args)],
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=120,
    )


def test_convert_writes_what_reads_and_reports_what_does_not(corpus_dir, tmp_path):
    damaged = tmp_path / "damaged.bufr"
    data = (corpus_dir / TEMP).read_bytes()
    damaged.write_bytes(data[:-4] + b"XXXX" + (corpus_dir / SYNOP).read_bytes())
    result = run("convert", damaged, "-o", "out.parquet", cwd=tmp_path)
    assert result.returncode == 1
    assert "damaged.bufr: message 0 at byte 0:" in result.stderr
    import pyarrow.parquet as pq

    got = pq.read_table(tmp_path / "out.parquet").to_pandas()
    expected = expected_frame(corpus_dir / SYNOP)
    texts = text_columns(expected)
    pd.testing.assert_frame_equal(plain_texts(got, texts), plain_texts(expected, texts))


@pytest.mark.parametrize(
    "args, status, error",
    [
        (
            ["-o", "out.txt"],
            2,
            "mervane convert: error: no format given and 'out.txt' does not end in a known "
            "suffix (.parquet, .pq, .csv, .geojson, .json, .nc, .nc4, .netcdf); name one with "
            "--to",
        ),
        (
            ["-o", "out.csv", "--columns", "latitude,nowhere"],
            1,
            "mervane: out.csv: no message has the column 'nowhere'",
        ),
    ],
    ids=["unknown-suffix", "unknown-column"],
)
def test_convert_refuses_what_it_cannot_write(corpus_dir, tmp_path, args, status, error):
    result = run("convert", corpus_dir / SYNOP, *args, cwd=tmp_path)
    assert (result.returncode, result.stderr.splitlines()[-1]) == (status, error)
    assert not (tmp_path / args[1]).exists()


def column_values(entry, rows):
    return entry["values"] if "values" in entry else [entry["value"]] * rows


@pytest.mark.parametrize("name", [SYNOP, ASCAT], ids=["synop", "ascat"])
def test_json_columns_give_to_pandas_column_by_column(corpus_dir, name):
    result = run("dump", "--json-columns", corpus_dir / name)
    assert (result.returncode, result.stderr) == (0, "")
    messages = [json.loads(line) for line in result.stdout.splitlines()]
    frames = [m.to_pandas() for m in mervane.read(corpus_dir / name)]
    assert len(messages) == len(frames)
    for obj, frame in zip(messages, frames):
        assert list(obj["columns"]) == list(frame.columns)
        for label, entry in obj["columns"].items():
            got = column_values(entry, len(frame))
            want = [None if isinstance(v, float) and math.isnan(v) else v for v in frame[label]]
            assert got == want, label
    assert messages[0]["columns"]["latitude"]["unit"] == "deg"


def test_json_columns_of_one_subset(corpus_dir):
    result = run("dump", "--json-columns", "--subset", "3", corpus_dir / SYNOP)
    obj = json.loads(result.stdout)
    frame = next(mervane.read(corpus_dir / SYNOP)).to_pandas()
    assert obj["subset"] == 3
    assert obj["columns"]["stationNumber"]["value"] == frame["stationNumber"][2]


def test_json_columns_stay_within_twice_the_flat_json_of_ecCodes(corpus_dir, bufr_dump):
    flat = subprocess.run(
        [bufr_dump, "-j", "f", corpus_dir / ASCAT], capture_output=True, check=True
    ).stdout
    ours = run("dump", "--json-columns", corpus_dir / ASCAT).stdout.encode()
    assert len(ours) <= 2 * len(flat)


# -- xarray ---------------------------------------------------------------------------------


def test_a_channel_replication_becomes_a_channel_dimension(corpus_dir):
    message = next(mervane.read(corpus_dir / ATMS))
    frame = message.to_pandas()
    dataset = message.to_xarray()
    assert dict(dataset.sizes) == {"subset": 192, "channel": 22}
    assert dataset["channel"].values.tolist() == list(range(1, 23))
    temperature = dataset["antennaTemperature"]
    assert temperature.dims == ("subset", "channel")
    assert temperature.attrs == {
        "long_name": "Antenna temperature",
        "descriptor": "012066",
        "units": "K",
    }
    for channel in (0, 21):
        label = "antennaTemperature" if channel == 0 else f"antennaTemperature#{channel + 1}"
        np.testing.assert_array_equal(temperature.values[:, channel], frame[label].to_numpy())
    # Outside the replication, a variable per column.
    np.testing.assert_array_equal(dataset["orbitNumber"].values, frame["orbitNumber"].to_numpy())
    assert {"latitude", "longitude", "time"} <= set(dataset.coords)
    first = frame.iloc[0]
    minute = pd.Timestamp(*(int(first[p]) for p in ("year", "month", "day", "hour", "minute")))
    assert dataset["time"].values[0] == np.datetime64(minute + pd.to_timedelta(first.second, "s"))


def test_fixed_and_delayed_replications_take_their_own_dimensions(corpus_dir):
    message = next(mervane.read(corpus_dir / ASCAT))
    frame = message.to_pandas()
    dataset = message.to_xarray()
    assert dict(dataset.sizes) == {"subset": 1722, "beam": 3, "repetition": 8}
    assert dataset["beam"].values.tolist() == [1, 2, 3]
    np.testing.assert_array_equal(
        dataset["backscatter"].values[:, 2], frame["backscatter#3"].to_numpy()
    )
    # The member of a replication that also occurs outside it is named by its first repetition.
    assert dataset["windSpeedAt10M"].dims == ("subset", "repetition")
    np.testing.assert_array_equal(
        dataset["windSpeedAt10M"].values[:, 7], frame["windSpeedAt10M#8"].to_numpy()
    )


def test_a_temp_profile_has_a_level_dimension(corpus_dir):
    message = next(mervane.read(corpus_dir / TEMP))
    dataset = message.to_xarray()
    frame = message.to_pandas()
    pressure = dataset["pressure"]
    assert pressure.dims == ("subset", "level")
    levels = pressure.sizes["level"]
    assert pressure.values[0].tolist() == [
        frame["pressure" if k == 0 else f"pressure#{k + 1}"][0] for k in range(levels)
    ]


def test_to_xarray_refuses_subsets_of_differing_structure(corpus_dir):
    for message in mervane.read(corpus_dir / "wreport/table17.bufr"):
        if message.arrays().grid() is None:
            break
    with pytest.raises(ValueError) as error:
        message.to_xarray()
    assert str(error.value) == (
        f"message {message.index} at byte {message.offset}: its subsets differ in structure; "
        "to_xarray() needs subsets that share one (to_pandas() takes any)"
    )


def test_the_backend_opens_a_file_of_messages_along_subset(corpus_dir):
    path = corpus_dir / ASCAT
    frame = expected_frame(path)
    with xr.open_dataset(path, engine="mervane") as dataset:
        assert dict(dataset.sizes) == {"subset": 1722, "beam": 3, "repetition": 8}
        np.testing.assert_array_equal(dataset["backscatter"].values[:, 0], frame["backscatter"])
    dropped = xr.open_dataset(path, engine="mervane", drop_variables=["backscatter"])
    assert "backscatter" not in dropped and "landFraction" in dropped


def test_profiles_of_differing_depth_are_padded_to_the_deepest(corpus_dir):
    path = corpus_dir / "dballe/vad.bufr"
    datasets = [m.to_xarray() for m in mervane.read(path)]
    # A message of one level has its members flat.
    depths = [d.sizes.get("level", 1) for d in datasets]
    with xr.open_dataset(path, engine="mervane") as dataset:
        assert dict(dataset.sizes) == {"subset": len(datasets), "level": max(depths)}
        speeds = dataset["windSpeed"].values
    for row, (alone, depth) in enumerate(zip(datasets, depths)):
        np.testing.assert_array_equal(speeds[row, :depth], alone["windSpeed"].values.ravel())
        assert np.isnan(speeds[row, depth:]).all()


def test_convert_takes_the_levels_layout_and_a_where_filter(corpus_dir, tmp_path):
    import pyarrow.parquet as pq

    files = [corpus_dir / SYNOP, corpus_dir / TEMP]
    result = run(
        "convert",
        *files,
        "--layout",
        "levels",
        "-w",
        "data_category=2",
        "-o",
        "out.parquet",
        cwd=tmp_path,
    )
    assert result.returncode == 0, result.stderr
    got = pq.read_table(tmp_path / "out.parquet")
    # Only the TEMP file's messages pass, a row per level of their profiles.
    expected = mervane.to_arrow(files, layout="levels", where={"data_category": 2})
    assert got.num_rows == expected.num_rows > len(list(mervane.read(corpus_dir / TEMP)))
    assert got.column_names == expected.column_names
    assert got.equals(expected)
