"""Reading messages from files, byte strings and streams, one message at a time."""

from __future__ import annotations

import datetime as _dt
import errno
import mmap
import os
import re
import select
import stat
import threading
import warnings
from collections.abc import Callable, Generator, Iterator, Mapping, Sequence
from typing import IO, TYPE_CHECKING, Any, Literal, Optional, Union, overload

from . import _computed, _native
from ._arrays import Arrays, describer
from ._carried import TABLE_CATEGORY, CarriedFinder, CarriedTables, read_carried
from ._lazy_numpy import LazyNumPy
from ._levels import levels_frame
from ._tables import (
    Choice,
    MissingDescriptor,
    StrPath,
    TableFinder,
    Tables,
    missing_descriptor,
)
from ._writer import message_bytes, replaced_bytes

if TYPE_CHECKING:
    import numpy as np
    import pandas as pd
    import pyarrow as pa
    import xarray as xr

    from ._batch import SourceArrays
    from ._filters import Filter, Where
else:
    np = LazyNumPy(globals())

Source = Union[StrPath, bytes, bytearray, memoryview, mmap.mmap, IO[bytes]]

# (offset, bytes, parsed header, None) of a message, or (offset, None, None, damage).
Frame = tuple[int, Optional[bytes], Optional[_native.Header], Optional[str]]

# How much of a source is scanned at a time; a message longer than this widens the window.
_WINDOW = 1 << 22
# The most frames one scan reports: a window of junk frames then costs a small batch at a time.
_FRAMES = 4096


class ReadError(ValueError):
    """A message that cannot be read: its index and byte offset in the source, and why."""

    def __init__(self, index: int, offset: int, reason: str) -> None:
        super().__init__(f"message {index} at byte {offset}: {reason}")
        self.index = index
        self.offset = offset
        self.reason = reason

    def __reduce__(self) -> tuple[object, tuple[object, ...]]:
        return type(self), (self.index, self.offset, self.reason)


class DecodeError(ReadError):
    """A message whose data section cannot be decoded. `missing` says which descriptor the
    tables lacked, when that is why."""

    def __init__(
        self, index: int, offset: int, reason: str, missing: MissingDescriptor | None = None
    ) -> None:
        super().__init__(index, offset, reason)
        self.missing = missing

    def __reduce__(self) -> tuple[object, tuple[object, ...]]:
        return type(self), (self.index, self.offset, self.reason, self.missing)

    def advised(self, advice: str) -> str:
        """The reason, advising how to add local tables in the caller's own words."""
        return self.reason if self.missing is None else self.missing.text(advice)


class Skipped:
    """A damaged message that reading passed over (with errors="skip"): the first of `frames`
    adjacent damaged frames (no message between them), which one entry stands for."""

    # Frozen by hand: a dataclass would import inspect, a fifth of what starting a dump costs.
    __slots__ = ("index", "offset", "reason", "frames")
    index: int
    offset: int
    reason: str
    frames: int

    def __init__(self, index: int, offset: int, reason: str, frames: int = 1) -> None:
        for name, value in zip(self.__slots__, (index, offset, reason, frames)):
            object.__setattr__(self, name, value)

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError(f"cannot assign to field {name!r}")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"cannot delete field {name!r}")

    def _fields(self) -> tuple[int, int, str, int]:
        return (self.index, self.offset, self.reason, self.frames)

    def __eq__(self, other: object) -> bool:
        if other.__class__ is not self.__class__:
            return NotImplemented
        return self._fields() == other._fields()  # type: ignore[attr-defined]

    def __hash__(self) -> int:
        return hash(self._fields())

    def __repr__(self) -> str:
        return (
            f"Skipped(index={self.index!r}, offset={self.offset!r}, reason={self.reason!r}, "
            f"frames={self.frames!r})"
        )

    def __reduce__(self) -> tuple[object, tuple[object, ...]]:
        return type(self), self._fields()


class SkipRecord(list[Skipped]):
    """What a reader passed over, bounded whatever the source holds: the first `KEPT` entries in
    full (adjacent damaged frames make one entry), then counts only. `frames` counts every
    damaged frame, `dropped` those past the kept entries."""

    KEPT = 1000

    # Counts start here and become the instance's own at the first damaged frame: a reader
    # made per file then costs no more for its record than an empty list.
    frames = 0
    dropped = 0
    # The index after the last damaged frame, so that the next one knows it is adjacent.
    _next = -1

    def note(self, index: int, offset: int, reason: str, *, joins: bool = True) -> None:
        """`joins`: whether the entry may join the one before (a message that does not decode
        is an entry of its own, whose reason is its own)."""
        self.frames += 1
        adjacent = joins and index == self._next
        self._next = index + 1 if joins else -1
        if adjacent and not self.dropped:
            last = self[-1]
            self[-1] = Skipped(last.index, last.offset, last.reason, last.frames + 1)
        elif len(self) < self.KEPT:
            self.append(Skipped(index, offset, reason))
        else:
            self.dropped += 1


