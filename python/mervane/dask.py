"""Decoding many files on Dask: a DataFrame of chosen columns with one row per subset, or a bag
of messages. Needs Dask: pip install "mervane[dask]".

import mervane.dask
frame = mervane.dask.read_dataframe("archive/**/*.bufr", ["latitude", 12101])
print(frame.groupby("originating_centre")["airTemperature"].mean().compute())

Columns are chosen by descriptor code (12101, "012101"), element key (airTemperature) or
element name in any case, each resolved through the reference tables: the tables the package
finds for the newest master version (at least the embedded ones), or those given with
`tables=`. A column is labelled as `Message.to_pandas()` labels it, by the element's key ("#2",
"#3" ... for later occurrences in a subset), or by its name with `names=True`; a name chosen
holds the values of every element bearing it. Keys and names do not depend on the table version
a message decodes with. Numbers and code and flag figures are float64
(NaN where missing or absent from a message), texts object (None where absent); Dask's
"dataframe.convert-string" setting, on by default, turns texts into pyarrow strings in the meta
and the partitions alike.
"""

from __future__ import annotations

import contextlib
import difflib
import glob
import os
from collections.abc import Iterator, Sequence
from typing import Any, Literal, NamedTuple, Union, overload

import numpy as np

try:
    import dask
    import dask.bag as db
    import dask.dataframe as dd
    import pandas as pd
except ImportError as error:  # pragma: no cover - depends on the environment
    # Dask's DataFrames need pandas and pyarrow besides Dask: name the one that is missing.
    missing = {"dask": "Dask", None: "Dask"}.get(error.name, error.name)
    raise ImportError(f'mervane.dask needs {missing}: pip install "mervane[dask]"') from error

from ._computed import COMPUTED, of_arrays
from ._filters import Filter, Where
from ._keys import _elements, _key_of, _split, reference_tables
from ._reader import DecodeError, Message, ReadError, Skipped, read
from ._tables import StrPath, TableError, TableFinder, Tables

Paths = Union[StrPath, Sequence[StrPath]]
Key = Union[int, str]

#: Files larger than this are split into blocks of whole messages of about this size. A block's
#: rows may take more memory than its bytes (66 MB of the corpus's messages give 137 MB of rows
#: with 18 chosen columns), and building them about five times that at the peak.
BLOCKSIZE = 64 << 20

#: The message-level columns every row starts with, and their dtypes.
MESSAGE_COLUMNS = {
    "file": "object",
    "message": "int64",
    "subset": "int64",
    # Named as Message names them: element keys such as "centre" (001033) stay free.
    "originating_centre": "int64",
    "data_category": "int64",
    "datetime": "datetime64[ns]",
}

#: One row per message that failed: damaged framing, or a data section that does not decode.
FAILURE_COLUMNS = {"file": "object", "message": "int64", "offset": "int64", "error": "object"}

#: The message index of a failure of a whole file (gone, unreadable, cut short, no message).
FILE_FAILED = -1

_ASSOCIATED_FIELD = 999999

# How a Dask caller adds local tables, in the advice for a descriptor missing from them.
_DASK_ADVICE = "with mervane.dask.read_dataframe(..., local_tables=[DIR])"


class Column(NamedTuple):
    """A selected column: its name, the descriptors that carry that name in the reference
    tables, which occurrence in a subset (1 = first), and whether it holds text."""

    name: str
    codes: tuple[int, ...]
    occurrence: int
    text: bool
    # A computed key (wmo_station_id ...), made from several elements.
    computed: bool = False


class Part(NamedTuple):
    """A file, or a block of a large one: bytes [start, stop) whose first message has index
    `first` in the file. `opener` is the local path or an fsspec OpenFile."""

    file: str
    opener: Any
    start: int = 0
    stop: int | None = None
    first: int = 0
    # What the table messages before the block define for it (Reader.carried_state).
    carried: Any = None


# Choosing columns


