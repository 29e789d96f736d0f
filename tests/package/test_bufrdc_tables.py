"""Directories of fixed-column B and D table files: the file each key chooses, what their lines
must hold, decoding with them as master or local tables, and table paths that hold no tables."""

from __future__ import annotations

import pickle

import mervane
import pytest
from bufr_writer import Bits
from mervane import DecodeError, TableError, _native
from table_files import (
    bufrdc_element,
    bufrdc_name,
    element,
    master_dir,
    write_bufrdc_dir,
    write_table_dir,
)
from test_package_tables import CENTRE, LOCAL_VERSION, SUBCENTRE, bufr

# The key of the messages bufr() writes, and of the WMO-only file of their master version.
KEY = (0, 30, LOCAL_VERSION, CENTRE, SUBCENTRE)
WMO_30 = (0, 30, 0, 0, 0)
LOCAL = {
    "elements": [
        (1001, "LOCAL 001001", "LOCAL 001001", 0, 0, 7),
        (1192, "LOCAL", "NUMERIC", 0, 0, 7),
    ],
    "sequences": {301192: [1001, 1192]},
}
WMO = {"elements": [(1001, "BUFRDC WMO", "BUFRDC WMO", 0, 0, 7)], "sequences": {}}
# 301192 expands to 001001 and the local 001192; bufr() gives each 5 in 7 bits.
LOCAL_SEQUENCE = (301192, 1001)
NEITHER = (
    "is neither a table directory (element.table, sequence.def), a definitions tree "
    "(bufr/tables/...) nor a directory of B and D table files (B*.TXT, D*.TXT)"
)


def names(data: bytes, **kwargs) -> tuple[str, ...]:
    """The names the values decode with; 001001 has its one name whatever the tables call it,
    so its unit tells whose entry decoded it."""
    m = next(mervane.read(data, **kwargs))
    return tuple(v.unit if v.descriptor == 1001 else v.name for v in m.values())


def older_lower_case(key):
    return tuple(bufrdc_name(t, key, older=True).lower() for t in "bd")


# (the files of the directory given as local_tables, the names 001001 then 001192 decode with)
LOCAL_LAYOUTS = [
    ([(WMO_30, WMO, None), (KEY, LOCAL, None)], ("Numeric", "LOCAL")),
    ([(KEY, LOCAL, None)], ("LOCAL 001001", "LOCAL")),
    ([(KEY, LOCAL, older_lower_case(KEY))], ("LOCAL 001001", "LOCAL")),
]


@pytest.mark.parametrize(
    "files, expected",
    LOCAL_LAYOUTS,
    ids=["beside-its-wmo-file", "alone", "older-lower-case-names"],
)
def test_local_bufrdc_tables_lie_over_the_master_tables(machine, tmp_path, files, expected):
    root = machine("MERVANE_DEFINITIONS", "A", 30)
    for key, content, file_names in files:
        write_bufrdc_dir(tmp_path / "bufrdc", key, names=file_names, **content)
    data = bufr(descriptors=LOCAL_SEQUENCE[:1], bits=_bits(2))
    m = next(mervane.read(data, local_tables=[tmp_path / "bufrdc"]))
    assert names(data, local_tables=[tmp_path / "bufrdc"]) == expected
    assert m.tables.source == (
        f"{master_dir(root, 30)} + {tmp_path / 'bufrdc'} (local part for master table 0 "
        f"version 30, centre {CENTRE}, sub-centre {SUBCENTRE}, local version {LOCAL_VERSION})"
    )


def test_local_bufrdc_tables_of_another_key_add_nothing(machine, tmp_path):
    machine("MERVANE_DEFINITIONS", "A", 30)
    write_bufrdc_dir(tmp_path / "bufrdc", (0, 30, LOCAL_VERSION, CENTRE + 1, SUBCENTRE), **LOCAL)
    m = next(mervane.read(bufr(descriptors=(1001, 1192)), local_tables=[tmp_path / "bufrdc"]))
    with pytest.raises(DecodeError, match="descriptor 001192 is not in Table B"):
        m.subsets


