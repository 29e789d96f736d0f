"""The table store the package installs, against the sources tools/build_store.py reads.

Each master version must load from the store exactly as the ecCodes loader reads Debian's
directory (versions up to 39) or tools/wmo_tables.py's conversion (40..45, plus the common code
tables the release lacks), and each local set exactly as its local directory laid over them.
"""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import pytest
from mervane import _native
from table_files import SHARED
from wmo_conversion import RELEASE, convert

REPO = Path(__file__).resolve().parents[2]
STORE = Path(_native.__file__).parent / "tables" / "tables.bin"
ECCODES = Path("/usr/share/eccodes/definitions/bufr/tables/0")
RELEASES = SHARED / "tables" / "wmo-bufr4-versions"
ELEMENT_CODES = [x * 1000 + y for x in range(64) for y in range(256)]

needs_eccodes = pytest.mark.skipif(not ECCODES.is_dir(), reason=f"no ecCodes tables at {ECCODES}")


def contents(tables: _native.Tables) -> tuple[dict, dict, dict]:
    elements = {c: e for c in ELEMENT_CODES if (e := tables.element(c)) is not None}
    sequences = {c: s for c in ELEMENT_CODES if (s := tables.sequence(300000 + c)) is not None}
    code_tables = {c: t for c in ELEMENT_CODES if (t := tables.code_table(c)) is not None}
    # Nothing lies outside the codes looked at.
    assert (len(elements), len(sequences)) == (tables.element_count, tables.sequence_count)
    return elements, sequences, code_tables


def from_store(version: int, local: tuple[int, int, int] = (0, 0, 0)) -> _native.Tables:
    return _native.Tables.from_store(str(STORE), 0, version, *local)


def is_table(unit: str) -> bool:
    return "CODE TABLE" in unit.upper() or "FLAG TABLE" in unit.upper()


def eccodes_versions() -> list[int]:
    return sorted(int(p.name) for p in (ECCODES / "wmo").iterdir() if p.name.isdecimal())


@needs_eccodes
def test_every_eccodes_version_loads_as_its_directory():
    versions = eccodes_versions()
    assert _native.store_versions(str(STORE)) == versions + list(range(40, 46))
    for version in versions:
        directory = _native.Tables.load(str(ECCODES / "wmo" / str(version)), ())
        assert contents(from_store(version)) == contents(directory), version


def release_dirs() -> list[tuple[int, Path]]:
    found = [(v, RELEASES / f"v{v}") for v in range(40, 45) if (RELEASES / f"v{v}").is_dir()]
    return found + [(45, RELEASE)]


@needs_eccodes
def test_wmo_versions_load_as_converted_with_the_common_code_tables(tmp_path):
    newest = _native.Tables.load(str(ECCODES / "wmo" / str(eccodes_versions()[-1])), ())
    older = [
        contents(_native.Tables.load(str(ECCODES / "wmo" / str(v)), ()))[2]
        for v in reversed(eccodes_versions())
    ]
    for version, source in release_dirs():
        converted = _native.Tables.load(str(convert(tmp_path / str(version), source, version)), ())
        elements, sequences, tables = contents(converted)
        stored_elements, stored_sequences, stored_tables = contents(from_store(version))
        assert (stored_elements, stored_sequences) == (elements, sequences), version
        assert {c: stored_tables[c] for c in tables} == tables, version
        added = {c: t for c, t in stored_tables.items() if c not in tables}
        # Only elements of a code or flag table unit the release has no table for.
        lacking = [c for c in elements if c not in tables and is_table(elements[c][4])]
        assert added == {
            c: next(t[c] for t in older if c in t) for c in lacking if any(c in t for t in older)
        }, version
    assert from_store(45).code_table(1033) == newest.code_table(1033)
    assert "(ECMWF)" in from_store(45).code_table(1033)[98]


@needs_eccodes
def test_every_local_set_lays_as_its_directory():
    sets = _native.store_local_sets(str(STORE))
    on_disk = sorted(
        (0, int(lv.name.removeprefix("19-")), int(c.name), int(s.name), lv.name.startswith("19-"))
        for lv in (ECCODES / "local").iterdir()
        for c in lv.iterdir()
        for s in c.iterdir()
    )
    assert sorted(sets) == on_disk
    for _, local_version, centre, sub, for_19 in sets:
        version = 19 if for_19 else 39
        name = f"19-{local_version}" if for_19 else str(local_version)
        local = ECCODES / "local" / name / str(centre) / str(sub)
        master = str(ECCODES / "wmo" / str(version))
        expected = contents(_native.Tables.load(master, (str(local),)))
        assert contents(from_store(version, (local_version, centre, sub))) == expected, local


