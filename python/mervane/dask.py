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

On Dask's local process pool, compute `frame.optimize()` rather than `frame`: Dask hands that
scheduler the graph unfused, and each partition would travel to the parent and back between
its decode, its string conversion and what follows.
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

from . import _native
from ._batch import BATCH_BYTES, BATCH_MESSAGES
from ._computed import COMPUTED, of_arrays
from ._filters import Filter, Where
from ._keys import _elements, _key_of, _split, reference_tables
from ._reader import PADDING_BITS, DecodeError, Message, ReadError, Skipped, read
from ._tables import StrPath, TableError, TableFinder, Tables

Paths = Union[StrPath, Sequence[StrPath]]
Key = Union[int, str]

#: Files larger than this are split into blocks of whole messages of about this size. A block's
#: rows may take more memory than its bytes (66 MB of the corpus's messages give 137 MB of rows
#: with 18 chosen columns), and building them about five times that at the peak.
BLOCKSIZE = 64 << 20

#: Small files are gathered so that a set gives at least this many partitions, where its
#: files allow: two workers of a two-core machine then take two each.
PARTITIONS = 4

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


def _files(paths: Paths, storage_options: dict[str, Any] | None) -> list[tuple[str, Any]]:
    """(name, opener) of every file the paths and glob patterns give, in order."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    found: list[tuple[str, Any]] = []
    for path in (os.fspath(p) for p in paths):
        if "://" in path:
            import fsspec

            opened = fsspec.open_files(path, mode="rb", **(storage_options or {}))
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


def _sizes(files: list[tuple[str, Any]]) -> list[int]:
    """The size of each file; the objects of a remote store are asked for all at once (an
    asynchronous store such as s3fs asks concurrently), not one round trip after another."""
    sizes: dict[int, int] = {}
    remote: dict[int, list[int]] = {}
    for i, (_, opener) in enumerate(files):
        if isinstance(opener, str):
            sizes[i] = os.path.getsize(opener)
        else:
            remote.setdefault(id(opener.fs), []).append(i)
    for places in remote.values():
        fs = files[places[0]][1].fs
        for i, size in zip(places, fs.sizes([files[i][1].path for i in places])):
            sizes[i] = size
    return [sizes[i] for i in range(len(files))]


def _fetched(parts: Sequence[Part]) -> dict[int, Any]:
    """{place in `parts`: bytes, or the error fetching them} of the whole remote files of a
    partition that gathers several: fetched at once (concurrently where the store can), not
    opened one after another. Gathered files add up to a block at most."""
    remote: dict[int, list[int]] = {}
    for i, part in enumerate(parts):
        if not isinstance(part.opener, str) and part.start == 0 and part.stop is None:
            remote.setdefault(id(part.opener.fs), []).append(i)
    found: dict[int, Any] = {}
    for places in remote.values():
        if len(places) < 2:
            continue
        fs = parts[places[0]].opener.fs
        paths = [parts[i].opener.path for i in places]
        got = fs.cat(paths, on_error="return")
        for i, path in zip(places, paths):
            found[i] = got.get(path, FileNotFoundError(f"no such object: {path}"))
    return found


def _open(opener: Any):
    # Not the OpenFile's own context: one OpenFile may be opened by several threads at once.
    return open(opener, "rb") if isinstance(opener, str) else opener.fs.open(opener.path, "rb")


def _parts(
    paths: Paths, blocksize: int | None, storage_options: dict[str, Any] | None = None
) -> list[list[Part]]:
    """The partitions' parts: a part per file; a file larger than `blocksize` is scanned (not
    decoded) now and split where a message starts, so that each block knows the index of its
    first message. Neighbouring small parts share a partition (see _gather)."""
    parts: list[Part] = []
    sizes: list[int] = []
    files = _files(paths, storage_options)
    for (name, opener), size in zip(files, _sizes(files)):
        if blocksize is None or size <= blocksize:
            parts.append(Part(name, opener))
            sizes.append(size)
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
        sizes += [(size if e is None else e) - s for (s, _, _), e in zip(starts, ends)]
    return _gather(parts, sizes, blocksize)


def _gather(parts: list[Part], sizes: list[int], blocksize: int | None) -> list[list[Part]]:
    """Neighbouring small parts in one partition, up to a size that still leaves PARTITIONS
    partitions where the parts allow: a partition has a fixed cost, in its frame and in Dask,
    that a small file would otherwise pay alone."""
    if blocksize is None:
        return [[part] for part in parts]
    target = min(blocksize, -(-sum(sizes) // PARTITIONS))
    out: list[list[Part]] = []
    held = 0
    for part, size in zip(parts, sizes):
        if out and held + size <= target:
            out[-1].append(part)
            held += size
        else:
            out.append([part])
            held = size
    return out


def _messages(
    part: Part,
    finder: TableFinder,
    max_values: int | None,
    skipped: list[Skipped],
    data: bytes | None = None,
    where: Filter | None = None,
    passed_over: list[int] | None = None,
) -> Iterator[Message]:
    """The messages of a part in order (of `data`, the part's bytes, where already fetched);
    damaged frames go to `skipped`, and the number of messages `where` passed over to
    `passed_over`."""
    with contextlib.ExitStack() as stack:
        source: Any = part.opener if data is None else data
        if data is None and (part.start or not isinstance(source, str)):
            # A whole local file is opened by the reader.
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
        reader._advice = _DASK_ADVICE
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


# The section 1 fields of the typical date and time, in datetime's order.
_DATE_FIELDS = ("year", "month", "day", "hour", "minute", "second")

# The seconds from 1970 whose nanoseconds an int64 holds: a datetime64[ns] outside them wraps.
_NS_SECONDS = (2**63 - 1) // 10**9


def _datetimes(fields: Sequence[np.ndarray] | np.ndarray) -> np.ndarray:
    """The datetime64[ns] of each message's (year, month, day, hour, minute, second): NaT where
    those are not a valid date (where Message.datetime is None), or one datetime64[ns] cannot
    hold."""
    year, month, day, hour, minute, second = (np.asarray(f, dtype=np.int64) for f in fields)
    valid = (year >= 1) & (year <= 9999) & (month >= 1) & (month <= 12) & (day >= 1)
    valid &= (hour <= 23) & (minute <= 59) & (second <= 59)
    months = np.where(valid, (year - 1970) * 12 + month - 1, 0).astype("M8[M]")
    first = months.astype("M8[D]")
    valid &= day <= ((months + 1).astype("M8[D]") - first).astype(np.int64)
    seconds = (first.astype(np.int64) + day - 1) * 86400 + hour * 3600 + minute * 60 + second
    valid &= np.abs(seconds) <= _NS_SECONDS
    nanoseconds = np.where(valid, seconds, 0) * 10**9
    return np.where(valid, nanoseconds, np.iinfo(np.int64).min).view("M8[ns]")


class _Rows:
    """A partition's rows as they are picked: each column in pieces, a piece per batch of
    messages picked at one native call, and lists a message at a time for those picked alone
    (made into a piece when a batch follows). No object per message is kept, so the collector
    has little to walk however many messages a partition holds."""

    def __init__(self, columns: list[Column]) -> None:
        self.columns = columns
        self.numbers: list[list[np.ndarray]] = [
            [] for c in columns if not c.text and not c.computed
        ]
        self.texts: list[list[str | None]] = [[] for c in columns if c.text and not c.computed]
        self.made: dict[str, list[np.ndarray]] = {c.name: [] for c in columns if c.computed}
        # Per message: its file, and the subset numbers a where= filter kept (None: all).
        self.files: list[str] = []
        self.subsets: list[np.ndarray | None] = []
        self.pieces: dict[str, list[np.ndarray]] = {
            "message": [],
            "counts": [],
            "originating_centre": [],
            "data_category": [],
            "datetime": [],
        }
        # The messages picked alone since the last piece.
        self.index: list[int] = []
        self.counts: list[int] = []
        self.centre: list[int] = []
        self.category: list[int] = []
        self.when: list[tuple[int, ...]] = []
        self.blocks: list[np.ndarray] = []

    def add(
        self,
        file: str,
        message: Message,
        picked: dict[str, Any],
        made: dict[str, np.ndarray],
    ) -> None:
        """A message's rows: the columns picked natively, the computed ones `made`, and only
        the subsets in its `selected` where a filter chose some."""
        n = picked["subsets"]
        numbers = np.frombuffer(picked["numbers"], np.float64).reshape(len(self.numbers), n)
        texts = picked["texts"]
        kept = message.selected
        if kept is not None:
            n = len(kept)
            numbers = numbers[:, kept]
            texts = [[t[k] for k in kept.tolist()] for t in texts]
            made = {name: column[kept] for name, column in made.items()}
        header = message._header
        self.files.append(file)
        self.subsets.append(kept)
        self.index.append(message.index)
        self.counts.append(n)
        self.centre.append(header.originating_centre)
        self.category.append(header.data_category)
        self.when.append(
            (
                header.typical_year,
                header.typical_month,
                header.typical_day,
                header.typical_hour,
                header.typical_minute,
                header.typical_second,
            )
        )
        self.blocks.append(numbers)
        for held, found in zip(self.texts, texts):
            held += found
        for name, column in made.items():
            self.made[name].append(column)

    def add_batch(self, file: str, messages: list[Message], batch: _Batch, first: int) -> None:
        """The rows of `messages`, places first.. of `batch`."""
        self._seal()
        stop = first + len(messages)
        whole = first == 0 and stop == len(batch.counts)
        begin, end = int(batch.starts[first]), int(batch.starts[stop - 1] + batch.counts[stop - 1])
        self.files += [file] * len(messages)
        self.subsets += [None] * len(messages)
        pieces = self.pieces
        pieces["message"].append(np.array([m.index for m in messages], dtype=np.int64))
        pieces["counts"].append(batch.counts[first:stop])
        pieces["originating_centre"].append(batch.centre[first:stop])
        pieces["data_category"].append(batch.category[first:stop])
        pieces["datetime"].append(batch.when[first:stop])
        for held, column in zip(self.numbers, batch.numbers):
            held.append(column[begin:end])
        for kept, found in zip(self.texts, batch.texts):
            kept += found if whole else found[begin:end]

    def _seal(self) -> None:
        """The messages picked alone since the last piece, as a piece."""
        if not self.counts:
            return
        pieces = self.pieces
        pieces["message"].append(np.array(self.index, dtype=np.int64))
        pieces["counts"].append(np.array(self.counts, dtype=np.int64))
        pieces["originating_centre"].append(np.array(self.centre, dtype=np.int64))
        pieces["data_category"].append(np.array(self.category, dtype=np.int64))
        pieces["datetime"].append(_datetimes(np.array(self.when, dtype=np.int64).T))
        numbers = np.concatenate(self.blocks, axis=1)
        for held, column in zip(self.numbers, numbers):
            held.append(column)
        self.index, self.counts, self.centre, self.category, self.when = [], [], [], [], []
        self.blocks = []

    def frame(self) -> pd.DataFrame:
        """The partition's frame, each column built once from every message's rows."""
        self._seal()
        if not self.files:
            return _meta(self.columns)
        joined = {name: np.concatenate(pieces) for name, pieces in self.pieces.items()}
        counts = joined.pop("counts").astype(np.int64)
        total = int(counts.sum())
        starts = np.cumsum(counts) - counts
        subset = np.arange(total, dtype=np.int64) - np.repeat(starts, counts)
        for start, kept in zip(starts.tolist(), self.subsets):
            if kept is not None:
                subset[start : start + len(kept)] = kept
        out: dict[str, np.ndarray] = {
            "file": np.repeat(np.array(self.files, dtype=object), counts),
            "message": np.repeat(joined["message"], counts),
            "subset": subset,
            "originating_centre": np.repeat(joined["originating_centre"].astype(np.int64), counts),
            "data_category": np.repeat(joined["data_category"].astype(np.int64), counts),
            "datetime": np.repeat(joined["datetime"], counts),
        }
        numbers = iter(self.numbers)
        texts = iter(self.texts)
        for column in self.columns:
            if column.computed:
                out[column.name] = np.concatenate(self.made[column.name])
            elif column.text:
                found = np.empty(total, dtype=object)
                found[:] = next(texts)
                out[column.name] = found
            else:
                # A copy even of one piece: a batch's piece is a read-only view of its buffer.
                out[column.name] = np.concatenate(next(numbers))
        return _frame(out)


def _wanted(columns: list[Column]) -> list[tuple[tuple[int, ...], int, bool]]:
    return [(c.codes, c.occurrence, c.text) for c in columns if not c.computed]


def _picker(columns: list[Column]) -> Any:
    """A decode for Message._decoded that picks the columns natively, without the GIL: no
    array of a whole message is built in Python."""
    wanted = _wanted(columns)

    def pick(data: bytes, tables: Any, max_values: int, header: Any) -> tuple[Any, int]:
        made = _native.pick_columns(data, tables, max_values, header, wanted)
        return made, made["unread_bits"]

    return pick


# A batch also closes at this many subsets: a compressed message of many subsets may be small,
# and a batch's texts are counted in 32 bits.
BATCH_SUBSETS = 1 << 20


class _Batch(NamedTuple):
    """What one pick_batch() call gave, as arrays: per message its subsets (`counts`), its
    first row (`starts`), whether the batch read it exactly, its header fields; per column the
    rows of every message."""

    counts: np.ndarray
    starts: np.ndarray
    exact: np.ndarray
    centre: np.ndarray
    category: np.ndarray
    when: np.ndarray
    numbers: list[np.ndarray]
    texts: list[list[str | None]]

    @classmethod
    def of(cls, made: dict[str, Any]) -> _Batch:
        def field(name: str) -> np.ndarray:
            return np.frombuffer(made[name], np.uint32)

        counts = field("subsets").astype(np.int64)
        exact = (field("failed") == 0) & (field("unread_bits") <= PADDING_BITS)
        return cls(
            counts,
            np.cumsum(counts) - counts,
            exact,
            field("centre"),
            field("category"),
            _datetimes([field(f) for f in _DATE_FIELDS]),
            [np.frombuffer(column, np.float64) for column in made["numbers"]],
            made["texts"],
        )


class _Picking:
    """Picks the columns of a part's messages into `rows`: a message at a time (version retries,
    warnings and errors are then Message's own), or, where no value filter, carried tables or
    computed column asks for the message itself, a batch of messages at one native call,
    without the GIL. A message the batch does not read exactly is picked again alone, so that it
    fails, warns or is read with another version as it would alone."""

    def __init__(
        self,
        rows: _Rows,
        columns: list[Column],
        failed: list[tuple[str, int, int, str]],
        batched: bool,
    ) -> None:
        self.rows = rows
        self.failed = failed
        self.batched = batched
        self.pick = _picker(columns)
        self.wanted = _wanted(columns)
        self.computed = [c.name for c in columns if c.computed]
        self.file = ""
        self.pending: list[Message] = []
        self.items: list[tuple[Any, Any, Any]] = []
        self.size = 0
        self.held_subsets = 0

    def add(self, file: str, message: Message) -> None:
        if self.batched and message.selected is None and type(message._finder) is TableFinder:
            try:
                tables = message.tables._native
            except ValueError:
                tables = None  # picked alone, which says why
            if tables is not None:
                if (
                    file != self.file
                    or self.size >= BATCH_BYTES
                    or len(self.items) >= BATCH_MESSAGES
                    or self.held_subsets >= BATCH_SUBSETS
                ):
                    self.flush()
                    self.file = file
                self.pending.append(message)
                self.items.append((message.data, tables, message._header))
                self.size += len(message.data)
                self.held_subsets += message._header.number_of_subsets
                return
        self.flush()
        self.alone(file, message)

    def alone(self, file: str, message: Message) -> None:
        try:
            picked, _ = message._decoded(self.pick)
            # Computed keys are made from the message's arrays: those a value filter
            # decoded, else decoded now.
            made = (
                of_arrays(message.arrays(), message.datetime, self.computed)
                if self.computed
                else {}
            )
        except DecodeError as error:
            self.failed.append((file, message.index, message.offset, error.advised(_DASK_ADVICE)))
            return
        self.rows.add(file, message, picked, made)

    def flush(self) -> None:
        run, items = self.pending, self.items
        if not run:
            return
        self.pending, self.items, self.size, self.held_subsets = [], [], 0, 0
        batch = _Batch.of(_native.pick_batch(run[0]._max_values, self.wanted, items))
        del items
        if batch.exact.all():
            self.rows.add_batch(self.file, run, batch, 0)
            return
        first = 0
        for place in np.flatnonzero(~batch.exact).tolist():
            if place > first:
                self.rows.add_batch(self.file, run[first:place], batch, first)
            self.alone(self.file, run[place])
            first = place + 1
        if first < len(run):
            self.rows.add_batch(self.file, run[first:], batch, first)


def _decode_parts(
    parts: Sequence[Part],
    columns: list[Column],
    finder: TableFinder,
    max_values: int | None,
    where: Filter | None = None,
) -> tuple[pd.DataFrame, pd.DataFrame]:
    """(rows, failures) of a partition's parts, both exactly of the declared dtypes."""
    rows = _Rows(columns)
    failed: list[tuple[str, int, int, str]] = []
    batched = not any(c.computed for c in columns) and (where is None or not where.values)
    picking = _Picking(rows, columns, failed, batched)
    fetched = _fetched(parts)
    for place, part in enumerate(parts):
        skipped: list[Skipped] = []
        passed_over: list[int] = []
        found = 0
        try:
            data = fetched.get(place)
            if isinstance(data, Exception):
                raise data
            try:
                for message in _messages(
                    part, finder, max_values, skipped, data, where, passed_over
                ):
                    found += 1
                    picking.add(part.file, message)
            finally:
                # What the part gave before any failure of the file keeps its rows.
                picking.flush()
        except OSError as error:
            # Gone or unreadable by the time the task ran: a failure of the file, not of the
            # compute.
            failed.append((part.file, FILE_FAILED, part.start, error.strerror or str(error)))
        except ReadError as error:
            failed.append((part.file, FILE_FAILED, error.offset + part.start, error.reason))
        else:
            nothing = found == 0 and not skipped and not sum(passed_over)
            if nothing and part.start == 0 and part.stop is None:
                failed.append((part.file, FILE_FAILED, 0, "no BUFR message found"))
        failed += [(part.file, s.index, s.offset, s.reason) for s in skipped]
    failures = _empty(FAILURE_COLUMNS)
    if failed:
        # Each file's failures in order, the files in the partition's order.
        order = {part.file: i for i, part in reversed(list(enumerate(parts)))}
        failed.sort(key=lambda f: (order[f[0]], f[1], f[2]))
        failures = _frame(
            {
                "file": np.array([f[0] for f in failed], dtype=object),
                "message": np.array([f[1] for f in failed], dtype=np.int64),
                "offset": np.array([f[2] for f in failed], dtype=np.int64),
                "error": np.array([f[3] for f in failed], dtype=object),
            }
        )
    return rows.frame(), failures


def _rows_of_parts(
    parts: Sequence[Part],
    chosen: list[Column],
    finder: TableFinder,
    max_values: int | None,
    where: Filter | None = None,
) -> pd.DataFrame:
    return _decode_parts(parts, chosen, finder, max_values, where)[0]


def _message_list(
    parts: Sequence[Part], finder: TableFinder, max_values: int | None
) -> list[Message]:
    return [m for part in parts for m in _messages(part, finder, max_values, [])]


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
    storage_options: dict[str, Any] | None = ...,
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
    storage_options: dict[str, Any] | None = ...,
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
    storage_options=None,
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
    latitude, longitude) first, as Message.to_pandas(computed=True) gives them. storage_options: for fsspec, with URLs (such as
    {"endpoint_url": ...} for s3://); a block of a large object is read by its byte ranges.
    """
    finder = TableFinder(tables, tuple(local_tables))
    chosen = resolve_columns(columns, reference_tables(finder), names, computed)
    chosen_where = None if where is None else Filter(where, finder)
    parts = _parts(paths, blocksize, storage_options)
    meta = _meta(chosen)
    if not failures:
        # Partitions Dask can fuse with what follows, so a worker passes on only the result.
        return dd.from_map(
            _rows_of_parts,
            parts,
            meta=meta,
            label="mervane-decode",
            enforce_metadata=False,
            chosen=chosen,
            finder=finder,
            max_values=max_values,
            where=chosen_where,
        )
    decode = dask.delayed(_decode_parts, nout=2)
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
    storage_options: dict[str, Any] | None = None,
) -> db.Bag:
    """A lazy Dask bag of the messages of `paths` (as for read_dataframe), a partition per file
    or block. Each is a mervane.Message, decoded where it is used (`subsets`, `arrays()`,
    `to_pandas()`); a message crosses processes as its bytes and its choice of tables. Damaged
    frames are left out (read_dataframe(..., failures=True) lists them)."""
    finder = TableFinder(tables, tuple(local_tables))
    listed = dask.delayed(_message_list)
    parts = _parts(paths, blocksize, storage_options)
    return db.from_delayed([listed(p, finder, max_values) for p in parts])