def resolve_columns(
    keys: Sequence[Key], tables: Tables, names: bool = False, computed: bool = False
) -> list[Column]:
    """Columns for descriptor codes (12101, "012101"), element keys (airTemperature) and
    names in any case ("#2" after any of them for a second occurrence), labelled as
    to_pandas() labels them under `tables`: by key, or by name if `names`; computed keys
    (wmo_station_id, wigos_id, observation_time), and with `computed` all of them first."""
    if isinstance(keys, (str, int)):
        keys = [keys]
    elements = _elements(tables)
    columns: list[Column] = []
    if computed:
        columns += [Column(k, (), 1, t == "object", True) for k, t in COMPUTED.items()]
    for key in keys:
        if isinstance(key, str) and key in COMPUTED and key not in elements:
            if any(c.name == key for c in columns):
                raise ValueError(f"column {key!r} gives the name {key!r} twice")
            columns.append(Column(key, (), 1, COMPUTED[key] == "object", True))
            continue
        wanted, occurrence = _split(key)
        found = _key_of(wanted, elements)
        if found is None:
            spellings = [*COMPUTED, *elements, *(e.name for e in elements.values())]
            close = difflib.get_close_matches(str(wanted), spellings, n=3, cutoff=0.7)
            hint = f"; close keys and names: {'; '.join(close)}" if close else ""
            raise TableError(
                f"column {key!r} is neither an element key, an element name nor a descriptor "
                f"of the reference tables ({tables.source}){hint}; local elements need "
                "local_tables=[DIR]"
            )
        element = elements[found]
        if isinstance(wanted, str) and wanted != found:
            # A name: every element bearing it.
            folded = wanted.casefold()
            codes = [c for e in elements.values() if e.name.casefold() == folded for c in e.codes]
        else:
            codes = element.codes
        label = element.name if names else found
        if occurrence > 1:
            label = f"{label}#{occurrence}"
        if label in MESSAGE_COLUMNS or any(c.name == label for c in columns):
            raise ValueError(f"column {key!r} gives the name {label!r} twice")
        columns.append(Column(label, tuple(sorted(set(codes))), occurrence, element.text))
    return columns


def _meta(columns: list[Column]) -> pd.DataFrame:
    dtypes = dict(MESSAGE_COLUMNS)
    dtypes.update(
        {
            c.name: COMPUTED[c.name] if c.computed else "object" if c.text else "float64"
            for c in columns
        }
    )
    return _empty(dtypes)


def _empty(dtypes: dict[str, str]) -> pd.DataFrame:
    return _frame({name: np.empty(0, dtype=dtype) for name, dtype in dtypes.items()})


def _frame(columns: dict[str, np.ndarray]) -> pd.DataFrame:
    # Series of the arrays' own dtype: pandas 3 would make texts of an object array "str".
    return pd.DataFrame({k: pd.Series(v, dtype=v.dtype, copy=False) for k, v in columns.items()})


# Finding files and their messages