@needs_eccodes
@pytest.mark.parametrize(
    "version, local, code, expected",
    [
        (20, (1, 98, 0), 1192, "modelVersionNumber"),
        (19, (1, 98, 0), 1192, None),
        (20, (1, 98, 7), 1192, None),
        (20, (0, 98, 0), 1192, None),
        (45, (1, 98, 0), 1192, "modelVersionNumber"),
    ],
    ids=[
        "local-set",
        "version-19-takes-only-19-named-sets",
        "sub-centre-not-held",
        "no-local-version",
        "over-wmo",
    ],
)
def test_local_set_chosen_by_the_key(version, local, code, expected):
    element = from_store(version, local).element(code)
    assert (element and element[1]) == expected


NAMES = [
    (1001, "blockNumber", "WMO block number"),
    (12101, "airTemperature", "Temperature/air temperature"),
    (12001, "airTemperature_012001", "Temperature/air temperature"),
    (1033, "centre", "Identification of originating/generating centre"),
    (1035, "centre_001035", "Originating centre"),
    (5001, "latitude", "Latitude (high accuracy)"),
    (1192, "modelVersionNumber", "MODEL VERSION NUMBER"),
]


@needs_eccodes
@pytest.mark.parametrize(
    "code, key, name",
    NAMES,
    ids=[
        "plain",
        "clash-held-by-the-most-used",
        "clash-lost",
        "clash-of-three",
        "clash-of-three-lost",
        "clash-held-by-the-most-used-not-the-highest",
        "local-element",
    ],
)
def test_keys_and_names(code, key, name):
    assert _native.store_names(str(STORE))[code] == (key, name)


def test_keys_are_unique_and_every_code_is_named():
    names = _native.store_names(str(STORE))
    keys = [key for key, _ in names.values()]
    assert len(set(keys)) == len(keys)
    # ecCodes' own keys are kept as they are spelt ("dewPointAircraftAlti+airTtIdRecco").
    assert all(key and name and len(key.split()) == 1 for key, name in names.values())
    for version in _native.store_versions(str(STORE)):
        tables = from_store(version)
        assert all(c in names for c in ELEMENT_CODES if tables.element(c) is not None), version


@needs_eccodes
def test_rebuilt_store_is_the_committed_one(tmp_path):
    if len(release_dirs()) < 6:
        pytest.skip(f"no WMO CSV releases 40..44 at {RELEASES}")
    out = tmp_path / "tables.bin"
    run = [sys.executable, str(REPO / "tools" / "build_store.py"), "--out", str(out)]
    run += ["--wmo-versions", str(RELEASES), "--eccodes", str(ECCODES)]
    result = subprocess.run(run, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert out.read_bytes() == (REPO / "tables" / "store" / "tables.bin").read_bytes()
    assert out.read_bytes() == STORE.read_bytes()


@pytest.mark.parametrize(
    "damage, text",
    [
        (lambda b: b[:12], "not a table store"),
        (lambda b: b[:8] + b"\x02" + b[9:], "format 2, not 1"),
        (lambda b: b[: len(b) // 2], r"section \d+ \(.*\) runs past the end of the file"),
    ],
    ids=["cut-in-header", "newer-format", "cut-in-half"],
)
def test_damaged_store_is_refused(tmp_path, damage, text):
    path = tmp_path / "tables.bin"
    path.write_bytes(damage(STORE.read_bytes()))
    with pytest.raises(ValueError, match=f"^csv/table parse error: damaged table store {path}: "):
        _native.store_versions(str(path))
    with pytest.raises(ValueError, match=text):
        _native.Tables.from_store(str(path), 0, 45, 0, 0, 0)


def test_rewritten_store_is_read_again(tmp_path):
    path = tmp_path / "tables.bin"
    path.write_bytes(STORE.read_bytes())
    assert _native.store_versions(str(tmp_path))[-1] == 45
    path.write_bytes(b"MERVTBLS")
    with pytest.raises(ValueError, match="not a table store"):
        _native.store_versions(str(tmp_path))