_OCCURRENCE = re.compile(r"(.+)#([1-9][0-9]*)")


def _wanted(key: int | str) -> tuple[int | str, int | None]:
    """(descriptor or key or name, occurrence or None) of what find() is given."""
    if isinstance(key, bool) or not isinstance(key, (int, str)):
        raise TypeError(f"an element is chosen by descriptor, key or name, not {key!r}")
    if isinstance(key, int):
        return key, None
    occurrence = None
    marked = _OCCURRENCE.fullmatch(key)
    if marked is not None:
        key, occurrence = marked.group(1), int(marked.group(2))
    if len(key) == 6 and key.isdigit():
        return int(key), occurrence
    return key, occurrence


class Subset(Sequence["_native.Value"]):
    """The values of one subset, in order; `number` is its place in the message, from 0."""

    # A view of the message's values, which one tuple holds: the collector then has one
    # container to visit per message, not one per subset.
    __slots__ = ("number", "_all", "_range", "_fallback", "_computed")

    def __init__(
        self,
        number: int,
        values: tuple[_native.Value, ...],
        start: int,
        stop: int,
        fallback: _dt.datetime | None = None,
    ):
        self.number = number
        self._all = values
        self._range = range(start, stop)
        # Section 1's time, which observation_time falls back to.
        self._fallback = fallback
        self._computed: dict[str, Any] | None = None

    def __len__(self) -> int:
        return len(self._range)

    @overload
    def __getitem__(self, i: int) -> _native.Value: ...
    @overload
    def __getitem__(self, i: slice) -> tuple[_native.Value, ...]: ...
    def __getitem__(self, i):
        if isinstance(i, slice):
            return tuple(map(self._all.__getitem__, self._range[i]))
        return self._all[self._range[i]]

    def __iter__(self) -> Iterator[_native.Value]:
        return map(self._all.__getitem__, self._range)

    def find(self, key: int | str) -> list[_native.Value]:
        """The values of an element, chosen by descriptor (12101 or "012101"), by key
        ("airTemperature") or by name in any case ("air temperature"); "#2" after a text
        ("012101#2", "airTemperature#2") keeps only that occurrence."""
        return [self[i] for i in self.places(key)]

    def places(self, key: int | str) -> list[int]:
        """Where in the subset the values find() gives are."""
        wanted, occurrence = _wanted(key)
        if isinstance(wanted, int):
            found = [i for i, v in enumerate(self) if v.descriptor == wanted]
        else:
            found = [i for i, v in enumerate(self) if v.key == wanted]
            if not found:
                folded = wanted.casefold()
                found = [i for i, v in enumerate(self) if v.name.casefold() == folded]
        return found if occurrence is None else found[occurrence - 1 : occurrence]

    def get(self, key: int | str, default: object = None) -> object:
        """The value of the first occurrence of an element (see find), else `default`."""
        found = self.find(key)
        return found[0].value if found else default

    def _key(self, name: str) -> Any:
        if self._computed is None:
            self._computed = _computed.of_values(self, self._fallback)
        return self._computed[name]

    @property
    def wmo_station_id(self) -> int | None:
        """Block number (001001) x 1000 + station number (001002), or None."""
        return self._key("wmo_station_id")

    @property
    def wigos_id(self) -> str | None:
        """The WIGOS station identifier "0-20000-0-12345" of 001125 to 001128, or None."""
        return self._key("wigos_id")

    @property
    def observation_time(self) -> _dt.datetime | None:
        """The time of 004001 to 004006 (minute and second 0 where absent), else section 1's."""
        return self._key("observation_time")

    @property
    def latitude(self) -> float | None:
        """The latitude of 005001, else of its coarse form 005002, or None."""
        return self._key("latitude")

    @property
    def longitude(self) -> float | None:
        """The longitude of 006001, else of its coarse form 006002, or None."""
        return self._key("longitude")

    def __repr__(self) -> str:
        return f"<Subset {self.number}: {len(self)} values>"


