"""Tables that find themselves: which source each message decodes with, local tables over the
master tables, one load per table choice, and the embedded tables on the corpus."""

from __future__ import annotations

import csv
import pickle
import warnings
from pathlib import Path

import _mervane
import mervane
import mervane._tables
import pytest
from agreement_cases import REFITTED, expect_refit
from bufr_writer import Bits, message, section1
from mervane import DecodeError, Tables, _native
from table_files import CORPUS, age, element, master_dir, write_table_dir

STORE = mervane._tables.EMBEDDED_STORE


def embedded(version: int) -> str:
    return f"{STORE} (version {version})"


CENTRE, SUBCENTRE, LOCAL_VERSION = 85, 3, 7


def local_dir(root: Path, centre: int = CENTRE) -> Path:
    return (
        root / "bufr" / "tables" / "0" / "local" / str(LOCAL_VERSION) / str(centre) / str(SUBCENTRE)
    )


def bufr(version=30, descriptors=(1001,), bits=None, local_version=LOCAL_VERSION) -> bytes:
    s1 = section1(
        centre=CENTRE,
        subcentre=SUBCENTRE,
        master_version=version,
        local_version=local_version,
    )
    if bits is None:
        bits = Bits()
        for _ in descriptors:
            bits.uint(5, 7)
    return message(descriptors, bits, s1=s1)


def decoded(data: bytes, **kwargs) -> tuple[str, str]:
    """The name 001001 decodes with, and the source of the tables; a warning that another
    version decodes must name both versions and come with such a choice only."""
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        m = next(mervane.read(data, **kwargs))
        name, tables = m.values()[0].name, m.tables
    choice = tables.choice
    if choice is None or choice.rule in ("given", "exact"):
        assert warned == []
    else:
        (warning,) = warned
        assert f"version {choice.asked} " in str(warning.message)
        assert f"version {choice.used} " in str(warning.message)
    return name, tables.source


# (placements as (where, label, versions...), how the caller names tables, message version,
# expected name of 001001 or None for the embedded tables).
SOURCES = [
    ([("MERVANE_DEFINITIONS", "B", 30), (None, "A", 30)], ("tree", "A"), 30, "A30"),
    ([("MERVANE_DEFINITIONS", "B", 30), (None, "A", 30)], ("dir", "A", 30), 13, "A30"),
    ([("MERVANE_DEFINITIONS", "B", 30), (None, "A", 30)], ("object", "A", 30), 13, "A30"),
    ([("MERVANE_DEFINITIONS", "B", 30), (None, "A", 13)], ("tree", "A"), 30, None),
    ([("ECCODES_DEFINITION_PATH", "B", 30), ("MERVANE_DEFINITIONS", "A", 30)], None, 30, "A30"),
    ([("ECCODES_DEFINITION_PATH", "A", 30), ("ECCODES_DEFINITION_PATH", "B", 30)], None, 30, "A30"),
    ([("ECCODES_DEFINITION_PATH", "A", 13), ("ECCODES_DEFINITION_PATH", "B", 30)], None, 30, "B30"),
    ([("debian", "B", 30), ("ECCODES_DEFINITION_PATH", "A", 30)], None, 30, "A30"),
    ([("debian", "A", 30)], None, 30, "A30"),
    ([("MERVANE_DEFINITIONS", "A", 13), ("debian", "B", 30)], None, 30, "B30"),
    ([("MERVANE_DEFINITIONS", "A", 13, 35, 40)], None, 30, None),
    ([("MERVANE_DEFINITIONS", "A", 2, 5, 13)], None, 4, "A5"),
    ([("MERVANE_DEFINITIONS", "A", 13, 20)], None, 30, None),
    ([], None, 30, None),
]


