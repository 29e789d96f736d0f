"""Where values sit in the replications (Value.levels, Arrays.level), the levels layout of
to_pandas, and the computed keys of a subset."""

from __future__ import annotations

import csv
import datetime as dt
import math
import warnings

import mervane
import numpy as np
import pandas as pd
import pytest
from bufr_writer import Bits, message, section1

NESTED = (
    # 001001, then twice: 001001 and a delayed replication of 012101 (2, then 0 times).
    [1001, 104002, 1001, 101000, 31001, 12101, 1001],
    Bits()
    .uint(1, 7)
    .uint(2, 7)
    .uint(2, 8)
    .uint(27315, 16)
    .uint(27316, 16)
    # The second repetition, then the 001001 after the replications.
    .uint(3, 7)
    .uint(0, 8)
    .uint(4, 7),
    [(), (0,), (0,), (0, 0), (0, 1), (1,), (1,), ()],
)


def compressed_nested():
    """Two subsets of 001001, then 102002 of (001001, 012101), every column of equal values."""
    bits = Bits()
    for width, base in [(7, 5), (7, 6), (16, 27315), (7, 7), (16, 27316)]:
        bits.uint(base, width).uint(0, 6)
    return message([1001, 102002, 1001, 12101], bits, subsets=2, compressed=True)


@pytest.mark.parametrize(
    ("data", "expected"),
    [
        (message(NESTED[0], NESTED[1]), [NESTED[2]]),
        # Repeated data (031011) stand once but sit in a repetition each time.
        (
            message([101000, 31011, 1001, 1001], Bits().uint(2, 8).uint(4, 7).uint(5, 7)),
            [[(), (0,), (1,), ()]],
        ),
        (compressed_nested(), [[(), (0,), (0,), (1,), (1,)]] * 2),
    ],
    ids=["nested-uncompressed", "repetition", "compressed"],
)
def test_values_and_arrays_know_their_levels(data, expected):
    (found,) = mervane.read(data)
    assert [[v.levels for v in subset] for subset in found.subsets] == expected
    arrays = found.arrays(levels=True)
    by_subset = [[] for _ in expected]
    for i, subset in enumerate(arrays.subset.tolist()):
        by_subset[subset].append(arrays.levels_of(i))
    assert by_subset == expected


def test_arrays_without_levels_say_how_to_get_them():
    (found,) = mervane.read(message(NESTED[0], NESTED[1]))
    with pytest.raises(ValueError, match=r"arrays\(levels=True\)"):
        found.arrays().level  # noqa: B018


def test_levels_layout_gives_a_row_per_innermost_repetition():
    # Two subsets of 001001, then two sibling replications: (007004, 012101) and 011002.
    descriptors = [1001, 102000, 31001, 7004, 12101, 101000, 31001, 11002]
    bits = Bits().uint(10, 7).uint(2, 8)
    bits.uint(10000, 14).uint(27315, 16).uint(5000, 14).uint(25315, 16)
    bits.uint(1, 8).uint(123, 12)
    bits.uint(11, 7).uint(0, 8).uint(0, 8)  # subset 2: no repetition at all
    (found,) = mervane.read(message(descriptors, bits, subsets=2))
    frame = found.to_pandas(layout="levels")
    nan = math.nan
    expected = pd.DataFrame(
        {
            "subset": [0, 0, 0, 1],
            "blockNumber": [10.0, 10.0, 10.0, 11.0],
            "delayedDescriptorReplicationFactor": [2.0, 2.0, 2.0, 0.0],
            "pressure": [100000.0, 50000.0, nan, nan],
            "airTemperature": [273.15, 253.15, nan, nan],
            "delayedDescriptorReplicationFactor#2": [1.0, 1.0, 1.0, 0.0],
            "windSpeed": [nan, nan, 12.3, nan],
        }
    )
    pd.testing.assert_frame_equal(frame, expected)