class Message:
    """One message of a source: every field of section 0 to 3 under its BufrMessage name, its
    index and byte offset in the source, its bytes, and its subsets, decoded on demand."""

    __slots__ = (
        "_header",
        "index",
        "offset",
        "data",
        "_finder",
        "_max_values",
        "_subsets",
        "_unread",
        "_refitted",
        "_arrays",
        "selected",
        "__weakref__",
    )

    # The header fields, read from the parsed header (properties made from HEADER_FIELDS below).
    total_length: int
    edition: int
    section1_length: int
    master_table_number: int
    originating_centre: int
    originating_subcentre: int
    update_sequence_number: int
    local_section_present: bool
    data_category: int
    international_data_subcategory: int
    local_data_subcategory: int
    master_tables_version_number: int
    local_tables_version_number: int
    typical_year: int
    typical_month: int
    typical_day: int
    typical_hour: int
    typical_minute: int
    typical_second: int
    section2_length: int
    section3_length: int
    number_of_subsets: int
    observed_data: bool
    compressed_data: bool
    unexpanded_descriptors: list[int]
    section4_length: int
    section4_data_offset: int
    section4_data_length: int

    def __init__(
        self,
        index: int,
        offset: int,
        data: bytes,
        header: _native.Header,
        finder: TableFinder | CarriedFinder,
        max_values: int,
    ) -> None:
        # Parsed once: decoding takes it back rather than parsing the bytes again.
        self._header = header
        self.index = index
        self.offset = offset
        self.data = data
        self._finder = finder
        self._max_values = max_values
        self._subsets: list[Subset] | None = None
        self._unread: int | None = None
        # Tables of a newer master version that read section 4 exactly where the declared
        # version's do not.
        self._refitted: Tables | None = None
        # The arrays a filter decoded, kept for the first use after it.
        self._arrays: Arrays | None = None
        #: The numbers of the subsets a where= filter on values kept, or None (all of them).
        self.selected: np.ndarray | None = None

    @property
    def table_key(self) -> tuple[int, int, int, int, int]:
        """(master table, master version, local version, centre, sub-centre): what chooses the
        message's tables."""
        return self._header.table_key

    @property
    def datetime(self) -> _dt.datetime | None:
        """The typical date and time of section 1, or None when it is not a valid date."""
        try:
            return _dt.datetime(
                self.typical_year,
                self.typical_month,
                self.typical_day,
                self.typical_hour,
                self.typical_minute,
                self.typical_second,
            )
        except ValueError:
            return None

    @property
    def tables(self) -> Tables:
        """The tables this message decodes with (after a decode that found its declared master
        version wrong, those of the version that reads it)."""
        return self._refitted or self._finder.for_message(self)

    @property
    def unread_bits(self) -> int:
        """The bits of section 4 after its last value (the message is decoded if it has not
        been). Writers pad section 4 to a whole octet and often to an even number of octets, so
        up to 15 are padding; more warn with `UnreadBitsWarning`."""
        if self._unread is None:
            self.arrays()
        assert self._unread is not None
        return self._unread

    @property
    def subsets(self) -> list[Subset]:
        """The decoded subsets (decoded on first use, then kept): those a where= filter kept,
        each with its `number` in the message."""
        if self._subsets is None:
            decoded = self.decode()
            if self.selected is not None:
                decoded = [decoded[k] for k in self.selected.tolist()]
            self._subsets = decoded
        return self._subsets

    def decode(self) -> list[Subset]:
        """Decodes every subset anew (`subsets` keeps the first decode)."""
        (values, starts), _ = self._decoded(_values)
        stops = [*starts[1:], len(values)]
        when = self.datetime
        return [
            Subset(i, values, start, stop, when)
            for i, (start, stop) in enumerate(zip(starts, stops))
        ]

    def decoded_for_dump(self) -> _native.Decoded:
        """Every subset decoded anew for `mervane dump`, which formats them natively: no object
        per value."""
        return self._decoded(_for_dump)[0]

    def arrays(self, *, levels: bool = False) -> Arrays:
        """The values of every subset as NumPy arrays, decoded straight into them (no object
        per value); `selected` says which subsets a where= filter kept. With `levels`, the
        arrays also say where each value sits in the replications (Arrays.level)."""
        arrays, self._arrays = self._arrays, None
        if arrays is not None and not levels:
            return arrays
        arrays = None  # let go before decoding anew
        parts, tables = self._decoded(_level_parts if levels else _parts)
        return Arrays(parts, describer(tables))

    def _decoded(self, decode: _Decode) -> tuple[Any, Tables]:
        """What `decode` makes of section 4, and the tables it was made with: the declared
        master version's, or a newer one's where only that reads section 4 exactly."""
        tables = self._tables_or_fail()
        try:
            made, unread = decode(self.data, tables._native, self._max_values, self._header)
        except ValueError as error:
            refitted = self._refit(decode, tables, error) if _may_be_version(error) else None
            if refitted is None:
                raise self._decode_error(tables, error) from error
            return refitted
        if unread > PADDING_BITS:
            # Let go before other versions are tried, so that no two decodes are held at once
            # (memory stays within its bound per input byte); made again where none fits.
            made = None
            refitted = self._refit(decode, tables, f"{unread} bits of section 4 left unread")
            if refitted is not None:
                return refitted
            made, unread = decode(self.data, tables._native, self._max_values, self._header)
            warnings.warn(
                f"message {self.index} at byte {self.offset}: {unread} bits of section 4 were "
                f"left unread, more than padding explains ({PADDING_BITS})",
                UnreadBitsWarning,
                stacklevel=3,
            )
        self._unread = unread
        return made, tables

    def _tables_or_fail(self) -> Tables:
        # No tables for its master table, or tables that do not load, fail the decode as well.
        try:
            return self.tables
        except ValueError as error:
            raise DecodeError(self.index, self.offset, str(error)) from error

    def _decode_error(self, tables: Tables, error: ValueError) -> DecodeError:
        missing = missing_descriptor(self, tables, error)
        reason = str(error) if missing is None else missing.text()
        return DecodeError(self.index, self.offset, reason, missing)

    def _refit(
        self, decode: _Decode, declared: Tables, failure: ValueError | str
    ) -> tuple[Any, Tables] | None:
        """The first newer master version whose tables read section 4 exactly, if any."""
        finder = self._finder
        choice = declared.choice
        # Tables given for every version, or carried by the file, are what the message is read
        # with.
        if (
            not isinstance(finder, TableFinder)
            or not finder.fit_versions
            or choice is None
            or choice.rule == "given"
        ):
            return None
        key = self.table_key
        descriptors = self.unexpanded_descriptors
        # Versions that read the message as one already tried cannot read it otherwise: only
        # those that change its expansion or its elements' coding are decoded, so that a
        # message of many values costs a few decodes, not one per version.
        tried = {_reading(declared, descriptors)}
        for version in finder.newer_versions(choice.used):
            try:
                tables = finder.choose((key[0], version, key[2], key[3], key[4]))
            except ValueError:
                continue
            reading = _reading(tables, descriptors)
            if reading is None or reading in tried:
                continue
            tried.add(reading)
            try:
                made, unread = decode(self.data, tables._native, self._max_values, self._header)
            except ValueError:
                continue
            if unread > PADDING_BITS:
                made = None  # let go before the next version is tried
                continue
            warnings.warn(
                f"message {self.index} at byte {self.offset} declares master version "
                f"{choice.asked}, whose tables do not read its data section ({failure}); decoded "
                f"with version {version}, which reads it exactly",
                TableVersionWarning,
                stacklevel=4,
            )
            found = tables.choice
            assert found is not None  # the finder's tables always say how they were chosen
            self._refitted = Tables(
                tables._native,
                tables.source,
                choice=Choice("fits section 4", choice.asked, version, found.master, found.local),
            )
            self._unread = unread
            return made, self._refitted
        return None

    def to_pandas(
        self,
        *,
        markers: bool = False,
        names: bool = False,
        layout: Literal["subsets", "levels"] = "subsets",
        computed: bool = False,
    ) -> pd.DataFrame:
        """The values of the subsets a where= filter kept (all by default) as a DataFrame.

        layout="subsets": one row per subset (indexed by its number) and one column per element
        occurrence, by key or by name if `names` (see Arrays.to_pandas).
        layout="levels": one row per repetition of the innermost replicated group (a level of a
        profile), led by the `subset` column, with the values of that repetition, of the
        repetitions around it and of its subset outside any replication (station, time,
        position); a subset without replications is one row.
        computed: columns of the computed keys first (wmo_station_id, wigos_id,
        observation_time, latitude, longitude), in place of element columns of those names.
        """
        if layout not in ("subsets", "levels"):
            raise ValueError(f'layout must be "subsets" or "levels", not {layout!r}')
        arrays = self.arrays(levels=layout == "levels")
        if layout == "levels":
            frame = levels_frame(
                arrays, arrays._describe, markers=markers, names=names, subsets=self.selected
            )
            rows = frame["subset"].to_numpy()
            at = 1
        else:
            frame = arrays.to_pandas(markers=markers, names=names)
            if self.selected is not None:
                frame = frame.iloc[self.selected]
            rows = frame.index.to_numpy()
            at = 0
        if computed:
            keys = _computed.of_arrays(arrays, self.datetime)
            frame = frame.drop(columns=[k for k in keys if k in frame.columns])
            for offset, (key, column) in enumerate(keys.items()):
                frame.insert(at + offset, key, column[rows])
        return frame

    def to_bytes(self, subsets: Sequence[int] | None = None) -> bytes:
        """The message written again (edition 4) from its decoded values; with `subsets`, a new
        message of only those subsets, by index, in that order."""
        return message_bytes(self, subsets)

    def replace(
        self, changes: Mapping[int | str, object], *, subsets: Sequence[int] | None = None
    ) -> Message:
        """A copy of the message with values changed, written (edition 4) and read back with
        the same tables. Each key of `changes` (a descriptor, key or name, "#2" for one
        occurrence, as Subset.find() takes them) changes every value it finds in the chosen
        subsets (by index; all by default) to its value: None for missing, a number, a text,
        or a callable given the old value. A key found in none of them raises KeyError; a new
        value that cannot be written raises ValueError naming subset, descriptor and value."""
        data = replaced_bytes(self, changes, subsets)
        return Message(0, 0, data, _native.parse(data), self._finder, self._max_values)

    def to_arrow(self, *, columns: Sequence[str] | None = None, **options: Any) -> pa.Table:
        """The rows of to_pandas() as an Arrow table, texts as strings and missing values as
        nulls; each column's field metadata gives its "descriptor", "name" and "unit".
        `columns` keeps those columns that the message has, in that order; the other keywords
        are to_pandas()'s (markers=, names=, ...). Needs pyarrow (pip install
        "mervane[arrow]")."""
        from ._columns import message_table

        return message_table(self, columns, **options)

    def to_xarray(self) -> xr.Dataset:
        """The values as an xarray Dataset, for a message whose subsets share one structure: a
        variable per element occurrence along a `subset` dimension, named as to_pandas() names
        its column; the members of a delayed replication take a second dimension (`channel`
        where they hold a channel number, `level` where they hold a vertical coordinate, else
        `repetition`), named after their first repetition's column. latitude, longitude and
        time (from year to second, else the typical date) are coordinates; each variable has
        its unit, name and descriptor as attributes, the Dataset the message's section 1
        fields. Needs xarray (pip install "mervane[xarray]")."""
        from ._xarray import message_dataset

        return message_dataset(self)

    def values(self) -> list[_native.Value]:
        """Every value of every subset, in one flat list, in the order the data holds them."""
        subsets = self.subsets
        return list(subsets[0]._all) if subsets else []

    def __reduce__(self) -> tuple[object, tuple[object, ...]]:
        # By its bytes, position and choice of tables; the receiver parses and decodes anew.
        return _message_from, (self.data, self.index, self.offset, self._finder, self._max_values)

    def __repr__(self) -> str:
        return (
            f"<Message {self.index} at byte {self.offset}: edition {self.edition}, centre "
            f"{self.originating_centre}, category {self.data_category}, "
            f"{self.number_of_subsets} subsets{', compressed' if self.compressed_data else ''}>"
        )