@pytest.mark.parametrize(
    "placements, given, version, expected",
    SOURCES,
    ids=[
        "given-tree-before-environment",
        "given-table-dir-for-any-version",
        "given-tables-object",
        "given-tree-then-embedded-not-environment",
        "mervane-definitions-before-eccodes-path",
        "eccodes-path-in-its-order",
        "eccodes-path-entry-lacking-the-version-passed-over",
        "eccodes-path-before-debian",
        "debian",
        "tree-lacking-the-version-passed-over",
        "own-version-embedded-before-a-newer-one-found",
        "oldest-newer-version",
        "embedded-for-a-version-the-trees-lack",
        "embedded-alone",
    ],
)
def test_tables_come_from_the_first_source_that_has_the_version(
    machine, placements, given, version, expected
):
    roots = {label: machine(where, label, *versions) for where, label, *versions in placements}
    kwargs = {}
    if given is not None:
        kind, label, *dir_version = given
        if kind == "tree":
            kwargs["tables"] = roots[label]
        elif kind == "dir":
            kwargs["tables"] = master_dir(roots[label], *dir_version)
        else:
            kwargs["tables"] = Tables.load(master_dir(roots[label], *dir_version))
    # The name is the element's own whatever tables the package chooses (tables loaded by hand
    # keep their files' names); where they came from tells them apart.
    name, source = decoded(bufr(version), **kwargs)
    assert name == ("A30" if given and given[0] == "object" else "WMO block number")
    if expected is None:
        assert source == embedded(version)
    else:
        label, found = expected[0], int(expected[1:])
        assert source == str(master_dir(roots[label], found))


def test_a_version_newer_than_any_decodes_with_the_newest_and_warns_once(machine):
    root = machine("MERVANE_DEFINITIONS", "A", 13, 30)
    reader = mervane.read(bufr(50) + bufr(50) + bufr(13))
    with pytest.warns(UserWarning) as warned:
        chosen = [(m.values()[0].raw, m.tables.source, m.tables.choice.rule) for m in reader]
    assert chosen == [
        (5, embedded(45), "newest older"),
        (5, embedded(45), "newest older"),
        (5, str(master_dir(root, 13)), "exact"),
    ]
    assert [str(w.message) for w in warned] == [
        "master table version 50 is newer than any available; decoding with version 45 "
        f"(embedded tables, {STORE})"
    ]


def test_a_version_no_source_holds_decodes_with_the_nearest_newer_and_says_so(machine):
    # The store holds 2 and 6 to 45: version 4 decodes with 6.
    with pytest.warns(UserWarning) as warned:
        m = next(mervane.read(bufr(4)))
        m.values()
    assert (m.tables.source, m.tables.choice) == (
        embedded(6),
        mervane._tables.Choice("nearest newer", 4, 6, f"embedded tables ({STORE}), version 6", ()),
    )
    assert [str(w.message) for w in warned] == [
        "master table version 4 is in no table source; decoding with the nearest newer version 6 "
        f"(embedded tables, {STORE})"
    ]


def test_a_master_table_no_tree_holds_fails_the_message_with_its_place(machine):
    s1 = section1(master_table=10, master_version=30)
    data = message((1001,), Bits().uint(5, 7), s1=s1)
    m = list(mervane.read(bufr() + data))[1]
    with pytest.raises(DecodeError) as exc:
        m.subsets
    assert (
        str(exc.value)
        == f"message 1 at byte {len(bufr())}: no tables for master table 10 were found"
    )


def _write_local(directory: Path, name: str) -> Path:
    """Local tables naming the local element 001192 `name` and renaming 001001."""
    return write_table_dir(
        directory,
        elements=[
            element(1001, f"{name} 001001", "Numeric", width=7),
            element(1192, name, "Numeric", width=7),
        ],
        sequences={},
    )


# (where the machine's tree has local tables, what the caller gives as local_tables, the names of
# 001001 and 001192).
# 001001 keeps its own name whatever the local tables call it; 001192, which only they know,
# takes theirs.
LOCALS = [
    (None, "table-dir", ("WMO block number", "MINE")),
    (None, "definitions-tree", ("WMO block number", "MINE")),
    ("machine", None, ("WMO block number", "MACHINE")),
    ("machine", "table-dir", ("WMO block number", "MINE")),
]


