"""Tables that find themselves: definitions trees on the machine, then the embedded store."""

from __future__ import annotations

import os
import time
import warnings
from pathlib import Path
from typing import Literal, NamedTuple, Protocol, Union

from . import _native


class Message(Protocol):
    """The section 1 fields that choose a message's tables, and the key the core reads of them."""

    @property
    def table_key(self) -> tuple[int, int, int, int, int]: ...

    master_table_number: int
    master_tables_version_number: int
    local_tables_version_number: int
    originating_centre: int
    originating_subcentre: int


StrPath = Union[str, "os.PathLike[str]"]

PACKAGE_DIR = Path(__file__).resolve().parent
# Every master version and the centres' local tables, with one key and name per element.
EMBEDDED_STORE = PACKAGE_DIR / "tables" / "tables.bin"
DEBIAN_ROOT = Path("/usr/share/eccodes/definitions")


class Element(NamedTuple):
    """One Table B entry. In tables chosen for a message, `abbreviation` is the element's stable
    key and `name` its one spelling, whatever source the entry came from. `kind` is what its
    unit makes of its values: "number", "code", "flag" or "text"."""

    code: int
    abbreviation: str
    element_type: str
    name: str
    unit: str
    scale: int
    reference: int
    width: int
    kind: str


TableError = _native.TableError


class Tables:
    """Loaded BUFR tables: Table B, Table D and the code and flag tables.

    `Tables.load(master, local=(...))` reads an ecCodes table directory (element.table,
    sequence.def, codetables/) and lays local table directories over it, in order.
    `source` says where the tables came from; `choice`, for the tables chosen for a message, how
    they were chosen (a `Choice`), else None.
    """

    __slots__ = ("_native", "source", "_dirs", "choice", "_chosen_by", "_remade")

    def __init__(
        self,
        native: _native.Tables,
        source: str,
        dirs: tuple[str, ...] = (),
        choice: Choice | None = None,
    ) -> None:
        self._native = native
        self.source = source
        self.choice = choice
        # (key, sources, overlays) of tables the core chose, which is what their pickle holds.
        self._chosen_by: tuple[TableKey, tuple[Source, ...], tuple[Source, ...], bool] | None = None
        # The master and local directories it was loaded from, which are what a pickle holds.
        self._dirs = dirs
        # (function, arguments) that make them again, for tables made of other tables.
        self._remade: tuple[object, tuple[object, ...]] | None = None

    @classmethod
    def load(cls, master: StrPath, local: tuple[StrPath, ...] = ()) -> Tables:
        """Loads a master table directory with local table directories over it."""
        dirs = (os.fspath(master), *(os.fspath(p) for p in local))
        native = _native.Tables.load(dirs[0], dirs[1:])
        return cls(native, " + ".join(dirs), dirs)

    def __reduce__(self) -> tuple[object, tuple[object, ...]]:
        # By source: the receiving process loads the same tables once and shares them.
        if self._remade is not None:
            return self._remade
        if self._chosen_by is not None:
            key, sources, overlays, named = self._chosen_by
            return rechosen, (key, portable_sources(sources), portable_sources(overlays), named)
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
    # A name too long for the file system is no table directory either, not an error.
    try:
        return (path / "element.table").is_file() or (path / "sequence.def").is_file()
    except (OSError, ValueError):
        return False


def is_definitions_root(path: Path) -> bool:
    try:
        return (path / "bufr" / "tables").is_dir()
    except (OSError, ValueError):
        return False


# A table source as the core classified it: (kind, path, origin).
Source = tuple[int, str, str]


class Choice(NamedTuple):
    """How a message's tables were chosen: `rule` is "given" (tables given for every version),
    "exact" (the message's own master version), "nearest newer" or "newest older"; `asked` and
    `used` are the master versions; `master` and `local` say where each part was read."""

    rule: str
    asked: int
    used: int
    master: str
    local: tuple[str, ...]


def system_places() -> list[tuple[str, str]]:
    """(path, origin) of the definitions trees on this machine, in the order they are searched."""
    places = []
    env, path, _ = _environment()
    if env:
        places.append((env, "MERVANE_DEFINITIONS"))
    for part in (path or "").split(os.pathsep):
        if part:
            places.append((part, "ECCODES_DEFINITION_PATH"))
    places.append((str(DEBIAN_ROOT), "ecCodes definitions (libeccodes-data)"))
    return places