# The unread bits of section 4 that padding explains: the rest of its last octet and one octet
# more, as writers pad it to an even length (up to 14 in real messages).
PADDING_BITS = 15


class UnreadBitsWarning(UserWarning):
    """A decode that left more bits of section 4 unread than padding explains: the tables may
    not be the ones the message was written with."""


class TableVersionWarning(UserWarning):
    """A message decoded with a newer master version than it declares, because only that one
    reads its data section exactly."""


# A native decode: (what it made, unread bits of section 4).
_Decode = Callable[[bytes, Any, int, "_native.Header"], tuple[Any, int]]


def _values(data: bytes, tables: Any, max_values: int, header: _native.Header) -> tuple[Any, int]:
    values, starts, unread = _native.decode(data, tables, max_values, header)
    return (values, starts), unread


def _for_dump(data: bytes, tables: Any, max_values: int, header: _native.Header) -> tuple[Any, int]:
    return _native.decode_for_dump(data, tables, max_values, header)


def _parts(data: bytes, tables: Any, max_values: int, header: _native.Header) -> tuple[Any, int]:
    parts = _native.decode_arrays(data, tables, max_values, header)
    return parts, parts["unread_bits"]


def _level_parts(
    data: bytes, tables: Any, max_values: int, header: _native.Header
) -> tuple[Any, int]:
    parts = _native.decode_level_arrays(data, tables, max_values, header)
    parts["levels"] = True
    return parts, parts["unread_bits"]