def test_a_bufrdc_dir_as_tables_gives_each_key_its_files(machine, tmp_path):
    machine("MERVANE_DEFINITIONS", "A", 30)
    d = write_bufrdc_dir(tmp_path / "bufrdc", WMO_30, **WMO)
    write_bufrdc_dir(d, KEY, **LOCAL)
    local = bufr(descriptors=LOCAL_SEQUENCE[:1], bits=_bits(2))
    assert names(local, tables=d) == ("LOCAL 001001", "LOCAL")
    assert names(bufr(local_version=0), tables=d) == ("BUFRDC WMO",)
    m = list(mervane.read(local + bufr(version=13), tables=d))[1]
    with pytest.raises(DecodeError) as exc:
        m.subsets
    assert str(exc.value) == (
        f"message 1 at byte {len(local)}: csv/table parse error: no B or D table file in {d} "
        f"for master table 0 version 13, centre {CENTRE}, sub-centre {SUBCENTRE}, local version "
        f"{LOCAL_VERSION}"
    )


def _bits(count):
    bits = Bits()
    for _ in range(count):
        bits.uint(5, 7)
    return bits


# The files of one directory, each naming 001001 after itself; those of a centre also hold
# the local 001192.
CHOICE_FILES = {
    "wmo13": ((0, 13, 0, 0, 0), None),
    "ecmwf13-102": ((0, 13, 102, 98, 0), None),
    "ecmwf13-102-sub5": ((0, 13, 102, 98, 5), None),
    "older14": ((0, 14, 1, 98, 0), "older"),
    "lower15": ((0, 15, 0, 0, 0), "lower"),
    "table10": ((10, 13, 0, 0, 0), None),
    "wide-centre": ((0, 13, 1, 65535, 65535), None),
}

# (key, the file 001001 comes from, the codes of the local part alone)
CHOICES = [
    ((0, 13, 102, 98, 0), "ecmwf13-102", [1192]),
    ((0, 13, 102, 98, 5), "ecmwf13-102-sub5", [1192]),
    ((0, 13, 102, 99, 0), "wmo13", []),
    ((0, 13, 0, 98, 0), "wmo13", []),
    ((0, 14, 1, 98, 0), "older14", [1001, 1192]),
    ((0, 15, 0, 0, 0), "lower15", []),
    ((10, 13, 0, 0, 0), "table10", []),
    ((0, 13, 1, 65535, 65535), "wide-centre", [1192]),
]


@pytest.fixture(scope="module")
def choice_dir(tmp_path_factory):
    d = tmp_path_factory.mktemp("choice")
    for label, (key, form) in CHOICE_FILES.items():
        elements = [(1001, label, "NUMERIC", 0, 0, 7)]
        if key[3]:
            elements.append((1192, label, "NUMERIC", 0, 0, 7))
        file_names = None
        if form == "older":
            file_names = tuple(bufrdc_name(t, key, older=True) for t in "BD")
        elif form == "lower":
            file_names = tuple(bufrdc_name(t, key).lower() for t in "bd")
        write_bufrdc_dir(d, key, elements, sequences={}, names=file_names)
    # Names of no key: too short, a field too wide for section 1, another extension.
    for name in ["B13.TXT", "B0000000000098256001.TXT", "B0000000000000013000.csv", "README.TXT"]:
        (d / name).write_text("not a table\n")
    return d


@pytest.mark.parametrize(
    "key, source, local_codes",
    CHOICES,
    ids=[
        "exact-key",
        "exact-subcentre",
        "wmo-file-when-the-centre-has-none",
        "local-version-0",
        "older-name-without-a-wmo-file",
        "lower-case-name",
        "another-master-table",
        "five-digit-centre",
    ],
)
def test_the_file_a_key_chooses(choice_dir, key, source, local_codes):
    tables = _native.Tables.load_bufrdc(str(choice_dir), *key)
    assert tables.element(1001)[3] == source
    local = _native.Tables.load_bufrdc_local(str(choice_dir), *key)
    assert [c for c in (1001, 1192) if local.element(c) is not None] == local_codes
    assert local.element_count == len(local_codes)