@pytest.mark.parametrize(
    "machine_local, given, names",
    LOCALS,
    ids=["table-dir", "definitions-tree", "found-on-the-machine", "callers-over-the-machines"],
)
def test_local_tables_lie_over_the_master_tables(machine, tmp_path, machine_local, given, names):
    root = machine("MERVANE_DEFINITIONS", "A", 30)
    if machine_local:
        _write_local(local_dir(root), "MACHINE")
    local_tables = []
    if given == "table-dir":
        local_tables = [_write_local(tmp_path / "mine", "MINE")]
    elif given == "definitions-tree":
        _write_local(local_dir(tmp_path / "mine"), "MINE")
        _write_local(local_dir(tmp_path / "mine", centre=CENTRE + 1), "OTHER CENTRE")
        local_tables = [tmp_path / "mine"]
    m = next(mervane.read(bufr(descriptors=(1001, 1192)), local_tables=local_tables))
    assert tuple(v.name for v in m.values()) == names


def test_a_local_descriptor_in_no_table_names_the_centre_and_the_remedy(machine):
    root = machine("MERVANE_DEFINITIONS", "A", 30)
    m = next(mervane.read(bufr(descriptors=(1001, 1192))))
    with pytest.raises(DecodeError) as exc:
        m.subsets
    assert exc.value.reason == (
        f"descriptor 001192 is not in Table B of the tables used ({master_dir(root, 30)}); the "
        f"message comes from centre {CENTRE}, sub-centre {SUBCENTRE}, with local table version "
        f"{LOCAL_VERSION}. Add a directory of that centre's local tables with "
        "mervane.read(..., local_tables=[DIR]) (a table directory, a definitions tree or a "
        "directory of B and D table files), or set MERVANE_DEFINITIONS to a definitions tree "
        "that holds them"
    )
    assert (exc.value.index, exc.value.offset) == (0, 0)
    assert exc.value.missing[:2] == (1192, "B")
    assert (exc.value.__cause__.kind, exc.value.__cause__.descriptor) == ("element_not_found", 1192)
    # Each caller words the remedy its own way; the rest of the text stays.
    assert "with mervane.dask.read_dataframe(..., local_tables=[DIR])" in exc.value.advised(
        "with mervane.dask.read_dataframe(..., local_tables=[DIR])"
    )
    assert pickle.loads(pickle.dumps(exc.value)).missing == exc.value.missing
    assert str(exc.value.__cause__) == "descriptor 001192 was not found in Table B"


def test_a_declared_local_version_without_local_descriptors_needs_no_local_tables(machine):
    root = machine("MERVANE_DEFINITIONS", "A", 30)
    assert decoded(bufr()) == ("WMO block number", str(master_dir(root, 30)))


def test_each_table_choice_is_loaded_once_per_process(machine):
    root = machine("MERVANE_DEFINITIONS", "A", 13, 30)
    age(root)
    data = b"".join(bufr(v) for v in (13, 30, 13, 45, 30, 13, 45))
    expected = sorted([str(master_dir(root, 13)), str(master_dir(root, 30)), embedded(45)])
    for round in range(3):
        before = _native.table_loads()
        sources = set()
        for m in mervane.read(data):
            m.values()
            sources.add(m.tables.source)
        assert sorted(sources) == expected
        loads = _native.table_loads() - before
        # At most the three choices, the embedded ones perhaps loaded by an earlier test already.
        assert loads <= 3 if round == 0 else loads == 0


def test_a_real_file_loads_its_tables_once(definitions_root, corpus_dir):
    path = corpus_dir / "bufr2netcdf/cdfin_ship"
    loads = []
    for _ in range(2):
        before = _native.table_loads()
        count = sum(len(m.values()) > 0 for m in mervane.read(path, tables=definitions_root))
        loads.append(_native.table_loads() - before)
    assert count == 57
    assert loads[0] <= 1 and loads[1] == 0


def corpus_names() -> list[str]:
    if not (CORPUS / "MANIFEST.tsv").is_file():
        return []
    with open(CORPUS / "MANIFEST.tsv", newline="") as manifest:
        return sorted({row["file"] for row in csv.DictReader(manifest, delimiter="\t")})


