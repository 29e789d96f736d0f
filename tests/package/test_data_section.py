"""What a decode leaves of section 4, and how the package words a data section that fails."""

import subprocess
import sys
import warnings

import _mervane
import mervane
import pytest
from bufr_writer import message

# 001001 takes 7 bits: one octet of data leaves 1 bit.
BLOCK = (1001,)


@pytest.mark.parametrize(
    ("octets", "unread", "warns"),
    [(1, 1, False), (2, 9, False), (3, 17, True)],
    ids=["last-octet", "even-length", "more-than-padding"],
)
@pytest.mark.parametrize("how", ["decode", "arrays"])
def test_unread_bits_are_known_and_more_than_padding_warns(kinds_table, octets, unread, warns, how):
    m = next(mervane.read(message(BLOCK, b"\x00" * octets), tables=kinds_table))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        getattr(m, how)()
    assert m.unread_bits == unread
    assert [str(w.message) for w in caught] == (
        [
            f"message 0 at byte 0: {unread} bits of section 4 were left unread, more than "
            "padding explains (15)"
        ]
        if warns
        else []
    )
    assert all(w.category is mervane.UnreadBitsWarning for w in caught)


def test_unread_bits_decode_the_message_when_asked_first(kinds_table):
    assert next(mervane.read(message(BLOCK, b"\x00\x00"), tables=kinds_table)).unread_bits == 9


def test_dump_shows_unread_bits_beyond_padding(tmp_path, kinds_table):
    (tmp_path / "a.bufr").write_bytes(message(BLOCK, b"\x00" * 3))
    (tmp_path / "b.bufr").write_bytes(message(BLOCK, b"\x00"))
    shown = {}
    for name in ("a", "b"):
        done = subprocess.run(
            [sys.executable, "-m", "mervane", "dump", "--tables", kinds_table, f"{name}.bufr"],
            cwd=tmp_path,
            capture_output=True,
            text=True,
            timeout=60,
        )
        shown[name] = done.stdout
    line = "section 4: 17 bits left unread, more than padding explains (15)\n"
    assert line in shown["a"] and "section 4:" not in shown["b"]


@pytest.mark.parametrize(
    ("descriptors", "data", "package", "module"),
    [
        (
            (12101,),
            b"\x00",
            "data section: not enough bits for 012101 at bit 0 (8 bits)",
            "csv/table parse error: not enough bits while reading section 4 at bit 0 for width "
            "16 (8 bits available)",
        ),
        (
            (1001, 1015),
            b"\x00" * 3,
            "data section: not enough bits for 001015 at bit 23 (24 bits)",
            "csv/table parse error: not enough bits while reading section 4 at bit 23 for width "
            "8 (24 bits available)",
        ),
    ],
    ids=["number", "text"],
)
def test_a_data_section_that_runs_out_is_worded_as_such(
    kinds_table, descriptors, data, package, module
):
    built = message(descriptors, data)
    m = next(mervane.read(built, tables=kinds_table))
    for how in ("decode", "arrays"):
        with pytest.raises(mervane.DecodeError) as failure:
            getattr(m, how)()
        assert failure.value.reason == package
        assert failure.value.__cause__.kind == "not_enough_bits"
        assert failure.value.__cause__.descriptor == descriptors[-1]
    # The module keeps its own words.
    with pytest.raises(ValueError) as failure:
        _mervane.decode_values(built, str(kinds_table))
    assert str(failure.value) == module