EMBEDDED_ORIGIN = "embedded tables"


def embedded_source() -> Source:
    return table_source(EMBEDDED_STORE, EMBEDDED_ORIGIN)


class EmbeddedTables(NamedTuple):
    """The versions the package's embedded tables hold: the master versions of master table 0,
    and the local table sets as (centre, subcentre, local version)."""

    master_versions: tuple[int, ...]
    local_sets: tuple[tuple[int, int, int], ...]


def embedded_tables() -> EmbeddedTables:
    """The versions of the tables embedded in this installation; TableError if the store is
    damaged."""
    store = str(EMBEDDED_STORE)
    local = {
        (centre, sub, version) for _, version, centre, sub, _ in _native.store_local_sets(store)
    }
    return EmbeddedTables(tuple(_native.store_versions(store)), tuple(sorted(local)))


# The core's answers for the tables of a key from given sources, and when: the core keeps the
# tables once per process; these spare a reader opened per file the crossing and the objects.
# A second later the core is asked again.
_CHOSEN: dict[tuple[object, ...], tuple[float, Tables, str]] = {}
# What each place was found to be, and when: a reader opened per file then does not look at
# every place again. A second later a place is looked at anew.
_CLASSIFIED: dict[tuple[str, str], tuple[float, Source | tuple[type[Exception], tuple]]] = {}
_RECHECK_SECONDS = 1.0


def table_source(path: StrPath, origin: str) -> Source:
    """The table source `path` is, as the core classifies it; TableError if it holds no tables."""
    place = (os.fspath(path), origin)
    now = time.monotonic()
    known = _CLASSIFIED.get(place)
    if known is None or now - known[0] >= _RECHECK_SECONDS:
        try:
            found: Source | tuple[type[Exception], tuple] = _native.table_source(*place)
        except (TableError, OSError) as error:
            # Not the error itself: its traceback would keep the callers' frames alive.
            found = (type(error), error.args)
        if len(_CLASSIFIED) > 256:
            _CLASSIFIED.clear()
        _CLASSIFIED[place] = known = (now, found)
    if isinstance(known[1][0], type):
        kind, args = known[1]
        raise kind(*args)
    return known[1]


class TablePlaceWarning(UserWarning):
    """A place named by MERVANE_DEFINITIONS or ECCODES_DEFINITION_PATH that holds no tables."""


# The (variable, value) pairs warned about: each once per process.
_WARNED_PLACES: set[tuple[str, str]] = set()
_NAMED_BY_ENVIRONMENT = ("MERVANE_DEFINITIONS", "ECCODES_DEFINITION_PATH")


def _environment() -> tuple[str | None, str | None, str]:
    """What the places system_sources searches depend on."""
    # Read at C's cost (os.environ writes through to it): readers ask on every open.
    return (
        _native.getenv("MERVANE_DEFINITIONS"),
        _native.getenv("ECCODES_DEFINITION_PATH"),
        os.fspath(DEBIAN_ROOT),
    )


def system_sources() -> list[Source]:
    """The usable table sources of this machine, the embedded store last; a place that holds no
    tables is passed over, with a warning when the environment named it."""
    sources = []
    for path, origin in system_places():
        try:
            sources.append(table_source(path, origin))
        except (TableError, OSError, ValueError) as error:
            if origin in _NAMED_BY_ENVIRONMENT and (origin, path) not in _WARNED_PLACES:
                _WARNED_PLACES.add((origin, path))
                warnings.warn(
                    f"{origin}: {error}; it is not searched",
                    TablePlaceWarning,
                    stacklevel=2,
                )
    sources.append(embedded_source())
    return sources


def portable(path: StrPath) -> tuple[bool, str]:
    """(inside the package, path relative to it or absolute): a process whose package is
    installed elsewhere then finds its own copy of the embedded tables."""
    absolute = os.path.abspath(path)
    try:
        return True, str(Path(absolute).resolve().relative_to(PACKAGE_DIR))
    except ValueError:
        return False, absolute


def unportable(place: tuple[bool, str]) -> str:
    inside, path = place
    return str(PACKAGE_DIR / path) if inside else path


def portable_sources(sources: tuple[Source, ...]) -> tuple[tuple[int, tuple[bool, str], str], ...]:
    return tuple((kind, portable(path), origin) for kind, path, origin in sources)