def _reading(tables: Tables, descriptors: list[int]) -> tuple[object, ...] | None:
    """What decides how `tables` read a message of `descriptors`: the descriptors expanded, and
    the coding of each element among them; None where they cannot be expanded."""
    try:
        expanded = tables.expand(descriptors)
    except ValueError:
        return None
    coding = []
    for code in sorted(set(expanded)):
        element = tables.element(code) if code < 100000 else None
        if element is not None:
            coding.append((code, element.width, element.scale, element.reference, element.kind))
    return tuple(expanded), tuple(coding)


def _may_be_version(error: ValueError) -> bool:
    """Whether a failed decode may be the work of a wrong master version: section 4 ran out, or
    the tables lack a descriptor of the WMO range (not a local one)."""
    kind = getattr(error, "kind", None)
    if kind == "not_enough_bits":
        return True
    code = getattr(error, "descriptor", None)
    return (
        kind in ("element_not_found", "sequence_not_found")
        and code is not None
        and _native.is_wmo_descriptor(code)
    )


def _header_field(name: str) -> property:
    return property(lambda self: getattr(self._header, name), doc=f"Section 0 to 3: {name}.")


for _name in _native.HEADER_FIELDS:
    setattr(Message, _name, _header_field(_name))
del _name


def _message_from(
    data: bytes, index: int, offset: int, finder: TableFinder | CarriedFinder, max_values: int
) -> Message:
    return Message(index, offset, data, _native.parse(data), finder, max_values)


