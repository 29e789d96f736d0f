"""Table directories and parsed messages that tests write for themselves, and where the shared
data (the corpus of real messages, the WMO CSV tables) lie next to the repository."""

import os
import time
from pathlib import Path

import _mervane
from bufr_writer import message, section1

SHARED = Path(__file__).resolve().parents[3] / "shared"
CORPUS = SHARED / "corpus"
# When tables are dated by age(): long before the tests that rewrite them.
AN_HOUR_AGO = time.time() - 3600


def _element_line(entry):
    if isinstance(entry, str):
        return entry
    code, *rest = entry
    if isinstance(code, int):
        code = f"{code:06d}"
    return "|".join([code, *(str(field) for field in rest)])


def _sequence_entry(code, members):
    if isinstance(members, str):
        return members
    listed = ", ".join(f"{m:06d}" if isinstance(m, int) else m for m in members)
    return f'"{code:06d}" = [ {listed} ]'


def write_table_dir(path, elements=(), sequences=(), codetables=None, header=True):
    """Writes an ecCodes table directory at `path` (created if needed) and returns `path`.

    elements: element.table lines, each a str written as it is or a tuple
        (code, abbreviation, type, name, unit, scale, reference, width, ...) joined with "|"
        (an int code is written as six digits). None leaves element.table out.
    sequences: {code: [member codes]} (or its items) written as `"301001" = [ 001001, 001002 ]`
        lines; a str value is written as the whole entry. None leaves sequence.def out.
    codetables: {code or file name: {raw: meaning} or str content}; an int code is written as
        "<code>.table", a dict as "<raw> <raw> <meaning>" lines. None writes no codetables dir.
    header: start element.table with ecCodes' "#code|abbreviation|..." comment line.
    """
    path = Path(path)
    path.mkdir(parents=True, exist_ok=True)
    if elements is not None:
        lines = ["#code|abbreviation|type|name|unit|scale|reference|width"] if header else []
        lines += [_element_line(e) for e in elements]
        (path / "element.table").write_text("".join(line + "\n" for line in lines))
    if sequences is not None:
        entries = dict(sequences).items()
        text = "".join(_sequence_entry(c, m) + "\n" for c, m in entries)
        (path / "sequence.def").write_text(text)
    if codetables is not None:
        directory = path / "codetables"
        directory.mkdir(exist_ok=True)
        for key, table in codetables.items():
            name = f"{key}.table" if isinstance(key, int) else key
            if isinstance(table, dict):
                table = "".join(f"{raw} {raw} {meaning}\n" for raw, meaning in table.items())
            data = table.encode() if isinstance(table, str) else table
            (directory / name).write_bytes(data)
    return path


def element(
    code,
    name="NAME",
    unit="K",
    scale=0,
    reference=0,
    width=8,
    abbreviation="abbr",
    element_type=None,
):
    """One element.table tuple for write_table_dir, with harmless defaults.

    The type follows the unit as in ecCodes' tables ("string" for CCITT IA5) unless given.
    """
    if element_type is None:
        element_type = "string" if unit == "CCITT IA5" else "long"
    return (code, abbreviation, element_type, name, unit, scale, reference, width)


def message_for_tables(master_version=13, local_version=0, centre=98, subcentre=0, master_table=0):
    """A parsed message carrying the section 1 fields the loader reads."""
    s1 = section1(
        master_table=master_table,
        centre=centre,
        subcentre=subcentre,
        master_version=master_version,
        local_version=local_version,
    )
    return _mervane.parse_bytes(message(s1=s1))


def age(root):
    """Dates every file and directory an hour back, as tables long installed are."""
    for folder, dirs, files in os.walk(root):
        for name in [*dirs, *files]:
            os.utime(os.path.join(folder, name), (AN_HOUR_AGO, AN_HOUR_AGO))
    os.utime(root, (AN_HOUR_AGO, AN_HOUR_AGO))


def versions(wmo):
    return sorted(int(p.name) for p in wmo.iterdir() if p.name.isdigit())


def master_dir(root: Path, version: int) -> Path:
    return root / "bufr" / "tables" / "0" / "wmo" / str(version)


def bufrdc_element(code, name="NAME", unit="NUMERIC", scale=0, reference=0, width=8):
    """One fixed-column Table B line, its CREX columns filled after the BUFR ones."""
    return (
        f" {code:06d} {name:<64.64} {unit:<24.24} {scale:>3} {reference:>12} {width:>3} "
        f"{unit:<24.24} {scale:>3} {width:>9}"
    )


def bufrdc_sequence(code, members):
    """The lines of one Table D entry: code, count and first member, then one member a line."""
    first, *rest = members
    return [f" {code:06d} {len(members):>2} {first:06d}", *(f"{'':11}{m:06d}" for m in rest)]


def bufrdc_name(table, key, older=False):
    """The file name of table "B" or "D" for key (master table, master version, local version,
    centre, sub-centre); `older` gives the shorter form without the master table."""
    master_table, master_version, local_version, centre, subcentre = key
    if older:
        return f"{table}00000{subcentre:03d}{centre:03d}{master_version:02d}{local_version:02d}.TXT"
    return (
        f"{table}{master_table:03d}{subcentre:05d}{centre:05d}"
        f"{master_version:03d}{local_version:03d}.TXT"
    )


def write_bufrdc_dir(path, key, elements=(), sequences=None, names=None):
    """Writes the B file (and, unless `sequences` is None, the D file) of `key` into the
    directory `path` (created if needed) and returns `path`.

    elements: (code, name, unit, scale, reference, width) tuples or whole lines.
    sequences: {code: [members]}.
    names: the two file names, when not bufrdc_name's.
    """
    path = Path(path)
    path.mkdir(parents=True, exist_ok=True)
    b_name, d_name = names or (bufrdc_name("B", key), bufrdc_name("D", key))
    lines = [e if isinstance(e, str) else bufrdc_element(*e) for e in elements]
    (path / b_name).write_text("".join(line + "\n" for line in lines))
    if sequences is not None:
        lines = [
            line for code, members in sequences.items() for line in bufrdc_sequence(code, members)
        ]
        (path / d_name).write_text("".join(line + "\n" for line in lines))
    return path
