"""ecCodes reads what we write to the values we decoded: real SYNOP, TEMP and satellite
messages written compressed and not (a compressed TEMP or SYNOP from one subset, as their
subsets differ in structure)."""

from __future__ import annotations

import warnings

import mervane
import pytest
from eccodes_reference import (
    ReferenceLayoutError,
    comparable,
    eccodes_elements,
    first_difference,
)
from package_corpus import file_params
from table_files import CORPUS

SYNOP = "bufr2geojson/A_ISIA21EIDB202100_C_EDZW_20220320210902_11839953.bin"
TEMP = "bufrconv/A_IUSN01BABJ290000_C_RJTD_20191029025504_87.bufr"
SATELLITE = "wreport/atms2.bufr"


@pytest.mark.parametrize(
    "name, subsets, compressed",
    [
        (SYNOP, None, False),
        (SYNOP, [4], True),
        (TEMP, None, False),
        (TEMP, [0], True),
        (SATELLITE, None, True),
        (SATELLITE, [5, 0, 7], False),
    ],
    ids=[
        "synop-307080",
        "synop-compressed",
        "temp-309052",
        "temp-compressed",
        "satellite-compressed",
        "satellite-subsets-uncompressed",
    ],
)
def test_eccodes_reads_our_writing_to_our_values(name, subsets, compressed):
    if not (CORPUS / name).is_file():
        pytest.skip(f"no corpus at {CORPUS}")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the reading tests' to check
        m = next(mervane.read(CORPUS / name))
        chosen = m.subsets if subsets is None else [m.subsets[i] for i in subsets]
    written = mervane.encode(
        m.unexpanded_descriptors,
        [list(s) for s in chosen],
        compressed=compressed,
        tables=m.tables,
        originating_centre=m.originating_centre,
        data_category=m.data_category,
        master_tables_version_number=m.master_tables_version_number,
        local_tables_version_number=m.local_tables_version_number,
    )
    ours = comparable(v for s in chosen for v in s)
    assert first_difference(ours, eccodes_elements(written)) is None


@pytest.mark.parametrize("name, found", file_params())
def test_eccodes_reads_our_rewritten_messages_as_it_reads_the_originals(name, found):
    """Every corpus message that ecCodes reads to our values and that we write back to other
    bytes (other column widths, padding, an earlier edition) is read by ecCodes to the same
    values again."""
    eccodes = pytest.importorskip("eccodes")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the reading tests' to check
        for m in mervane.read(CORPUS / name, errors="skip"):
            try:
                ours = comparable(v for s in m.subsets for v in s)
            except mervane.DecodeError:
                continue
            written = m.to_bytes()
            if written == bytes(m.data):
                continue
            try:
                if first_difference(ours, eccodes_elements(m.data)) is not None:
                    continue  # where ecCodes reads the original otherwise, the agreement test says
            except (eccodes.CodesInternalError, ReferenceLayoutError):
                continue
            assert first_difference(ours, eccodes_elements(written)) is None, (name, m.index)
