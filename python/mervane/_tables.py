"""Tables that find themselves: definitions trees on the machine, then the embedded tables."""

from __future__ import annotations

import os
import re
import warnings
from dataclasses import dataclass
from itertools import groupby
from pathlib import Path
from typing import NamedTuple, Protocol, Union

from . import _native


class Message(Protocol):
    """The section 1 fields that choose a message's tables."""

    master_table_number: int
    master_tables_version_number: int
    local_tables_version_number: int
    originating_centre: int
    originating_subcentre: int


StrPath = Union[str, "os.PathLike[str]"]

EMBEDDED_ROOT = Path(__file__).resolve().parent / "definitions"
DEBIAN_ROOT = Path("/usr/share/eccodes/definitions")


class Element(NamedTuple):
    """One Table B entry."""

    code: int
    abbreviation: str
    element_type: str
    name: str
    unit: str
    scale: int
    reference: int
    width: int


class TableError(ValueError):
    """The tables for a message cannot be found, or lack a descriptor it uses."""


class Tables:
    """Loaded BUFR tables: Table B, Table D and the code and flag tables.

    `Tables.load(master, local=(...))` reads an ecCodes table directory (element.table,
    sequence.def, codetables/) and lays local table directories over it, in order.
    `source` says where the tables came from.
    """

    __slots__ = ("_native", "source", "_dirs")

    def __init__(self, native: _native.Tables, source: str, dirs: tuple[str, ...] = ()) -> None:
        self._native = native
        self.source = source
        # The master and local directories it was loaded from, which are what a pickle holds.
        self._dirs = dirs

    @classmethod
    def load(cls, master: Layer, local: tuple[Layer, ...] = ()) -> Tables:
        """Loads a master table directory with local table directories over it."""
        dirs = tuple(p if isinstance(p, BufrdcLayer) else os.fspath(p) for p in (master, *local))
        return cls(load_layers(dirs), " + ".join(map(str, dirs)), dirs)

    def __reduce__(self) -> tuple[object, tuple[object, ...]]:
        # By source: the receiving process loads the same directories once and shares them.
        if not self._dirs:
            raise TypeError("Tables not loaded from directories cannot be pickled")
        return shared_tables, (tuple(portable(d) for d in self._dirs),)

    @property
    def element_count(self) -> int:
        return self._native.element_count

    @property
    def sequence_count(self) -> int:
        return self._native.sequence_count

    def element(self, code: int) -> Element | None:
        """The Table B entry of an element descriptor, or None."""
        entry = self._native.element(code)
        return None if entry is None else Element(*entry)

    def sequence(self, code: int) -> tuple[int, ...] | None:
        """The members of a Table D sequence, or None."""
        members = self._native.sequence(code)
        return None if members is None else tuple(members)

    def code_table(self, code: int) -> dict[int, str] | None:
        """{code figure (or flag bit number): meaning} for an element, or None."""
        return self._native.code_table(code)

    def expand(self, descriptors: list[int]) -> list[int]:
        """The descriptors expanded through Table D."""
        return self._native.expand(descriptors)

    def __repr__(self) -> str:
        return (
            f"Tables(elements={self.element_count}, sequences={self.sequence_count}, "
            f"source={self.source!r})"
        )


class BufrdcLayer(NamedTuple):
    """A directory of B and D table files read for one key: the master tables with the local
    ones over them, or only the local part."""

    path: str
    key: TableKey
    local_only: bool = False

    def load(self) -> _native.Tables:
        if self.local_only:
            return _native.Tables.load_bufrdc_local(self.path, *self.key)
        return _native.Tables.load_bufrdc(self.path, *self.key)

    def __str__(self) -> str:
        k = self.key
        part = "local part" if self.local_only else "tables"
        return (
            f"{self.path} ({part} for master table {k.master_table} version {k.master_version}, "
            f"centre {k.centre}, sub-centre {k.subcentre}, local version {k.local_version})"
        )