def _files(paths: Paths) -> list[tuple[str, Any]]:
    """(name, opener) of every file the paths and glob patterns give, in order."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    found: list[tuple[str, Any]] = []
    for path in (os.fspath(p) for p in paths):
        if "://" in path:
            import fsspec

            opened = fsspec.open_files(path, mode="rb")
            found += [(f.full_name, f) for f in opened]
        elif glob.has_magic(path):
            found += [(p, p) for p in sorted(glob.glob(path, recursive=True)) if os.path.isfile(p)]
        elif os.path.isfile(path):
            found.append((path, path))
        else:
            raise FileNotFoundError(f"no such file: {path}")
    if not found:
        raise FileNotFoundError(f"no files match {paths}")
    return found


def _size(opener: Any) -> int:
    return os.path.getsize(opener) if isinstance(opener, str) else opener.fs.size(opener.path)


def _open(opener: Any):
    # Not the OpenFile's own context: one OpenFile may be opened by several threads at once.
    return open(opener, "rb") if isinstance(opener, str) else opener.fs.open(opener.path, "rb")


def _parts(paths: Paths, blocksize: int | None) -> list[Part]:
    """A part per file; a file larger than `blocksize` is scanned (not decoded) now and split
    where a message starts, so that each block knows the index of its first message."""
    parts = []
    for name, opener in _files(paths):
        if blocksize is None or _size(opener) <= blocksize:
            parts.append(Part(name, opener))
            continue
        starts: list[tuple[int, int, Any]] = [(0, 0, None)]
        with contextlib.ExitStack() as stack:
            source = opener if isinstance(opener, str) else stack.enter_context(_open(opener))
            reader = stack.enter_context(read(source, errors="skip"))
            # A block after a file's table messages decodes with what they define.
            before = reader.carried_state
            for message in reader:
                if message.offset - starts[-1][0] >= blocksize:
                    starts.append((message.offset, message.index, before))
                before = reader.carried_state
        ends = [s for s, _, _ in starts[1:]] + [None]
        parts += [Part(name, opener, s, e, i, c) for (s, i, c), e in zip(starts, ends)]
    return parts


def _messages(
    part: Part,
    finder: TableFinder,
    max_values: int | None,
    skipped: list[Skipped],
    where: Filter | None = None,
    passed_over: list[int] | None = None,
) -> Iterator[Message]:
    """The messages of a part in order; damaged frames go to `skipped`, and the number of
    messages `where` passed over to `passed_over`."""
    with contextlib.ExitStack() as stack:
        source = part.opener
        if part.start or not isinstance(source, str):  # a whole local file: the reader opens it
            source = stack.enter_context(_open(part.opener))
            source.seek(part.start)
        # Every task a worker runs shares the tables its process has loaded: the core keeps
        # them once per process, whichever reader asks.
        tables, local, versions = finder.given
        reader = stack.enter_context(
            read(
                source,
                tables=tables,
                local_tables=local,
                versions=versions,
                errors="skip",
                max_values=max_values,
                where=where,
            )
        )
        if part.carried is not None:
            reader.carried_state = part.carried
        end = None if part.stop is None else part.stop - part.start
        for message in reader:
            if end is not None and message.offset >= end:
                break
            message.index += part.first
            message.offset += part.start
            yield message
        if passed_over is not None:
            passed_over.append(reader.passed_over)
        for s in reader.skipped:
            if end is None or s.offset < end:
                skipped.append(
                    Skipped(s.index + part.first, s.offset + part.start, s.reason, s.frames)
                )
        if reader.skipped.dropped:
            skipped.append(
                Skipped(
                    FILE_FAILED,
                    part.start,
                    f"{reader.skipped.dropped} more damaged frames after the "
                    f"{len(reader.skipped)} listed",
                )
            )


# The tasks


def _decode_part(
    part: Part,
    columns: list[Column],
    finder: TableFinder,
    max_values: int | None,
    where: Filter | None = None,
) -> tuple[pd.DataFrame, pd.DataFrame]:
    """(rows, failures) of one part, both exactly of the declared dtypes."""
    skipped: list[Skipped] = []
    failed: list[tuple[int, int, str]] = []
    passed_over: list[int] = []
    pieces: list[list[np.ndarray]] = []
    found = 0
    try:
        for message in _messages(part, finder, max_values, skipped, where, passed_over):
            found += 1
            try:
                arrays = message.arrays()
            except DecodeError as error:
                failed.append((message.index, message.offset, error.advised(_DASK_ADVICE)))
                continue
            pieces.append(_rows_of(part, message, arrays, columns))
    except OSError as error:
        # Gone or unreadable by the time the task ran: a failure of this file, not of the compute.
        failed.append((FILE_FAILED, part.start, error.strerror or str(error)))
    except ReadError as error:
        failed.append((FILE_FAILED, error.offset + part.start, error.reason))
    else:
        nothing = found == 0 and not skipped and not sum(passed_over)
        if nothing and part.start == 0 and part.stop is None:
            failed.append((FILE_FAILED, 0, "no BUFR message found"))
    names = list(MESSAGE_COLUMNS) + [c.name for c in columns]
    if pieces:
        rows = _frame({k: np.concatenate(v) for k, v in zip(names, zip(*pieces))})
    else:
        rows = _meta(columns)
    failed += [(s.index, s.offset, s.reason) for s in skipped]
    failures = _empty(FAILURE_COLUMNS)
    if failed:
        failed.sort()
        failures = _frame(
            {
                "file": np.full(len(failed), part.file, dtype=object),
                "message": np.array([f[0] for f in failed], dtype=np.int64),
                "offset": np.array([f[1] for f in failed], dtype=np.int64),
                "error": np.array([f[2] for f in failed], dtype=object),
            }
        )
    return rows, failures


def _rows_of(part: Part, message: Message, arrays: Any, columns: list[Column]) -> list[np.ndarray]:
    """The columns of one decoded message's rows."""
    n = arrays.subsets
    when = message.datetime
    head = [
        np.full(n, part.file, dtype=object),
        np.full(n, message.index, dtype=np.int64),
        np.arange(n, dtype=np.int64),
        np.full(n, message.originating_centre, dtype=np.int64),
        np.full(n, message.data_category, dtype=np.int64),
        np.full(n, np.datetime64("NaT") if when is None else np.datetime64(when), "M8[ns]"),
    ]
    made = of_arrays(arrays, when, [c.name for c in columns if c.computed])
    picked = iter(_select(arrays, [c for c in columns if not c.computed]))
    rows = head + [made[c.name] if c.computed else next(picked) for c in columns]
    # The subsets a where= filter kept.
    return rows if message.selected is None else [r[message.selected] for r in rows]


