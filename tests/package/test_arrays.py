"""NumPy arrays straight from the decoder agree value for value with the per-value path, and
the grid and DataFrame forms hold the same values."""

from __future__ import annotations

import math
from types import SimpleNamespace

import mervane
import numpy as np
import pytest
from agreement_cases import DEFINITIONS, EXCEPTIONS, expect_refit
from bufr_writer import Bits, message
from eccodes_reference import comparable, eccodes_elements, first_difference
from package_corpus import file_params

pd = pytest.importorskip("pandas")


def expected_arrays(subsets):
    """What the arrays must hold, taken from the package's value objects."""
    values, codes, descriptors, subset_of, texts = [], [], [], [], {}
    for subset in subsets:
        for value in subset:
            i = len(values)
            descriptors.append(value.descriptor)
            subset_of.append(subset.number)
            marker = 200000 <= value.descriptor < 300000
            number = value.raw_value
            values.append(math.nan if marker or number is None or value.raw is None else number)
            present = value.code is not None and value.value is not None
            codes.append(value.code if present else mervane.NO_CODE)
            if value.raw_text is not None:
                texts[i] = value.raw_text
    return values, codes, descriptors, subset_of, texts


def assert_same(arrays, subsets):
    values, codes, descriptors, subset_of, texts = expected_arrays(subsets)
    np.testing.assert_array_equal(arrays.value, np.array(values))
    np.testing.assert_array_equal(arrays.code, np.array(codes, dtype=np.uint32))
    np.testing.assert_array_equal(arrays.descriptor, np.array(descriptors, dtype=np.uint32))
    np.testing.assert_array_equal(arrays.subset, np.array(subset_of, dtype=np.uint32))
    assert arrays.text == texts
    assert len(arrays) == len(values)


@pytest.mark.parametrize(("name", "rows"), file_params())
def test_corpus_arrays_agree_with_the_values(corpus_dir, definitions_root, name, rows):
    reader = mervane.read(corpus_dir / name, tables=definitions_root, errors="skip")
    with expect_refit(name):
        _arrays_agree_with_the_values(reader)


def _arrays_agree_with_the_values(reader):
    for found in reader:
        try:
            subsets = found.subsets
        except mervane.DecodeError as error:
            with pytest.raises(mervane.DecodeError) as failure:
                found.arrays()
            assert str(failure.value) == str(error)
            continue
        arrays = found.arrays()
        assert_same(arrays, subsets)
        grid = arrays.grid()
        if found.compressed_data or grid is not None:
            assert grid is not None and grid.shape[0] == found.number_of_subsets
            flat = grid.values.reshape(-1)
            np.testing.assert_array_equal(flat, arrays.value)


LARGE = ["wreport/ascat1.bufr", "wreport/issue16.bufr", "wreport/atms2.bufr"]


@pytest.mark.parametrize("name", LARGE)
def test_large_compressed_arrays_agree_with_eccodes(corpus_dir, name):
    if DEFINITIONS is None or not DEFINITIONS.is_dir() or name in EXCEPTIONS:
        pytest.skip("no reference for this message")
    data = (corpus_dir / name).read_bytes()
    (found,) = mervane.read(data, tables=DEFINITIONS)
    arrays = found.arrays()
    texts = arrays.text
    ours = [
        SimpleNamespace(
            descriptor=int(code),
            name="operator" if 200000 <= code < 300000 else "element",
            raw=None if i in texts else 0,
            raw_value=None if math.isnan(value) else float(value),
            raw_text=texts.get(i),
        )
        for i, (code, value) in enumerate(zip(arrays.descriptor.tolist(), arrays.value.tolist()))
    ]
    difference = first_difference(comparable(ours), eccodes_elements(data))
    assert difference is None, str(difference)


def test_grid_and_dataframe_of_a_compressed_message(usable_tables):
    # Two subsets of 001001, a station name and 012001 (missing in the second subset).
    bits = Bits().uint(3, 7).uint(2, 6).uint(0, 2).uint(1, 2)
    bits.text("ABC", 64).uint(0, 6)
    bits.uint(2731, 12).uint(2, 6).uint(0, 2).uint(3, 2)
    data = message([1001, 1015, 12001], bits, subsets=2, compressed=True)
    (found,) = mervane.read(data, tables=usable_tables)
    grid = found.arrays().grid()
    assert grid.shape == (2, 3)
    # Keys and names are the elements' own, not the spelling of the tables given.
    assert grid.names == ["WMO block number", "Station or site name", "Temperature/air temperature"]
    assert grid.keys == ["blockNumber", "stationOrSiteName", "airTemperature_012001"]
    assert grid.texts == {(0, 1): "ABC", (1, 1): "ABC"}
    frame = found.to_pandas()
    assert list(frame.columns) == grid.keys
    assert list(found.to_pandas(names=True).columns) == grid.names
    assert frame["blockNumber"].tolist() == [3.0, 4.0]
    assert frame["stationOrSiteName"].tolist() == ["ABC", "ABC"]
    assert frame["airTemperature_012001"].iloc[0] == pytest.approx(273.1)
    assert math.isnan(frame["airTemperature_012001"].iloc[1])


def test_dataframe_of_subsets_that_differ_names_later_occurrences(usable_tables):
    # Delayed replication: one 001001 in the first subset, two in the second.
    bits = Bits().uint(1, 8).uint(5, 7).uint(2, 8).uint(6, 7).uint(7, 7)
    data = message([101000, 31001, 1001], bits, subsets=2)
    (found,) = mervane.read(data, tables=usable_tables)
    assert found.arrays().grid() is None
    frame = found.to_pandas()
    keys = ["delayedDescriptorReplicationFactor", "blockNumber", "blockNumber#2"]
    assert list(frame.columns) == keys
    names = ["Delayed descriptor replication factor", "WMO block number", "WMO block number#2"]
    assert list(found.to_pandas(names=True).columns) == names
    assert frame["blockNumber"].tolist() == [5.0, 6.0]
    assert math.isnan(frame["blockNumber#2"].iloc[0]) and frame["blockNumber#2"].iloc[1] == 7.0