@pytest.mark.parametrize("name", corpus_names())
def test_the_corpus_decodes_with_the_embedded_tables_alone(machine, definitions_root, name):
    """With no tables on the machine, each message decodes with its own master version from the
    store, wherever ecCodes' tree of that version decodes it, to the same values."""
    rule, used = ("fits section 4", REFITTED[name][1]) if name in REFITTED else ("exact", None)
    with expect_refit(name):
        for m in mervane.read(CORPUS / name):
            try:
                theirs = next(mervane.read(m.data, tables=definitions_root)).values()
            except DecodeError:
                continue  # test_corpus_decode.py lists these
            ours = m.values()
            assert (m.tables.choice.rule, m.tables.choice.used) == (
                rule,
                used or m.master_tables_version_number,
            )
            assert [(v.descriptor, v.raw, v.raw_value, v.raw_text) for v in ours] == [
                (v.descriptor, v.raw, v.raw_value, v.raw_text) for v in theirs
            ]


def test_a_message_of_version_13_decodes_with_its_own_tables(machine, corpus_dir):
    # Decoded with version 45 its 021062 "Backscatter" would read as 021088 "Wet backscatter".
    m = next(mervane.read(corpus_dir / "wreport" / "ascat1.bufr"))
    assert (m.tables.source, m.tables.choice.rule) == (embedded(13), "exact")
    codes = {v.descriptor for v in m.values()}
    assert 21062 in codes and 21088 not in codes


def test_the_module_and_the_package_choose_the_same_tables(definitions_root, corpus_dir):
    # A DWD message: master version 31 with the centre's local tables over it.
    path = (
        corpus_dir
        / "bufrconv"
        / ("0500DBVA-de-dwd_data_core_weather_surface-based-observations_synop.bufr")
    )
    data = next(mervane.read(path)).data
    theirs = _mervane.TableSet.from_definitions(str(definitions_root), _mervane.parse_bytes(data))
    ours = next(mervane.read(data, tables=definitions_root)).tables
    assert (ours.element_count, ours.sequence_count) == (
        theirs.element_count,
        theirs.sequence_count,
    )
    fields = ("unit", "scale", "reference", "width")
    for code in (x * 1000 + y for x in range(64) for y in range(256)):
        mine, module = ours.element(code), theirs.get_element(code)
        assert (mine is None) == (module is None), code
        if mine is not None:
            assert [getattr(mine, f) for f in fields] == [getattr(module, f) for f in fields]


SAME_ELEMENTS = [1001, 1002, 12101]


def _synop(version: int) -> bytes:
    bits = Bits().uint(6, 7).uint(260, 10).uint(27315, 16)
    return message(SAME_ELEMENTS, bits, s1=section1(master_version=version))


def test_frames_of_versions_13_and_45_concatenate_column_by_column(definitions_root):
    pd = pytest.importorskip("pandas")
    frames = [next(mervane.read(_synop(v), tables=definitions_root)).to_pandas() for v in (13, 45)]
    # ecCodes' version 13 and WMO's version 45 spell the names differently; keys and names agree.
    whole = pd.concat(frames, ignore_index=True)
    assert list(whole.columns) == ["blockNumber", "stationNumber", "airTemperature"]
    assert whole["airTemperature"].tolist() == [273.15, 273.15]
    by_name = pd.concat(
        [next(mervane.read(_synop(v))).to_pandas(names=True) for v in (13, 45)], ignore_index=True
    )
    assert list(by_name.columns) == [
        "WMO block number",
        "WMO station number",
        "Temperature/air temperature",
    ]


SYNOPS = [
    "synop2bufr/15020.bin",
    "wreport/gts-synop-tchange.bufr",
    "bufrconv/A_ISAD30LJLM022340_C_RJTD_20260802235035_1.bufr",
    "csv2bufr/0-454-2-awschikangawa_2021-11-18_0955.bufr",
]


@pytest.mark.parametrize("name", SYNOPS)
def test_a_tree_and_the_embedded_tables_give_the_same_columns(
    machine, definitions_root, corpus_dir, name
):
    pytest.importorskip("pandas")
    data = (corpus_dir / name).read_bytes()
    from_tree = next(mervane.read(data, tables=definitions_root))
    embedded_alone = next(mervane.read(data))
    assert from_tree.tables.source.startswith(str(definitions_root))
    assert embedded_alone.tables.source.startswith(str(STORE))
    for names in (False, True):
        assert list(from_tree.to_pandas(names=names).columns) == list(
            embedded_alone.to_pandas(names=names).columns
        )
