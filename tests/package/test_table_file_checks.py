"""Table files that are not what they claim, and table places that hold no tables."""

import os
import warnings

import mervane
import mervane._tables
import pytest
from table_files import element, write_table_dir

LIMIT = 64 << 20


def _fifo(path):
    os.mkfifo(path)


def _zero(path):
    path.symlink_to("/dev/zero")


def _huge(path):
    with open(path, "wb") as file:
        file.truncate(LIMIT + 1)


@pytest.mark.parametrize(
    "make, text",
    [
        (_fifo, "csv/table parse error: {file} is not a regular file"),
        (_zero, "csv/table parse error: {file} is not a regular file"),
        (_huge, "csv/table parse error: {file} holds more than 64 MiB, more than any table file"),
    ],
    ids=["fifo", "dev-zero", "larger-than-any-table"],
)
def test_an_element_table_that_is_no_small_file_is_refused_unread(tmp_path, make, text):
    write_table_dir(tmp_path, sequences={})
    file = tmp_path / "element.table"
    file.unlink()
    make(file)
    with pytest.raises(ValueError) as exc:
        mervane.Tables.load(tmp_path)
    assert str(exc.value) == text.format(file=file)


BAD_ENTRIES = {
    "width-0": ((1002, "Numeric", 0, 0, 0), "a width of 0 bits"),
    "number-65-bits": (
        (1002, "Numeric", 0, 0, 65),
        "a width of 65 bits, more than the 64 a number can have",
    ),
    "scale-400": ((1002, "Numeric", 400, 0, 7), "a scale of 400, beyond 127 either way"),
    "scale-minus-128": ((1002, "Numeric", -128, 0, 7), "a scale of -128, beyond 127 either way"),
    "reference-11-digits": (
        (1002, "Numeric", 0, -10_000_000_000, 7),
        "a reference value of -10000000000, longer than ten digits",
    ),
}


@pytest.mark.parametrize("entry, what", BAD_ENTRIES.values(), ids=BAD_ENTRIES.keys())
def test_an_entry_no_message_can_use_is_an_error_naming_file_and_line(tmp_path, entry, what):
    code, unit, scale, reference, width = entry
    good = element(1001, "GOOD", "Numeric", width=7)
    bad = element(code, "BAD", unit, scale=scale, reference=reference, width=width)
    write_table_dir(tmp_path, elements=[good, bad], sequences={})
    with pytest.raises(ValueError) as exc:
        mervane.Tables.load(tmp_path)
    # Line 1 is the header comment, line 2 the good entry.
    assert str(exc.value) == (
        f"csv/table parse error: {tmp_path}/element.table line 3: element 001002 has {what}"
    )


@pytest.mark.parametrize(
    "text_width, ok", [(2048, True), (0, False)], ids=["long-text", "empty-text"]
)
def test_texts_may_be_wider_than_numbers(tmp_path, text_width, ok):
    write_table_dir(
        tmp_path, elements=[element(1015, "NAME", "CCITT IA5", width=text_width)], sequences={}
    )
    if ok:
        assert mervane.Tables.load(tmp_path).element(1015).width == text_width
    else:
        with pytest.raises(ValueError, match="element 001015 has a width of 0 bits"):
            mervane.Tables.load(tmp_path)


@pytest.mark.parametrize(
    "name, data, text",
    [
        (
            "sequence.def",
            b'"300001" = [ 001001 ] \xff\n',
            "io error: stream did not contain valid UTF-8",
        ),
        ("codetables/1001.table", b"1 1 \xff\n", "io error: stream did not contain valid UTF-8"),
    ],
    ids=["sequence-def", "code-table"],
)
def test_every_table_load_error_names_its_file(tmp_path, name, data, text):
    write_table_dir(tmp_path, elements=[element(1001, "GOOD", "CODE TABLE", width=7)], sequences={})
    (tmp_path / name).parent.mkdir(exist_ok=True)
    (tmp_path / name).write_bytes(data)
    with pytest.raises(ValueError) as exc:
        mervane.Tables.load(tmp_path)
    assert str(exc.value) == f"{tmp_path / name}: {text}"


def test_a_message_whose_chosen_tables_hold_a_bad_entry_fails_naming_the_file(tmp_path):
    from bufr_writer import message

    tree = tmp_path / "tree"
    master = tree / "bufr" / "tables" / "0" / "wmo" / "35"
    write_table_dir(
        master, elements=[element(1001, "BAD", "Numeric", scale=400, width=7)], sequences={}
    )
    reader = mervane.read(message(), tables=tree)
    with pytest.raises(mervane.DecodeError) as exc:
        next(reader).subsets
    assert str(exc.value) == (
        f"message 0 at byte 0: csv/table parse error: {master}/element.table line 2: element "
        "001001 has a scale of 400, beyond 127 either way"
    )


@pytest.fixture
def fresh_warnings(monkeypatch, tmp_path):
    monkeypatch.setattr(mervane._tables, "_WARNED_PLACES", set())
    monkeypatch.setattr(mervane._tables, "DEBIAN_ROOT", tmp_path / "no-debian")
    monkeypatch.delenv("MERVANE_DEFINITIONS", raising=False)
    monkeypatch.delenv("ECCODES_DEFINITION_PATH", raising=False)


@pytest.mark.parametrize(
    "variable, value, reason",
    [
        ("MERVANE_DEFINITIONS", "x" * 5000, "table path {value} does not exist"),
        ("MERVANE_DEFINITIONS", "{tmp}/missing", "table path {value} does not exist"),
        (
            "ECCODES_DEFINITION_PATH",
            "{tmp}/a-file",
            "{value} is neither a table directory (element.table, sequence.def), a definitions "
            "tree (bufr/tables/...) nor a directory of B and D table files (B*.TXT, D*.TXT)",
        ),
    ],
    ids=["name-too-long", "missing", "a-file"],
)
def test_an_unusable_place_in_the_environment_is_warned_about_once(
    tmp_path, monkeypatch, fresh_warnings, variable, value, reason
):
    from bufr_writer import message

    value = value.format(tmp=tmp_path)
    (tmp_path / "a-file").write_bytes(b"not tables")
    monkeypatch.setenv(variable, value)
    with pytest.warns(mervane._tables.TablePlaceWarning) as caught:
        assert [m.offset for m in mervane.read(message())] == [0]
    assert [str(w.message) for w in caught] == [
        f"{variable}: {reason.format(value=value)}; it is not searched"
    ]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert [m.offset for m in mervane.read(message())] == [0]