class Reader(Iterator[Message]):
    """Iterates over the messages of a source. Damaged messages either raise `ReadError`
    (errors="raise") or are passed over and listed in `skipped` (errors="skip")."""

    # Defaults an instance overrides when they change: a reader opened per file sets less.
    _closing = False
    _skipped: SkipRecord | None = None
    #: The messages the where= filter passed over.
    passed_over = 0
    # How a message that fails to decode for the filter advises adding local tables: a caller
    # such as mervane.dask puts its own words here.
    _advice: str | None = None
    # Whether the last message was a table message with entries, which the next one adds to.
    _in_run = False
    _index = 0
    _frames: Iterator[Frame] | None = None

    def __init__(
        self,
        source: Source,
        *,
        tables: Tables | StrPath | None = None,
        local_tables: Sequence[StrPath] = (),
        errors: Literal["raise", "skip"] = "raise",
        max_values: int | None = None,
        versions: Literal["fit", "declared"] = "fit",
        carried_tables: bool = True,
        where: Where | Filter | None = None,
    ) -> None:
        # What close() undoes, in reverse order: the view of a buffer, then the file.
        self._close: list[Callable[[], object]] = []
        if errors not in ("raise", "skip"):
            raise ValueError(f'errors must be "raise" or "skip", not {errors!r}')
        if max_values is not None and max_values <= 0:
            raise ValueError("max_values must be positive")
        # One thread at a time steps the frames; close() from another waits for no one.
        self._lock = threading.Lock()
        self.errors = errors
        self._found = TableFinder(tables, tuple(local_tables), versions)
        # Compiled here, so that a mistaken key fails at once; a Dask task gets it compiled.
        if where is not None:
            from ._filters import Filter  # only a reader that filters needs it

            if not isinstance(where, Filter):
                where = Filter(where, self._found)
        self._filter = where
        # What the next message decodes with: the tables found, or carried ones over them.
        self._finder: TableFinder | CarriedFinder = self._found
        self._carried = carried_tables
        self._max_values = max_values or 0
        self._frames = self._frames_of(source)

    def _frames_of(self, source: Source) -> Iterator[Frame]:
        if type(source) is bytes and len(source) <= _WINDOW:
            # Framed and parsed at one call: a blob of a few messages then costs little more
            # than decoding them. Bytes cannot change, so nothing is held to release.
            found, consumed = _native.frames(source, True, _FRAMES, 0)
            if consumed == len(source):
                return iter(found)
        if isinstance(source, str) and "://" in source and _URL.match(source):
            file = _open_url(source)
            self._close.append(file.close)
            return _scan_stream(file)
        if isinstance(source, (str, os.PathLike)):
            # A small regular file is read and parsed at one call: a loop over many small files
            # then costs little more than decoding them.
            small = _native.file_frames(source, _WINDOW)
            if small is not None:
                return _small_file(source, *small)
            file = open(source, "rb", buffering=0)  # noqa: SIM115 - closed with the reader
            self._close.append(file.close)
            status = os.fstat(file.fileno())
            if not stat.S_ISREG(status.st_mode):
                return _scan_stream(file)  # a FIFO or a device has no size to check against
            # Read, not mapped: a mapped file that shrinks kills the process with SIGBUS, and a
            # map counts the whole file as resident.
            return _scan_chunks(_file_chunks(file, os.fsdecode(source), status.st_size))
        if isinstance(source, (bytes, bytearray, memoryview, mmap.mmap)):
            # Released on close, so that the caller's buffer (or our map) can be resized or
            # closed even when reading stopped part-way.
            view = memoryview(source).cast("B")
            self._close.append(view.release)
            return _scan_buffer(view)
        if hasattr(source, "read"):
            return _scan_stream(source)
        raise TypeError(
            "read() source must be a path, a bytes-like object or a binary file, "
            f"not {type(source).__name__}"
        )

    def __iter__(self) -> Reader:
        return self

    def __next__(self) -> Message:
        with self._lock:
            try:
                message = self._next_message()
            except _Cut as cut:
                raise ReadError(self._index, cut.offset, cut.reason) from None
            finally:
                if self._closing:
                    self._release()
        if message is None:
            raise StopIteration
        return message

    def _next_message(self) -> Message | None:
        assert self._frames is not None
        for offset, data, header, damage in self._frames:
            index = self._index
            self._index += 1
            if damage is None and data is not None and header is not None:
                chosen = self._filter is None or self._filter.keeps(header)
                if self._carried and header.data_category == TABLE_CATEGORY:
                    # Read whether chosen or not: it defines the tables of what follows.
                    message = self._table_message(index, offset, data, header)
                    if chosen and self._selects(message):
                        return message
                    self.passed_over += 1
                    continue
                if self._in_run:
                    self._in_run = False
                if chosen:
                    message = Message(index, offset, data, header, self._finder, self._max_values)
                    if self._filter is None or self._selects(message):
                        return message
                self.passed_over += 1
                continue
            damage = damage or "no message"
            if self.errors == "raise":
                raise ReadError(index, offset, damage)
            self.skipped.note(index, offset, damage)
        self._closing = True
        return None

    def _selects(self, message: Message) -> bool:
        """Whether the filter's value conditions keep some subset of a message, which they mark
        in its `selected`; a message that does not decode is raised or skipped as a damaged
        one."""
        if self._filter is None or not self._filter.values:
            return True
        try:
            arrays = message.arrays()
        except DecodeError as error:
            if self.errors == "raise":
                raise
            reason = error.reason if self._advice is None else error.advised(self._advice)
            self.skipped.note(message.index, message.offset, reason, joins=False)
            self.passed_over -= 1  # counted as damaged, not as passed over
            return False
        kept = self._filter.select(message, arrays)
        if not len(kept):
            return False
        message.selected = kept
        message._arrays = arrays
        return True

    def _table_message(
        self, index: int, offset: int, data: bytes, header: _native.Header
    ) -> Message:
        """A table message, decoded with the tables found for it; the entries it carries join
        those of the table messages just before it, else replace the earlier ones. One without
        entries (NCEP ends a run of table messages with one) ends the run."""
        message = Message(index, offset, data, header, self._found, self._max_values)
        carried = read_carried(message)
        if not (carried.elements or carried.sequences or carried.categories or carried.error):
            self._in_run = False
            return message
        if self._in_run and isinstance(self._finder, CarriedFinder):
            carried = self._finder.carried.joined(carried)
        self._finder = CarriedFinder(self._found, carried)
        self._in_run = True
        return message

    @property
    def skipped(self) -> SkipRecord:
        """The damaged frames passed over so far (with errors="skip")."""
        # Made when first asked for: most readers never skip anything.
        if self._skipped is None:
            self._skipped = SkipRecord()
        return self._skipped

    @property
    def carried_tables(self) -> CarriedTables | None:
        """What the table messages read so far define for the messages after them, or None."""
        return self._finder.carried if isinstance(self._finder, CarriedFinder) else None

    @property
    def carried_state(self) -> tuple[CarriedTables, bool] | None:
        """What the table messages read so far leave for the rest of the source, and whether
        the last message was one of them; a reader of the rest of the source (a Dask block)
        is set to it."""
        carried = self.carried_tables
        return None if carried is None else (carried, self._in_run)

    @carried_state.setter
    def carried_state(self, state: tuple[CarriedTables, bool] | None) -> None:
        if state is None:
            self._finder, self._in_run = self._found, False
        else:
            self._finder, self._in_run = CarriedFinder(self._found, state[0]), state[1]

    def to_arrow(self, *, columns: Sequence[str] | None = None, **options: Any) -> pa.Table:
        """One Arrow table of the messages not yet read (see `mervane.to_arrow`); the other
        keywords are to_pandas()'s (markers=, names=, ...)."""
        from ._columns import joined, message_table

        return joined((message_table(m, columns, **options) for m in self), columns)

    def arrays(self) -> SourceArrays:
        """The values of the messages not yet read in one set of NumPy arrays (see
        `SourceArrays`), decoded many messages at a native call, a bounded batch at a time; each
        message's values are those of its own `arrays()`. A message that cannot be decoded
        raises `DecodeError` (errors="raise") or is left out and listed in `skipped`."""
        from ._batch import read_arrays

        return read_arrays(self)

    def close(self) -> None:
        """Stops reading and releases the file a path was opened as: at once, or, while another
        thread is taking a message, as soon as it has it."""
        self._closing = True
        if self._lock.acquire(blocking=False):
            try:
                self._release()
            finally:
                self._lock.release()

    def _release(self) -> None:
        close = getattr(self._frames, "close", None)
        if close is not None:
            close()
        while self._close:
            self._close.pop()()

    def __del__(self) -> None:
        # A loop left early drops the reader; the file it opened goes with it, unwarned.
        if self._close:
            self.close()

    def __enter__(self) -> Reader:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()


