"""The fuzz targets' kept inputs (fuzz/regressions/: the slowest and largest units campaigns
found; fuzz/seeds/: the hand-made seeds) through the Python modules: each gives values or a
clean error. The C++ targets run the same files in .ci/run (fuzz/smoke.sh).
"""

from __future__ import annotations

import importlib.util
import os
import struct
import warnings
from pathlib import Path

import _mervane
import mervane
import pytest
from bufr_writer import message, section1

FUZZ = Path(__file__).resolve().parents[2] / "fuzz"
UNITS = sorted(
    (target.name, unit)
    for kind in ("regressions", "seeds")
    for target in (FUZZ / kind).glob("*")
    for unit in target.iterdir()
)


def unpack_descriptors(area: bytes) -> list[int]:
    """Descriptors packed two octets each as section 3 packs them (a last odd octet dropped)."""
    codes = struct.unpack(f">{len(area) // 2}H", area[: len(area) // 2 * 2])
    return [(d >> 14) * 100000 + ((d >> 8) & 0x3F) * 1000 + (d & 0xFF) for d in codes]


def structured_message(data: bytes) -> bytes | None:
    """The message fuzz/structured.cpp builds from its input: flags (bit 0 compressed),
    subsets, descriptor count, descriptors as section 3 packs them, then section 4 data."""
    if len(data) < 4:
        return None
    flags, subsets, count = struct.unpack(">BHB", data[:4])
    count = min(count, (len(data) - 4) // 2)
    return message(
        unpack_descriptors(data[4 : 4 + 2 * count]),
        data[4 + 2 * count :],
        subsets=subsets,
        compressed=bool(flags & 1),
        s1=section1(master_version=45, local_version=0, year=2024),
    )


def decode_everything(data: bytes, regression_tables) -> None:
    native, package = regression_tables
    try:
        _mervane.decode_values_with_tables(data, native)
    except ValueError:
        pass
    reader = mervane.read(data, tables=package, errors="skip")
    with warnings.catch_warnings():
        # Whatever the input says, so long as it neither crashes nor corrupts.
        warnings.simplefilter("ignore", mervane.UnreadBitsWarning)
        warnings.simplefilter("ignore", mervane.TableVersionWarning)
        for found in reader:
            try:
                found.subsets
            except mervane.DecodeError:
                pass


def write_back(data: bytes, regression_tables) -> None:
    """fuzz/write.cpp's input (template, flags, subsets, a replaced value, section 4) decoded,
    then written back: the same values, or a refusal as a value that cannot be written."""
    if len(data) < 4:
        return
    found = importlib.util.spec_from_file_location("fuzz_seed", FUZZ / "seed.py")
    assert found is not None and found.loader is not None
    seed = importlib.util.module_from_spec(found)
    found.loader.exec_module(seed)
    descriptors = seed.WRITE_TEMPLATES[data[0] % len(seed.WRITE_TEMPLATES)]
    s1 = section1(master_version=45, local_version=0, year=2024)
    built = message(
        descriptors, data[4:], subsets=data[2] or 1, compressed=bool(data[1] & 1), s1=s1
    )
    _, package = regression_tables
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mervane.UnreadBitsWarning)
        warnings.simplefilter("ignore", mervane.TableVersionWarning)
        m = next(mervane.read(built, tables=package))
        try:
            values = [[(v.descriptor, v.value) for v in s] for s in m.subsets]
        except mervane.DecodeError:
            return
        try:
            written = m.to_bytes()
        except mervane._native.Error as error:
            assert error.kind == "bad_value", error
            return
        again = next(mervane.read(written, tables=package))
        assert [[(v.descriptor, v.value) for v in s] for s in again.subsets] == values


def load_table_files(tmp_path: Path, files: dict[bytes, bytes], loader) -> None:
    """Writes `files` (names as bytes, relative to `tmp_path`) and loads the directory."""
    for name, content in files.items():
        path = os.fsencode(tmp_path) + b"/" + name
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    try:
        loader(str(tmp_path))
    except (ValueError, OSError):
        # Text that is not UTF-8 is an OSError, as for any unreadable file.
        pass


def run_unit(target: str, data: bytes, regression_tables, tmp_path: Path) -> None:
    if target == "framing":
        try:
            _mervane.parse_all_bytes(data)
        except ValueError:
            pass
        decode_everything(data, regression_tables)
    elif target == "decode":
        decode_everything(data, regression_tables)
    elif target == "structured":
        built = structured_message(data)
        if built is not None:
            decode_everything(built, regression_tables)
    elif target == "expand":
        try:
            regression_tables[0].expand(unpack_descriptors(data))
        except ValueError:
            pass
    elif target == "element_table":
        files = {b"element.table": data, b"sequence.def": b""}
        load_table_files(tmp_path, files, _mervane.TableSet.from_eccodes)
    elif target == "sequence_def":
        files = {b"element.table": b"", b"sequence.def": data}
        load_table_files(tmp_path, files, _mervane.TableSet.from_eccodes)
    elif target == "code_table":
        # The first line names the file (".table" added), the rest is its content.
        name, newline, content = data.partition(b"\n")
        if not newline or len(name) > 200 or b"/" in name or b"\0" in name:
            return
        files = {
            b"element.table": b"",
            b"sequence.def": b"",
            b"codetables/" + name + b".table": content,
        }
        load_table_files(tmp_path, files, _mervane.TableSet.from_eccodes)
    elif target == "wmo_csv":
        table_b, split, table_d = data.partition(b"\x1e")
        files = {b"BUFRCREX_TableB_en_00.csv": table_b}
        if split:
            files[b"BUFR_TableD_en_00.csv"] = table_d
        load_table_files(tmp_path, files, _mervane.TableSet.from_bufr4_45)
    elif target == "write":
        write_back(data, regression_tables)
    else:
        raise AssertionError(f"no runner for fuzz target {target}")


@pytest.mark.parametrize(
    ("target", "unit"), UNITS, ids=[f"{t}/{u.parent.parent.name}/{u.name}" for t, u in UNITS]
)
def test_kept_fuzz_input(target, unit, regression_tables, tmp_path):
    run_unit(target, unit.read_bytes(), regression_tables, tmp_path)


def test_every_target_has_a_runner(tmp_path, regression_tables):
    targets = (FUZZ / "CMakeLists.txt").read_text().split("set(MERVANE_FUZZ_TARGETS")[1]
    for target in targets.split(")")[0].split():
        run_unit(target, b"", regression_tables, tmp_path / target)