def rechosen(
    key: TableKey,
    sources: tuple[tuple[int, tuple[bool, str], str], ...],
    overlays: tuple[tuple[int, tuple[bool, str], str], ...],
    named: bool = True,
) -> Tables:
    """Unpickles chosen tables: chosen anew, and so loaded once per process."""
    finder = TableFinder.__new__(TableFinder)
    finder.sources = [(kind, unportable(place), origin) for kind, place, origin in sources]
    finder.overlays = [(kind, unportable(place), origin) for kind, place, origin in overlays]
    finder.warned = set()
    with warnings.catch_warnings():
        # The process that pickled them has warned already.
        warnings.simplefilter("ignore")
        return finder.choose(TableKey(*key), named)


_SHARED_TABLES: dict[tuple[str, ...], Tables] = {}


def shared_tables(places: tuple[tuple[bool, str], ...]) -> Tables:
    """Unpickles Tables: each set of directories is loaded once per process."""
    dirs = tuple(unportable(p) for p in places)
    tables = _SHARED_TABLES.get(dirs)
    if tables is None:
        tables = _SHARED_TABLES.setdefault(dirs, Tables.load(dirs[0], dirs[1:]))
    return tables


def shared_finder(
    tables: Tables | tuple[bool, str] | None,
    local: tuple[tuple[bool, str], ...],
    versions: Literal["fit", "declared"] = "fit",
):
    """Unpickles a TableFinder; the tables it loads come from the process-wide cache."""
    path = unportable(tables) if isinstance(tables, tuple) else tables
    return TableFinder(path, tuple(unportable(p) for p in local), versions)


# What finders made for the same places share, and when it was found: their sources and the
# tables chosen so far for each key. A reader opened per file then finds its sources and its
# tables at one lookup; a second later they are found anew.
_FOUND: dict[tuple[object, ...], tuple[float, list[Source], list[Source], dict]] = {}


class TableFinder:
    """Where a reader's tables come from; the core chooses and loads each message's tables from
    these sources, once per process for each distinct choice."""

    # The master versions the sources hold, once asked for; the versions warned about.
    _held: list[int] | None = None
    warned: frozenset[int] | set[int] = frozenset()

    def __init__(
        self,
        tables: Tables | StrPath | None = None,
        local: tuple[StrPath, ...] = (),
        versions: Literal["fit", "declared"] = "fit",
    ):
        if versions not in ("fit", "declared"):
            raise ValueError(f'versions must be "fit" or "declared", not {versions!r}')
        # What a pickle holds: where the tables are, not the tables loaded so far.
        self.given = (tables, local, versions)
        # Whether a message that its declared master version does not read exactly is tried
        # with newer ones.
        self.fit_versions = versions == "fit"
        self.fixed: Tables | None = None
        places_of_local = tuple([os.fspath(p) for p in local]) if local else ()
        # What is asked, as the key of what was found: with no tables given, the environment
        # and Debian's place too, so that a change to any of them is seen at once. The package's
        # own store never moves.
        places: tuple[object, ...]
        if tables is None:
            places = (
                None,
                places_of_local,
                _native.getenv("MERVANE_DEFINITIONS"),
                _native.getenv("ECCODES_DEFINITION_PATH"),
                DEBIAN_ROOT,
            )
        elif isinstance(tables, Tables):
            self.fixed = tables
            places = (None, places_of_local, False)
        else:
            places = (os.fspath(tables), places_of_local)
        now = time.monotonic()
        found = _FOUND.get(places)
        if found is None or now - found[0] >= _RECHECK_SECONDS:
            sources: list[Source] = []
            if isinstance(tables, Tables):
                pass
            elif tables is not None:
                sources.append(table_source(tables, "given by the caller"))
                sources.append(embedded_source())
            else:
                # The embedded tables come last.
                sources.extend(system_sources())
            overlays = [table_source(p, "local tables") for p in local]
            if len(_FOUND) > 256:
                _FOUND.clear()
            _FOUND[places] = found = (now, sources, overlays, {})
        _, self.sources, self.overlays, self.by_key = found

    def choose(self, key: tuple[int, int, int, int, int], named: bool = True) -> Tables:
        """The tables for `key`, with the record of how they were chosen; unless `named` is
        false, each element with its stable key and one name rather than as its files have it."""
        tables, note = self._chosen(key, named)
        return self._warned(tables, note, key)

    def _chosen(self, key: tuple[int, int, int, int, int], named: bool) -> tuple[Tables, str]:
        plain = (key[0], key[1], key[2], key[3], key[4])
        asked_for = (plain, tuple(self.sources), tuple(self.overlays), named)
        now = time.monotonic()
        known = _CHOSEN.get(asked_for)
        if known is None or now - known[0] >= _RECHECK_SECONDS:
            native, rule, asked, used, master, local, source, note = _native.choose(
                plain, asked_for[1], asked_for[2], named
            )
            tables = Tables(native, source, choice=Choice(rule, asked, used, master, tuple(local)))
            tables._chosen_by = (TableKey(*key), *asked_for[1:])
            if len(_CHOSEN) > 256:
                _CHOSEN.clear()
            _CHOSEN[asked_for] = known = (now, tables, note)
        return known[1], known[2]

    def _warned(self, tables: Tables, note: str, key: tuple[int, ...]) -> Tables:
        if note and key[1] not in self.warned:
            self.warned = self.warned | {key[1]}
            warnings.warn(note, stacklevel=5)
        return tables

    def versions(self) -> list[int]:
        """The master versions of master table 0 the sources hold."""
        return sorted({v for source in self.sources for v in _native.table_versions(source) or ()})

    def newer_versions(self, declared: int) -> list[int]:
        """The master versions after `declared` the sources hold, oldest first."""
        if self._held is None:
            self._held = self.versions()
        return [v for v in self._held if v > declared]

    def for_message(self, message: Message) -> Tables:
        if self.fixed is not None:
            return self.fixed
        key = message.table_key
        chosen = self.by_key.get(key)
        if chosen is None:
            chosen = self.by_key[key] = self._chosen(key, True)
        tables, note = chosen
        return self._warned(tables, note, key) if note else tables

    def __reduce__(self) -> tuple[object, tuple[object, ...]]:
        tables, local, versions = self.given
        shipped = tables if tables is None or isinstance(tables, Tables) else portable(tables)
        return shared_finder, (shipped, tuple(portable(p) for p in local), versions)