def temp_files(corpus_dir):
    with open(corpus_dir / "MANIFEST.tsv", newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    # Without bitmaps (operators 222000 to 237255): the repetitions of a replicated bitmap, or
    # of the values it marks, are rows of their own, which the peer leaves out.
    return sorted(
        {
            r["file"]
            for r in rows
            if r["descriptors"].split()[0] == "309052"
            and r["decodes_with_reference_tool"] == "yes"
            and not any(d[:2] in ("22", "23") for d in r["descriptors"].split())
        }
    )


PROFILE = [
    "stationNumber",
    "pressure",
    "nonCoordinateGeopotentialHeight",
    "airTemperature",
    "dewpointTemperature",
    "windDirection",
    "windSpeed",
]


def test_temp_levels_are_the_peer_profiles(corpus_dir):
    pdbufr = pytest.importorskip("pdbufr")
    files = temp_files(corpus_dir)
    assert files
    for name in files:
        path = corpus_dir / name
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            expected = pdbufr.read_bufr(path, columns=PROFILE, required_columns=False)
            frames = [m.to_pandas(layout="levels") for m in mervane.read(path)]
        got = pd.concat(frames, ignore_index=True).reindex(columns=PROFILE)
        expected = expected.reindex(columns=PROFILE).apply(pd.to_numeric, errors="coerce")
        assert got.shape == expected.shape, name
        np.testing.assert_allclose(got.to_numpy(float), expected.to_numpy(float), err_msg=name)


# Computed keys: (descriptors, bits, what they compute).
WHEN = dt.datetime(2024, 5, 6, 7, 8, 9)
SECTION1_TIME = dt.datetime(2000, 1, 1, 0, 0, 0)
COMPUTED = [
    (
        [1001, 1002, 5001, 6001],
        Bits().uint(10, 7).uint(381, 10).uint(5252000 + 9000000, 25).uint(1340000 + 18000000, 26),
        {"wmo_station_id": 10381, "latitude": 52.52, "longitude": 13.4},
    ),
    (
        [1125, 1126, 1127, 1128, 5002, 6002],
        Bits()
        .uint(0, 4)
        .uint(20000, 16)
        .uint(0, 16)
        .text("12345", 128)
        # The coarse forms when the precise ones are absent.
        .uint(-3350 + 9000, 15)
        .uint(-7060 + 18000, 16),
        {"wigos_id": "0-20000-0-12345", "latitude": -33.5, "longitude": -70.6},
    ),
    (
        [4001, 4002, 4003, 4004, 4005, 4006],
        Bits().uint(2024, 12).uint(5, 4).uint(6, 6).uint(7, 5).uint(8, 6).uint(9, 6),
        {"observation_time": WHEN},
    ),
    (
        # Minute and second 0 where missing.
        [4001, 4002, 4003, 4004, 4005, 4006],
        Bits().uint(2024, 12).uint(5, 4).uint(6, 6).uint(7, 5).ones(6).ones(6),
        {"observation_time": WHEN.replace(minute=0, second=0)},
    ),
    (
        # Section 1's time where the hour is missing, and no station without its number.
        [1001, 1002, 4001, 4002, 4003, 4004],
        Bits().uint(10, 7).ones(10).uint(2024, 12).uint(5, 4).uint(6, 6).ones(5),
        {"observation_time": SECTION1_TIME},
    ),
]


@pytest.mark.parametrize(
    ("descriptors", "bits", "keys"),
    COMPUTED,
    ids=["station-position", "wigos-coarse", "time", "time-missing-minute", "fallback"],
)
def test_computed_keys_on_subsets_and_frames(descriptors, bits, keys):
    s1 = section1(year=2000, month=1, day=1, hour=0, minute=0, second=0)
    (found,) = mervane.read(message(descriptors, bits, s1=s1))
    expected = {
        "wmo_station_id": None,
        "wigos_id": None,
        "observation_time": SECTION1_TIME,
        "latitude": None,
        "longitude": None,
        **keys,
    }
    (subset,) = found.subsets
    assert {k: getattr(subset, k) for k in expected} == expected
    (row,) = found.to_pandas(computed=True).to_dict("records")
    got = {k: row[k] for k in expected}
    assert got["observation_time"] == pd.Timestamp(expected.pop("observation_time"))
    assert got["wigos_id"] == expected.pop("wigos_id")
    for key, value in expected.items():
        assert math.isnan(got[key]) if value is None else got[key] == pytest.approx(value)


def test_replications_holding_no_value_count_against_the_limit():
    # 65,535 repetitions of a replication of an operator that gives no value: every one is a
    # record of where values would sit, so keeping levels meets the value limit; the arrays
    # without levels keep none.
    data = message([102000, 31002, 101001, 201000], Bits().uint(65535, 16))
    (found,) = mervane.read(data)
    assert len(found.arrays()) == 1
    for decode in (lambda: found.subsets, lambda: found.arrays(levels=True)):
        with pytest.raises(mervane.DecodeError) as raised:
            decode()
        assert raised.value.reason == "data section: descriptor decode exceeded value limit"
    (few,) = mervane.read(message([102000, 31002, 101001, 201000], Bits().uint(1000, 16)))
    assert [v.levels for v in few.subsets[0]] == [()]
