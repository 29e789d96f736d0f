"""Tables loaded by the decode functions are kept between calls, and loaded again as soon as a
file they came from changes."""

from __future__ import annotations

import os

import _mervane
import pytest
from bufr_writer import Bits, message, section1
from table_files import AN_HOUR_AGO, age, element, write_table_dir

DATA = message(
    [1001, 2001],
    Bits().uint(3, 7).uint(1, 2),
    s1=section1(master_version=30, local_version=1, centre=98, subcentre=0),
)


def rewrite(path, text, when=AN_HOUR_AGO + 60):
    """Changes a file and dates the change in the past, so only its stamp can tell."""
    path.write_text(text)
    os.utime(path, (when, when))


def observed(values):
    return [(v.name, v.raw, v.raw_meaning) for v in values]


def test_a_changed_table_file_is_loaded_again(aged_tree):
    root, master = aged_tree
    first = _mervane.decode_values_with_definitions(DATA, str(root))
    assert observed(first) == [("BLOCK", 3, None), ("TYPE", 1, "Manned")]
    assert observed(_mervane.decode_values_with_definitions(DATA, str(root))) == observed(first)

    table = (master / "codetables" / "2001.table").read_text()
    rewrite(master / "codetables" / "2001.table", table.replace("Manned", "Staffed"))
    again = _mervane.decode_values_with_definitions(DATA, str(root))
    assert observed(again)[1] == ("TYPE", 1, "Staffed")
    # The values decoded earlier keep the tables they were decoded with.
    assert observed(first)[1] == ("TYPE", 1, "Manned")


def test_a_local_directory_that_appears_is_read(aged_tree):
    root, _ = aged_tree
    assert observed(_mervane.decode_values_with_definitions(DATA, str(root)))[0][0] == "BLOCK"
    local = write_table_dir(
        root / "bufr/tables/0/local/1/98/0",
        elements=[element(1001, "LOCAL BLOCK", width=7)],
        sequences=None,
    )
    age(local)
    assert observed(_mervane.decode_values_with_definitions(DATA, str(root)))[0][0] == "LOCAL BLOCK"


def test_a_table_directory_is_kept_and_reloaded_too(aged_tree):
    _, master = aged_tree
    assert observed(_mervane.decode_values(DATA, str(master)))[0][0] == "BLOCK"
    element_table = master / "element.table"
    rewrite(element_table, element_table.read_text().replace("BLOCK", "WMO BLOCK"))
    assert observed(_mervane.decode_values(DATA, str(master)))[0][0] == "WMO BLOCK"
    element_table.unlink()
    with pytest.raises(ValueError, match="No such file or directory"):
        _mervane.decode_values(DATA, str(master))