def _small_file(
    path: StrPath, frames: list[Frame], size: int, device: int, inode: int
) -> Generator[Frame, None, None]:
    """The frames of a small file read at once, then those of what was added to it meanwhile."""
    yield from frames
    if _native.file_grew(path, size, device, inode):
        with open(path, "rb", buffering=0) as file:
            file.seek(size)
            now = os.fstat(file.fileno()).st_size
            yield from _scan_chunks(_file_chunks(file, os.fsdecode(path), now, size), size)


def _scan_buffer(buffer: memoryview) -> Generator[Frame, None, None]:
    """Every frame of an in-memory buffer, scanned a window at a time."""
    size = len(buffer)
    base = 0
    window = _WINDOW
    while base < size:
        end = min(size, base + window)
        found, consumed = _native.frames(buffer[base:end], end == size, _FRAMES, base)
        yield from found
        if consumed == 0 and end < size:
            window *= 2
            continue
        base += consumed
        window = _WINDOW


def _scan_chunks(
    chunks: Generator[bytes, None, None], base: int = 0
) -> Generator[Frame, None, None]:
    """Every frame of the bytes `chunks` gives in turn (empty at the end), from byte `base`."""
    pending = bytearray()
    at_end = False
    while True:
        if not at_end:
            try:
                chunk = next(chunks)
            except _Cut as cut:
                cut.offset = base
                raise
            at_end = not chunk
            pending += chunk
        while True:
            found, consumed = _native.frames(pending, at_end, _FRAMES, base)
            yield from found
            del pending[:consumed]
            base += consumed
            if len(found) < _FRAMES:
                break
        if at_end:
            return


def _scan_stream(stream: IO[bytes]) -> Generator[Frame, None, None]:
    """Every frame of a binary stream. What the stream has is taken at once (read1, or a raw
    stream's read), so that a message from a pipe is delivered when its last byte arrives."""
    return _scan_chunks(_stream_chunks(stream))