def test_a_key_without_files_fails_with_the_key(choice_dir):
    with pytest.raises(ValueError) as exc:
        _native.Tables.load_bufrdc(str(choice_dir), 0, 16, 0, 0, 0)
    assert str(exc.value) == (
        f"csv/table parse error: no B or D table file in {choice_dir} for master table 0 "
        "version 16, centre 0, sub-centre 0, local version 0"
    )
    assert _native.Tables.load_bufrdc_local(str(choice_dir), 0, 16, 1, 98, 0).element_count == 0


def test_fixed_columns_are_read_as_placed(tmp_path):
    good = bufrdc_element(12101, "TEMPERATURE/AIR TEMPERATURE", "K", 2, -1234567, 16)
    # A minus apart from its digits, no CREX columns, CR LF endings and a blank last line.
    spaced = bufrdc_element(5001, "LATITUDE", "DEGREE", 5, -9000000, 25)[:118]
    spaced = spaced[:98] + "- 5" + spaced[101:]
    d = write_bufrdc_dir(tmp_path, WMO_30, [good, spaced, "   "], sequences={301011: [4001, 4002]})
    (d / bufrdc_name("B", WMO_30)).write_bytes((good + "\r\n" + spaced + "\r\n\r\n").encode())
    tables = _native.Tables.load_bufrdc(str(d), *WMO_30)
    assert tables.element(12101) == (
        12101,
        "",
        "",
        "TEMPERATURE/AIR TEMPERATURE",
        "K",
        2,
        -1234567,
        16,
        "number",
    )
    assert tables.element(5001) == (5001, "", "", "LATITUDE", "DEGREE", -5, -9000000, 25, "number")
    assert tables.sequence(301011) == [4001, 4002]


GOOD_B = bufrdc_element(1001, "WMO BLOCK NUMBER", "NUMERIC", 0, 0, 7)


def _with(line, at, text):
    return line[:at] + text + line[at + len(text) :]


# (table, the text of the file, the line that fails, what is wrong with it)
BAD_LINES = [
    ("B", [GOOD_B, GOOD_B[:117]], 2, "a Table B entry needs 118 characters, this line has 117"),
    ("B", [_with(GOOD_B, 1, "0a1001")], 1, '"0a1001" is not a Table B code'),
    ("B", [_with(GOOD_B, 1, "301001")], 1, '"301001" is not a Table B code'),
    ("B", [_with(GOOD_B, 1, "001256")], 1, '"001256" is not a Table B code'),
    ("B", [_with(GOOD_B, 72, "X")], 1, "expected a blank at column 73"),
    ("B", [_with(GOOD_B, 0, "\t")], 1, "expected a blank at column 1"),
    ("B", [_with(GOOD_B, 98, " x1")], 1, 'bad scale " x1"'),
    ("B", [_with(GOOD_B, 98, "-  ")], 1, 'bad scale "-  "'),
    ("B", [_with(GOOD_B, 102, "        12.5")], 1, 'bad reference value "        12.5"'),
    ("B", [_with(GOOD_B, 115, "  0")], 1, 'bad width "  0"'),
    ("B", [_with(GOOD_B, 115, " -7")], 1, 'bad width " -7"'),
    (
        "D",
        [" 301192  3 001001", "            001192"],
        1,
        "sequence 301192 announces 3 members but lists 2",
    ),
    (
        "D",
        [" 301192  1 001001", "            001192"],
        2,
        "sequence 301192 has more members than the 1 it announces",
    ),
    ("D", ["            001192"], 1, "a member line before any sequence"),
    ("D", [" 301192  2 001001", "            0011x2"], 2, '"0011x2" is not a descriptor code'),
    ("D", [" 301192  2 001001", "            001192 001193"], 2, "expected one member"),
    ("D", [" 301192  0 001001"], 1, 'bad member count "0"'),
    ("D", [" 001001  1 001001"], 1, '"001001" is not a Table D code'),
    ("D", [" 301192  1"], 1, "expected a member count and the first member"),
    ("D", ["301192  1 001001"], 1, "expected a blank at column 1"),
]