Layer = Union[StrPath, BufrdcLayer]


def load_layers(layers: tuple[str | BufrdcLayer, ...]) -> _native.Tables:
    """Each layer over the ones before it; table directories next to each other load in one
    call."""
    first, rest = layers[0], list(layers[1:])
    if isinstance(first, BufrdcLayer):
        native = first.load()
    else:
        plain = next((i for i, p in enumerate(rest) if isinstance(p, BufrdcLayer)), len(rest))
        native = _native.Tables.load(first, rest[:plain])
        rest = rest[plain:]
    for is_bufrdc, run in groupby(rest, key=lambda p: isinstance(p, BufrdcLayer)):
        tops = [p.load() for p in run] if is_bufrdc else [_native.Tables.load_local(list(run))]
        for top in tops:
            native = native.overlaid(top)
    return native


@dataclass(frozen=True)
class Root:
    """A definitions tree (<root>/bufr/tables/...) and why it is used."""

    path: Path
    origin: str

    def wmo(self, master_table: int) -> Path:
        return self.path / "bufr" / "tables" / str(master_table) / "wmo"

    def versions(self, master_table: int) -> list[int]:
        """The master versions the tree holds (directories or alias files)."""
        try:
            names = os.listdir(self.wmo(master_table))
        except OSError:
            return []
        return sorted(int(n) for n in names if n.isdigit())

    def master(self, master_table: int, version: int) -> Path | None:
        path = self.wmo(master_table) / str(version)
        return path if path.exists() else None

    def local(self, key: TableKey) -> Path | None:
        name = f"19-{key.local_version}" if key.master_version == 19 else str(key.local_version)
        path = (
            self.path
            / "bufr"
            / "tables"
            / str(key.master_table)
            / "local"
            / name
            / str(key.centre)
            / str(key.subcentre)
        )
        return path if path.is_dir() else None


class TableKey(NamedTuple):
    master_table: int
    master_version: int
    local_version: int
    centre: int
    subcentre: int

    @classmethod
    def of(cls, message: Message) -> TableKey:
        return cls(
            message.master_table_number,
            message.master_tables_version_number,
            message.local_tables_version_number,
            message.originating_centre,
            message.originating_subcentre,
        )


def is_table_dir(path: Path) -> bool:
    return (path / "element.table").is_file() or (path / "sequence.def").is_file()


def is_definitions_root(path: Path) -> bool:
    return (path / "bufr" / "tables").is_dir()


def table_path_kind(path: Path) -> str:
    """What a path given for tables holds: "table_dir", "definitions" or "bufrdc"."""
    if not path.exists():
        raise TableError(f"table path {path} does not exist")
    if is_table_dir(path):
        return "table_dir"
    if is_definitions_root(path):
        return "definitions"
    if _native.Tables.is_bufrdc_dir(os.fspath(path)):
        return "bufrdc"
    raise TableError(
        f"{path} is neither a table directory (element.table, sequence.def), a definitions "
        "tree (bufr/tables/...) nor a BUFRDC table directory (B*.TXT, D*.TXT)"
    )


def system_roots() -> list[Root]:
    """The definitions trees on this machine, in the order they are searched."""
    roots: list[Root] = []
    env = os.environ.get("MERVANE_DEFINITIONS")
    if env:
        roots.append(Root(Path(env), "MERVANE_DEFINITIONS"))
    for part in os.environ.get("ECCODES_DEFINITION_PATH", "").split(os.pathsep):
        if part and Path(part).is_dir():
            roots.append(Root(Path(part), "ECCODES_DEFINITION_PATH"))
    if DEBIAN_ROOT.is_dir():
        roots.append(Root(DEBIAN_ROOT, "ecCodes definitions (libeccodes-data)"))
    return [r for r in roots if is_definitions_root(r.path)]


def embedded_root() -> Root:
    return Root(EMBEDDED_ROOT, "embedded WMO BUFR4 tables")