# A URL with a scheme fsspec knows (s3://, gs://, https://, ...); a Windows drive is no scheme.
_URL = re.compile(r"[A-Za-z][A-Za-z0-9+.-]+://")


def _open_url(url: str) -> IO[bytes]:
    """A URL opened through fsspec (its storage options from fsspec's configuration or the
    environment); ranges of the object are fetched as the reader goes."""
    try:
        import fsspec
    except ImportError as error:  # pragma: no cover - depends on the environment
        raise ImportError(f"reading {url} needs fsspec: pip install fsspec") from error
    return fsspec.open(url, "rb").open()


def _stream_chunks(stream: IO[bytes]) -> Generator[bytes, None, None]:
    read = getattr(stream, "read1", None) or stream.read
    while True:
        try:
            chunk = read(_WINDOW)
        except BlockingIOError:
            chunk = None
        if chunk is None:
            # A non-blocking stream with nothing ready has not ended: wait until it has more.
            _wait_readable(stream)
            continue
        yield bytes(chunk)
        if not chunk:
            return


def _wait_readable(stream: IO[bytes]) -> None:
    try:
        fd = stream.fileno()
    except (AttributeError, OSError, ValueError):
        raise BlockingIOError(
            errno.EAGAIN,
            "the stream had no data ready (read() returned None) and has no file descriptor "
            "to wait on; read from a blocking stream",
        ) from None
    select.select([fd], [], [])


class _Cut(Exception):
    """A file that became shorter than it was while it was read."""

    def __init__(self, reason: str) -> None:
        super().__init__(reason)
        self.reason = reason
        self.offset = 0


def _file_chunks(
    file: IO[bytes], name: str, size: int, position: int = 0
) -> Generator[bytes, None, None]:
    """A regular file's bytes from `position` a window at a time, so that memory stays flat
    whatever its size; one that ends before the size it had ends reading with an error, not
    with a short file."""
    while True:
        # A file smaller than a window is read whole, at one call.
        chunk = file.read(size - position if 0 < size - position < _WINDOW else _WINDOW)
        if not chunk and position < size:
            now = os.fstat(file.fileno()).st_size
            raise _Cut(f"{name} was cut to {now} bytes while it was read (it had {size} bytes)")
        position += len(chunk)
        yield chunk
        if not chunk:
            return


def read(
    source: Source,
    *,
    tables: Tables | StrPath | None = None,
    local_tables: Sequence[StrPath] = (),
    errors: Literal["raise", "skip"] = "raise",
    max_values: int | None = None,
    versions: Literal["fit", "declared"] = "fit",
    carried_tables: bool = True,
    where: Where | Filter | None = None,
) -> Reader:
    """The messages of `source`: a path, a URL that fsspec opens ("s3://bucket/key", with its
    package such as s3fs), a bytes-like object (bytes, bytearray, memoryview, mmap) or a binary
    file object. Bytes between messages (GTS headers and trailers) are
    skipped. Messages of editions 2, 3 and 4 are read, and may be mixed; the year of century
    of editions 2 and 3 becomes a full year (69 to 99: 1969 to 1999; 0 to 68: 2000 to 2068;
    100 and above: from 1900), and their international data sub-category, which they lack,
    is 255.

    tables: a `Tables` object, a table directory or a definitions tree to decode with; by
        default each message's tables are found on the machine (MERVANE_DEFINITIONS,
        ECCODES_DEFINITION_PATH, Debian's ecCodes tree), else the embedded WMO tables.
    local_tables: directories of local tables (a table directory, or a definitions tree whose
        local directory for the message's centre is used) laid over the master tables.
    errors: "raise" raises `ReadError` at a damaged message, naming its index and offset;
        "skip" goes on with the next message and lists the damaged one in `reader.skipped`.
    max_values: the most values one message may decode to (the default scales with the size of
        its data section); raise it for trusted messages that need more.
    versions: "fit" decodes a message whose declared master version does not read its data
        section exactly (section 4 runs out, a WMO descriptor is missing, or more bits are left
        than padding explains) with the first newer version that does, warning with
        `TableVersionWarning`; "declared" keeps to the declared version.
    carried_tables: whether table messages (data category 11, as NCEP's files begin with)
        define Table B and D entries for the messages after them, laid over the tables found
        for each message. Table messages in a row add up; one after other messages replaces
        the entries before it. The table messages are messages of the source as well.
    where: keeps messages and subsets by their header, before any decoding, and by their
        values: {key: condition} with header fields ("data_category", "datetime" ...),
        computed keys ("wmo_station_id", "latitude" ...) and elements ("airTemperature",
        12101, "012101#2"); a condition is a value, a set or list, a (low, high) range or a
        callable. A message none of whose subsets match is not given; one with some has them
        in `selected`, and its `subsets` and `to_pandas()` give only them. An unknown key
        raises UnknownKeyError naming the closest known ones.
    """
    return Reader(
        source,
        tables=tables,
        local_tables=local_tables,
        errors=errors,
        max_values=max_values,
        versions=versions,
        carried_tables=carried_tables,
        where=where,
    )