#: How a Python caller adds local tables, as the advice for a missing descriptor words it.
PYTHON_ADVICE = "with mervane.read(..., local_tables=[DIR])"

_MISSING_KINDS = {"element_not_found": "B", "sequence_not_found": "D"}


class MissingDescriptor(NamedTuple):
    """A descriptor the tables a message decoded with lack, and where the message comes from."""

    code: int
    table: str
    source: str
    centre: int
    subcentre: int
    local_version: int

    def text(self, advice: str = PYTHON_ADVICE) -> str:
        """The error's text, advising how to add local tables `advice` ("with ...")."""
        return (
            f"descriptor {self.code:06d} is not in Table {self.table} of the tables used "
            f"({self.source}); the message comes from centre {self.centre}, sub-centre "
            f"{self.subcentre}, with local table version {self.local_version}. Add a directory "
            f"of that centre's local tables {advice} (a table directory, a definitions tree or "
            "a directory of B and D table files), or set MERVANE_DEFINITIONS to a definitions "
            "tree that holds them"
        )


def missing_descriptor(
    message: Message, tables: Tables, error: Exception
) -> MissingDescriptor | None:
    """What a decode failed on when the tables lack a descriptor, else None."""
    table = _MISSING_KINDS.get(getattr(error, "kind", ""))
    code = getattr(error, "descriptor", None)
    if table is None or code is None:
        return None
    return MissingDescriptor(
        code,
        table,
        tables.source,
        message.originating_centre,
        message.originating_subcentre,
        message.local_tables_version_number,
    )


def describe_sources(tables: Tables | StrPath | None = None) -> list[tuple[str, str, str]]:
    """(origin, path, master versions) of every table source the finder would search."""
    finder = TableFinder(tables)
    rows = []
    if finder.fixed is not None:
        rows.append(("given by the caller", finder.fixed.source, ""))
    for source in finder.sources:
        _, path, origin = source
        versions = _native.table_versions(source)
        shown = "every version" if versions is None else version_ranges(versions) or "none"
        rows.append((origin, path, shown))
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