def portable(path: Layer) -> tuple[bool, str] | BufrdcLayer:
    """(inside the embedded tree, path relative to it or absolute): a process whose package is
    installed elsewhere then finds its own copy of the embedded tables."""
    if isinstance(path, BufrdcLayer):
        return path._replace(path=os.path.abspath(path.path))
    absolute = os.path.abspath(path)
    try:
        return True, str(Path(absolute).resolve().relative_to(EMBEDDED_ROOT))
    except ValueError:
        return False, absolute


def unportable(place: tuple[bool, str] | BufrdcLayer) -> str | BufrdcLayer:
    if isinstance(place, BufrdcLayer):
        return place
    inside, path = place
    return str(EMBEDDED_ROOT / path) if inside else path


_SHARED_TABLES: dict[tuple[str, ...], Tables] = {}
_SHARED_FINDERS: dict[tuple[object, ...], TableFinder] = {}


def shared_tables(places: tuple[tuple[bool, str], ...]) -> Tables:
    """Unpickles Tables: each set of directories is loaded once per process."""
    dirs = tuple(unportable(p) for p in places)
    tables = _SHARED_TABLES.get(dirs)
    if tables is None:
        tables = _SHARED_TABLES.setdefault(dirs, Tables.load(dirs[0], dirs[1:]))
    return tables


def shared_finder(tables: Tables | tuple[bool, str] | None, local: tuple[tuple[bool, str], ...]):
    """Unpickles a TableFinder: one per choice of tables per process, so that the messages of
    every task a process runs share its loaded tables."""
    given = tables._dirs if isinstance(tables, Tables) else tables
    key = (given, local)
    finder = _SHARED_FINDERS.get(key)
    if finder is None:
        path = unportable(tables) if isinstance(tables, tuple) else tables
        made = TableFinder(path, tuple(unportable(p) for p in local))
        finder = _SHARED_FINDERS.setdefault(key, made)
    return finder