def _select(arrays: Any, columns: list[Column]) -> list[np.ndarray]:
    """The chosen columns of one message: one entry per subset, missing where it lacks one.
    Each is a copy: a view would keep the whole message's arrays alive in the partition."""
    n = arrays.subsets
    grid = arrays.grid()
    out = []
    if grid is not None:
        for column in columns:
            at = _places(grid.descriptors, column.codes)
            c = int(at[column.occurrence - 1]) if len(at) >= column.occurrence else None
            if column.text:
                found = [None if c is None else grid.texts.get((k, c)) for k in range(n)]
                out.append(np.array(found, dtype=object))
            else:
                out.append(np.full(n, np.nan) if c is None else grid.values[:, c].copy())
        return out
    # Subsets of differing structure: the k-th value of the column's descriptors in each.
    descriptor, subset, value = arrays.descriptor, arrays.subset, arrays.value
    # One pass over every value for all the columns, then each column among the few kept.
    kept = _places(descriptor, [code for column in columns for code in column.codes])
    kept_descriptors = descriptor[kept]
    texts = arrays.text if any(c.text for c in columns) else {}
    for column in columns:
        at = kept[_places(kept_descriptors, column.codes)]
        owner = subset[at]
        rank = np.arange(len(at)) - np.searchsorted(owner, owner, side="left")
        keep = rank == column.occurrence - 1
        at, owner = at[keep], owner[keep]
        if column.text:
            chosen = np.full(n, None, dtype=object)
            for i, k in zip(at.tolist(), owner.tolist()):
                chosen[k] = texts.get(i)
            out.append(chosen)
        else:
            numbers = np.full(n, np.nan)
            numbers[owner] = value[at]
            out.append(numbers)
    return out


def _places(descriptors: np.ndarray, codes: Sequence[int]) -> np.ndarray:
    """Where `descriptors` holds one of `codes`. A column has a few codes at most, and comparing
    with each is several times faster than np.isin's set machinery on a message's columns."""
    if len(codes) > 8:
        return np.flatnonzero(np.isin(descriptors, codes))
    found = descriptors == codes[0]
    for code in codes[1:]:
        found |= descriptors == code
    return np.flatnonzero(found)


def _rows_of_part(
    part: Part,
    chosen: list[Column],
    finder: TableFinder,
    max_values: int | None,
    where: Filter | None = None,
) -> pd.DataFrame:
    return _decode_part(part, chosen, finder, max_values, where)[0]


def _message_list(part: Part, finder: TableFinder, max_values: int | None) -> list[Message]:
    return list(_messages(part, finder, max_values, []))


