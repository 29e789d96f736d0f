"""What a decode may build is bounded by the size of its message: a fixed share of values per
byte of section 4 (counting the subsets, which become objects too), so that its memory stays
within ~1 KB per input byte through the values and ~100 bytes through arrays, whatever the
message asks for. benchmarks/hostile_inputs.py sweeps the sizes."""

import json
import os
import subprocess
import sys

import mervane
import pytest
from hostile_messages import default_limit, zero_width
from mervane import DecodeError

# The messages are padded with zero octets to their size: bits no value reads.
pytestmark = pytest.mark.filterwarnings("ignore::mervane.UnreadBitsWarning")

SUBSETS = 65535
LIMIT_TEXT = "data section: compressed descriptor decode exceeded value limit"


def fitting_columns(size, compressed, per_subset):
    """The most zero-width columns whose values, and `per_subset` a subset, fit the limit."""
    return default_limit(size, compressed) // SUBSETS - per_subset


@pytest.mark.parametrize(
    ("size", "compressed"),
    [(65536, True), (262144, True), (65536, False), (262144, False)],
    ids=["64KiB-compressed", "256KiB-compressed", "64KiB-uncompressed", "256KiB-uncompressed"],
)
def test_the_value_limit_grows_with_the_message(size, compressed):
    # As many columns as the limit holds decode, one more is refused: 7/8 of a value per bit
    # of a compressed section 4, 1/2 of one uncompressed, where each subset counts as a value.
    columns = fitting_columns(size, compressed, 0 if compressed else 1)
    (message,) = mervane.read(zero_width(size, compressed, SUBSETS, columns))
    assert len(message.arrays()) == SUBSETS * columns
    (message,) = mervane.read(zero_width(size, compressed, SUBSETS, columns + 1))
    with pytest.raises(DecodeError) as exc:
        message.arrays()
    assert exc.value.reason.endswith("descriptor decode exceeded value limit")


def test_subsets_count_where_they_become_objects_and_max_values_raises_the_limit():
    # One zero-width column of 65,535 values in 16 KiB: arrays hold it; as Subset objects each
    # subset counts for two values more, past the limit, unless the caller raises it.
    data = zero_width(16384, True, SUBSETS, 1)
    (message,) = mervane.read(data)
    assert len(message.arrays()) == SUBSETS
    with pytest.raises(DecodeError) as exc:
        message.decode()
    assert exc.value.reason == LIMIT_TEXT
    (message,) = mervane.read(data, max_values=3 * SUBSETS)
    assert sum(map(len, message.decode())) == SUBSETS


# Decodes the zero-width message of each size with as many values as fit, then with all 255
# columns (refused), in one process, and prints the peak memory each added over the baseline
# after imports and tables.
CHILD = r"""
import gc, json, sys, warnings
warnings.simplefilter("ignore")
sys.path.insert(0, sys.argv[1])
import mervane
from hostile_messages import zero_width, zero_width_one_subset
path, compressed, columns = sys.argv[2], sys.argv[3] == "1", json.loads(sys.argv[4])
sizes = (65536, 262144)
if columns is None:
    inputs = [[zero_width_one_subset(n)] * 2 for n in sizes]
else:
    inputs = [[zero_width(n, compressed, 65535, c), zero_width(n, compressed)] for n, c in zip(sizes, columns)]
(small,) = mervane.read(zero_width(4096, compressed, 1, 2))
small.decode()

def peak_from_here():
    # Resets the peak resident memory to the present; returns a reading of the new peak.
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    return lambda: int(open("/proc/self/status").read().split("VmHWM:")[1].split()[0]) * 1024

peaks = []
for fits, refused in inputs:
    for data in (fits, refused):
        gc.collect()
        peak = peak_from_here()
        base = peak()
        (message,) = mervane.read(data)
        try:
            result = message.arrays() if path == "arrays" else message.decode()
        except mervane.DecodeError:
            assert data is refused or columns is None
        peaks.append(peak() - base)
        result = message = None
print(json.dumps(peaks))
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="sanitizers hold memory")
@pytest.mark.skipif(not os.access("/proc/self/clear_refs", os.W_OK), reason="Linux's peak reset")
@pytest.mark.parametrize(
    ("path", "compressed", "bound"),
    [
        ("values", True, 1000),
        ("values", False, 1000),
        ("arrays", True, 100),
        ("arrays", False, 100),
        ("arrays", None, 100),
    ],
    ids=[
        "values-compressed",
        "values-uncompressed",
        "arrays-compressed",
        "arrays-uncompressed",
        "arrays-one-subset",
    ],
)
def test_peak_memory_per_input_byte(path, compressed, bound):
    # None: one uncompressed subset of zero-width values, whose walk keeps a history entry for
    # each.
    columns = None
    if compressed is not None:
        per_subset = (2 if path == "values" else 0) + (0 if compressed else 1)
        columns = [fitting_columns(n, compressed, per_subset) for n in (65536, 262144)]
    helpers = os.path.join(os.path.dirname(os.path.dirname(__file__)), "helpers")
    out = subprocess.run(
        [
            sys.executable,
            "-c",
            CHILD,
            helpers,
            path,
            str(int(bool(compressed))),
            json.dumps(columns),
        ],
        capture_output=True,
        text=True,
        check=True,
        timeout=120,
    ).stdout
    fits_64k, refused_64k, fits_256k, refused_256k = json.loads(out)
    # Within the bound at each size, and growing no faster than it between them (the inputs
    # themselves, held by the caller, not counted).
    for at_64k, at_256k in [(fits_64k, fits_256k), (refused_64k, refused_256k)]:
        assert at_64k <= bound * 65536
        assert at_256k <= bound * 262144
        assert at_256k - at_64k <= bound * (262144 - 65536)