class TableFinder:
    """Chooses and loads the tables of each message; each distinct choice is loaded once."""

    def __init__(self, tables: Tables | StrPath | None = None, local: tuple[StrPath, ...] = ()):
        # What a pickle holds: the choice, not the tables loaded so far.
        self.given = (tables, local)
        self.fixed: Tables | None = None
        self.table_dir: Path | None = None
        self.bufrdc_dir: Path | None = None
        self.roots: list[Root] = []
        if isinstance(tables, Tables):
            self.fixed = tables
        elif tables is not None:
            path = Path(tables)
            kind = table_path_kind(path)
            if kind == "table_dir":
                self.table_dir = path
            elif kind == "definitions":
                self.roots = [Root(path, "given by the caller")]
            else:
                self.bufrdc_dir = path
        self.local = tuple((Path(p), table_path_kind(Path(p))) for p in local)
        if tables is None:
            self.roots = system_roots()
        self.roots.append(embedded_root())
        self.cache: dict[tuple[str, tuple[str, ...]], Tables] = {}
        self.by_key: dict[TableKey, Tables] = {}
        self.warned: set[int] = set()

    def choose(self, key: TableKey) -> tuple[Path | BufrdcLayer, tuple[Path | BufrdcLayer, ...]]:
        """The master directory and the local directories over it for `key`."""
        if self.table_dir is not None:
            return self.table_dir, self.local_dirs(key, [])
        if self.bufrdc_dir is not None:
            return BufrdcLayer(str(self.bufrdc_dir), key), self.local_dirs(key, [])
        master = None
        for root in self.roots:
            master = root.master(key.master_table, key.master_version)
            if master is not None:
                break
        if master is None:
            master = self.nearest(key)
        system_local = [root.local(key) for root in self.roots if key.local_version]
        found = [p for p in system_local if p is not None][:1]
        return master, self.local_dirs(key, found)

    def nearest(self, key: TableKey) -> Path:
        """For a version no tree holds: the oldest newer one, else the newest, with a warning."""
        available = [(v, root) for root in self.roots for v in root.versions(key.master_table)]
        if not available:
            raise TableError(f"no tables for master table {key.master_table} were found")
        newer = [(v, r) for v, r in available if v > key.master_version]
        if newer:
            version, root = min(newer, key=lambda item: item[0])
        else:
            version, root = max(available, key=lambda item: item[0])
            if key.master_version not in self.warned:
                self.warned.add(key.master_version)
                warnings.warn(
                    f"master table version {key.master_version} is newer than any available; "
                    f"decoding with version {version} ({root.origin}, {root.path})",
                    stacklevel=4,
                )
        return root.wmo(key.master_table) / str(version)

    def local_dirs(self, key: TableKey, found: list[Path]) -> tuple[Path | BufrdcLayer, ...]:
        dirs: list[Path | BufrdcLayer] = list(found)
        for path, kind in self.local:
            if kind == "table_dir":
                dirs.append(path)
            elif kind == "definitions":
                local = Root(path, "local tables").local(key) if key.local_version else None
                if local is not None:
                    dirs.append(local)
            else:
                dirs.append(BufrdcLayer(str(path), key, local_only=True))
        return tuple(dirs)

    def for_message(self, message: Message) -> Tables:
        if self.fixed is not None:
            return self.fixed
        key = TableKey.of(message)
        tables = self.by_key.get(key)
        if tables is None:
            # Keys that choose the same directories share one load.
            master, local = self.choose(key)
            cache_key = (str(master), tuple(str(p) for p in local))
            tables = self.cache.get(cache_key)
            if tables is None:
                tables = self.cache[cache_key] = Tables.load(master, local)
            self.by_key[key] = tables
        return tables

    def __reduce__(self) -> tuple[object, tuple[object, ...]]:
        tables, local = self.given
        shipped = tables if tables is None or isinstance(tables, Tables) else portable(tables)
        return shared_finder, (shipped, tuple(portable(p) for p in local))


_MISSING = re.compile(r"descriptor (\d{6}) was not found in Table ([BD])")


def missing_descriptor_error(message: Message, tables: Tables, text: str) -> TableError | None:
    """A clear error for a descriptor that the message's tables lack, else None."""
    found = _MISSING.search(text)
    if found is None:
        return None
    code, table = found.groups()
    return TableError(
        f"descriptor {code} is not in Table {table} of the tables used ({tables.source}); "
        f"the message comes from centre {message.originating_centre}, sub-centre "
        f"{message.originating_subcentre}, with local table version "
        f"{message.local_tables_version_number}. Add a directory of that centre's local tables "
        "with mervane.read(..., local_tables=[DIR]) (a table directory or a definitions tree), "
        "or set MERVANE_DEFINITIONS to a definitions tree that holds them"
    )


def describe_sources(tables: Tables | StrPath | None = None) -> list[tuple[str, str, str]]:
    """(origin, path, master versions) of every table source the finder would search."""
    finder = TableFinder(tables)
    rows = []
    if finder.fixed is not None:
        rows.append(("given by the caller", finder.fixed.source, ""))
    if finder.table_dir is not None:
        rows.append(("given by the caller", str(finder.table_dir), "every version"))
    if finder.bufrdc_dir is not None:
        rows.append(("given by the caller", str(finder.bufrdc_dir), "by file name"))
    for root in finder.roots:
        rows.append((root.origin, str(root.path), version_ranges(root.versions(0)) or "none"))
    return rows


def version_ranges(versions: list[int]) -> str:
    """Sorted versions as runs, so that gaps show: [2, 6, 7, 8] -> "2, 6-8"."""
    runs: list[list[int]] = []
    for v in versions:
        if runs and v == runs[-1][1] + 1:
            runs[-1][1] = v
        else:
            runs.append([v, v])
    return ", ".join(str(a) if a == b else f"{a}-{b}" for a, b in runs)