# The collections


@overload
def read_dataframe(
    paths: Paths,
    columns: Sequence[Key],
    *,
    tables: Tables | StrPath | None = ...,
    local_tables: Sequence[StrPath] = ...,
    blocksize: int | None = ...,
    max_values: int | None = ...,
    failures: Literal[False] = ...,
    names: bool = ...,
    where: Where | None = ...,
    computed: bool = ...,
) -> dd.DataFrame: ...
@overload
def read_dataframe(
    paths: Paths,
    columns: Sequence[Key],
    *,
    tables: Tables | StrPath | None = ...,
    local_tables: Sequence[StrPath] = ...,
    blocksize: int | None = ...,
    max_values: int | None = ...,
    failures: Literal[True],
    names: bool = ...,
    where: Where | None = ...,
    computed: bool = ...,
) -> tuple[dd.DataFrame, dd.DataFrame]: ...
def read_dataframe(
    paths,
    columns,
    *,
    tables=None,
    local_tables=(),
    blocksize=BLOCKSIZE,
    max_values=None,
    failures=False,
    names=False,
    where=None,
    computed=False,
):
    """A lazy Dask DataFrame of the messages of `paths` (paths and glob patterns; URLs through
    fsspec): one row per subset, one partition per file or per `blocksize` bytes of messages of
    a larger file, with the columns of MESSAGE_COLUMNS then the chosen `columns` (descriptor
    codes, element keys or names, see the module's text), labelled by key, or by name if
    `names`. Nothing is decoded until it is computed.

    Messages that fail are left out; with `failures=True` the result is (rows, failures), a
    second frame of FAILURE_COLUMNS (file, message index, byte offset, error) built from the
    same tasks: dask.compute(rows, failures) decodes each part once. A file that is gone or
    unreadable when its task runs, is cut short while read, or holds no message is one failure
    row with message index FILE_FAILED.

    tables, local_tables, max_values, where: as for mervane.read(); the tables are chosen for
    each message on the worker that decodes it, and where= keeps the rows of the subsets it
    matches (header conditions pass over messages before decoding them).
    computed: the columns of the computed keys (wmo_station_id, wigos_id, observation_time,
    latitude, longitude) first, as Message.to_pandas(computed=True) gives them.
    """
    finder = TableFinder(tables, tuple(local_tables))
    chosen = resolve_columns(columns, reference_tables(finder), names, computed)
    chosen_where = None if where is None else Filter(where, finder)
    parts = _parts(paths, blocksize)
    meta = _meta(chosen)
    if not failures:
        # Partitions Dask can fuse with what follows, so a worker passes on only the result.
        return dd.from_map(
            _rows_of_part,
            parts,
            meta=meta,
            label="mervane-decode",
            enforce_metadata=False,
            chosen=chosen,
            finder=finder,
            max_values=max_values,
            where=chosen_where,
        )
    decode = dask.delayed(_decode_part, nout=2)
    tasks = [decode(part, chosen, finder, max_values, chosen_where) for part in parts]
    rows = dd.from_delayed([t[0] for t in tasks], meta=meta, verify_meta=False)
    bad = dd.from_delayed([t[1] for t in tasks], meta=_empty(FAILURE_COLUMNS), verify_meta=False)
    return rows, bad


def read_bag(
    paths: Paths,
    *,
    tables: Tables | StrPath | None = None,
    local_tables: Sequence[StrPath] = (),
    blocksize: int | None = BLOCKSIZE,
    max_values: int | None = None,
) -> db.Bag:
    """A lazy Dask bag of the messages of `paths` (as for read_dataframe), a partition per file
    or block. Each is a mervane.Message, decoded where it is used (`subsets`, `arrays()`,
    `to_pandas()`); a message crosses processes as its bytes and its choice of tables. Damaged
    frames are left out (read_dataframe(..., failures=True) lists them)."""
    finder = TableFinder(tables, tuple(local_tables))
    listed = dask.delayed(_message_list)
    return db.from_delayed([listed(p, finder, max_values) for p in _parts(paths, blocksize)])