@pytest.mark.parametrize(
    "table, lines, line_no, reason",
    BAD_LINES,
    ids=[
        "b-short-line",
        "b-letter-in-code",
        "b-sequence-code",
        "b-y-over-255",
        "b-name-overflowing",
        "b-tab-at-start",
        "b-letter-in-scale",
        "b-lone-minus",
        "b-decimal-reference",
        "b-zero-width",
        "b-negative-width",
        "d-fewer-members",
        "d-more-members",
        "d-member-first",
        "d-bad-member",
        "d-two-members-a-line",
        "d-zero-count",
        "d-element-code",
        "d-no-first-member",
        "d-no-leading-blank",
    ],
)
def test_a_bad_line_names_its_file_and_line(tmp_path, table, lines, line_no, reason):
    b_lines, d_lines = ([*lines], [" 301192  1 001001"]) if table == "B" else ([GOOD_B], lines)
    write_bufrdc_dir(tmp_path, WMO_30, b_lines, sequences={})
    path = tmp_path / bufrdc_name(table, WMO_30)
    if table == "D":
        path.write_text("".join(line + "\n" for line in d_lines))
    with pytest.raises(ValueError) as exc:
        _native.Tables.load_bufrdc(str(tmp_path), *WMO_30)
    assert str(exc.value) == f"csv/table parse error: {path} line {line_no}: {reason}"


def _no_tables(tmp_path, kind):
    path = tmp_path / kind
    if kind == "empty-dir":
        path.mkdir()
    elif kind == "dir-of-other-files":
        path.mkdir()
        (path / "B13.TXT").write_text("")
        (path / "element.tables").write_text("")
    elif kind == "a-file":
        path.write_text("")
    return path


@pytest.mark.parametrize("given", ["tables", "local_tables"])
@pytest.mark.parametrize("kind", ["missing", "empty-dir", "dir-of-other-files", "a-file"])
def test_a_table_path_holding_no_tables_is_an_error(machine, tmp_path, given, kind):
    machine("MERVANE_DEFINITIONS", "A", 30)
    path = _no_tables(tmp_path, kind)
    kwargs = {"tables": path} if given == "tables" else {"local_tables": [path]}
    with pytest.raises(TableError) as exc:
        mervane.read(bufr(), **kwargs)
    expected = f"table path {path} does not exist" if kind == "missing" else f"{path} {NEITHER}"
    assert str(exc.value) == expected


@pytest.mark.parametrize(
    "order, expected",
    [("bufrdc-first", "ECCODES"), ("eccodes-first", "LOCAL")],
)
def test_local_layers_lie_over_each_other_in_the_order_given(machine, tmp_path, order, expected):
    machine("MERVANE_DEFINITIONS", "A", 30)
    bufrdc = write_bufrdc_dir(tmp_path / "bufrdc", KEY, **LOCAL)
    eccodes = write_table_dir(
        tmp_path / "eccodes", elements=[element(1192, "ECCODES", "Numeric", width=7)], sequences={}
    )
    local_tables = [bufrdc, eccodes] if order == "bufrdc-first" else [eccodes, bufrdc]
    assert names(bufr(descriptors=(1001, 1192)), local_tables=local_tables)[1] == expected


def test_tables_with_a_bufrdc_layer_pickle_and_load_alike(machine, tmp_path):
    machine("MERVANE_DEFINITIONS", "A", 30)
    d = write_bufrdc_dir(tmp_path / "bufrdc", KEY, **LOCAL)
    for given in ({"tables": d}, {"local_tables": [d]}):
        tables = next(mervane.read(bufr(), **given)).tables
        copy = pickle.loads(pickle.dumps(tables))
        assert (copy.source, copy.element(1192)) == (tables.source, tables.element(1192))
