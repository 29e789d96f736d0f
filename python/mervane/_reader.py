"""Reading messages from files, byte strings and streams, one message at a time."""

from __future__ import annotations

import datetime as _dt
import mmap
import os
import stat
from collections.abc import Iterator, Sequence
from dataclasses import dataclass
from typing import IO, Literal, Union, overload

from . import _native
from ._tables import StrPath, TableFinder, Tables, missing_descriptor_error

Source = Union[StrPath, bytes, bytearray, memoryview, mmap.mmap, IO[bytes]]

# How much of a source is scanned at a time; a message longer than this widens the window.
_WINDOW = 1 << 22
_HEADER_FIELDS = (
    "total_length",
    "edition",
    "section1_length",
    "master_table_number",
    "originating_centre",
    "originating_subcentre",
    "update_sequence_number",
    "local_section_present",
    "data_category",
    "international_data_subcategory",
    "local_data_subcategory",
    "master_tables_version_number",
    "local_tables_version_number",
    "typical_year",
    "typical_month",
    "typical_day",
    "typical_hour",
    "typical_minute",
    "typical_second",
    "section2_length",
    "section3_length",
    "number_of_subsets",
    "observed_data",
    "compressed_data",
    "unexpanded_descriptors",
    "section4_length",
    "section4_data_offset",
    "section4_data_length",
)


class ReadError(ValueError):
    """A message that cannot be read: its index and byte offset in the source, and why."""

    def __init__(self, index: int, offset: int, reason: str) -> None:
        super().__init__(f"message {index} at byte {offset}: {reason}")
        self.index = index
        self.offset = offset
        self.reason = reason


class DecodeError(ReadError):
    """A message whose data section cannot be decoded."""


@dataclass(frozen=True)
class Skipped:
    """A damaged message that reading passed over (with errors="skip")."""

    index: int
    offset: int
    reason: str


class Subset(Sequence["_native.Value"]):
    """The values of one subset, in order."""

    __slots__ = ("index", "_values")

    def __init__(self, index: int, values: list[_native.Value]) -> None:
        self.index = index
        self._values = values

    def __len__(self) -> int:
        return len(self._values)

    @overload
    def __getitem__(self, i: int) -> _native.Value: ...
    @overload
    def __getitem__(self, i: slice) -> list[_native.Value]: ...
    def __getitem__(self, i):
        return self._values[i]

    def __iter__(self) -> Iterator[_native.Value]:
        return iter(self._values)

    def find(self, key: int | str) -> list[_native.Value]:
        """The values of a descriptor (an int such as 12101) or of an element name."""
        if isinstance(key, int):
            return [v for v in self._values if v.descriptor == key]
        return [v for v in self._values if v.name == key]

    def get(self, key: int | str, default: object = None) -> object:
        """The value of the first occurrence of a descriptor or name, else `default`."""
        found = self.find(key)
        return found[0].value if found else default

    def __repr__(self) -> str:
        return f"<Subset {self.index}: {len(self._values)} values>"


class Message:
    """One message of a source: every field of section 0 to 3 under its BufrMessage name, its
    index and byte offset in the source, its bytes, and its subsets, decoded on demand."""

    __slots__ = (*_HEADER_FIELDS, "index", "offset", "data", "_finder", "_max_values", "_subsets")

    def __init__(
        self,
        index: int,
        offset: int,
        data: bytes,
        fields: dict[str, object],
        finder: TableFinder,
        max_values: int,
    ) -> None:
        for name in _HEADER_FIELDS:
            object.__setattr__(self, name, fields[name])
        self.index = index
        self.offset = offset
        self.data = data
        self._finder = finder
        self._max_values = max_values
        self._subsets: list[Subset] | None = None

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
        """The tables this message decodes with."""
        return self._finder.for_message(self)

    @property
    def subsets(self) -> list[Subset]:
        """The decoded subsets (decoded on first use, then kept)."""
        if self._subsets is None:
            tables = self.tables
            try:
                decoded = _native.decode(self.data, tables._native, self._max_values)
            except ValueError as error:
                clearer = missing_descriptor_error(self, tables, str(error))
                reason = str(clearer) if clearer is not None else str(error)
                raise DecodeError(self.index, self.offset, reason) from error
            self._subsets = [Subset(i, values) for i, values in enumerate(decoded)]
        return self._subsets

    def values(self) -> list[_native.Value]:
        """Every value of every subset, in one flat list, in the order the data holds them."""
        return [v for subset in self.subsets for v in subset]

    def __repr__(self) -> str:
        return (
            f"<Message {self.index} at byte {self.offset}: edition {self.edition}, centre "
            f"{self.originating_centre}, category {self.data_category}, "
            f"{self.number_of_subsets} subsets{', compressed' if self.compressed_data else ''}>"
        )


class Reader(Iterator[Message]):
    """Iterates over the messages of a source. Damaged messages either raise `ReadError`
    (errors="raise") or are passed over and listed in `skipped` (errors="skip")."""

    def __init__(
        self,
        source: Source,
        *,
        tables: Tables | StrPath | None = None,
        local_tables: Sequence[StrPath] = (),
        errors: Literal["raise", "skip"] = "raise",
        max_values: int | None = None,
    ) -> None:
        if errors not in ("raise", "skip"):
            raise ValueError(f'errors must be "raise" or "skip", not {errors!r}')
        if max_values is not None and max_values <= 0:
            raise ValueError("max_values must be positive")
        self.errors = errors
        self.skipped: list[Skipped] = []
        self._finder = TableFinder(tables, tuple(local_tables))
        self._max_values = max_values or 0
        self._close: list[object] = []
        self._frames = self._frames_of(source)
        self._index = 0

    def _frames_of(self, source: Source) -> Iterator[tuple[int, bytes | None, str | None]]:
        if isinstance(source, (str, os.PathLike)):
            file = open(source, "rb")  # noqa: SIM115 - closed with the reader
            self._close.append(file)
            status = os.fstat(file.fileno())
            if not stat.S_ISREG(status.st_mode):
                # A pipe or a terminal (/dev/stdin, a shell's <(...)) cannot be mapped.
                return _scan_stream(file)
            if status.st_size == 0:
                return iter(())
            mapped = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
            self._close.append(mapped)
            return _scan_buffer(memoryview(mapped))
        if isinstance(source, (bytes, bytearray, memoryview, mmap.mmap)):
            return _scan_buffer(memoryview(source).cast("B"))
        if hasattr(source, "read"):
            return _scan_stream(source)
        raise TypeError(
            "read() source must be a path, a bytes-like object or a binary file, "
            f"not {type(source).__name__}"
        )

    def __iter__(self) -> Reader:
        return self

    def __next__(self) -> Message:
        for offset, data, damage in self._frames:
            index = self._index
            self._index += 1
            if damage is None:
                try:
                    fields = _native.parse(data)
                except ValueError as error:
                    damage = str(error)
                else:
                    return Message(index, offset, data, fields, self._finder, self._max_values)
            if self.errors == "raise":
                raise ReadError(index, offset, damage)
            self.skipped.append(Skipped(index, offset, damage))
        self.close()
        raise StopIteration

    def close(self) -> None:
        """Releases the file a path was opened as, also before the last message was read."""
        # The scan holds a view of the mapped file, which cannot be closed while it lives.
        stop = getattr(self._frames, "close", None)
        if stop is not None:
            stop()
        while self._close:
            self._close.pop().close()

    def __enter__(self) -> Reader:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()


def _scan_buffer(buffer: memoryview) -> Iterator[tuple[int, bytes | None, str | None]]:
    """(offset, bytes, damage) of every message of an in-memory buffer, a window at a time."""
    with buffer:
        size = len(buffer)
        base = 0
        window = _WINDOW
        while base < size:
            end = min(size, base + window)
            found, consumed = _native.scan(buffer[base:end], end == size)
            for offset, length, damage in found:
                data = (
                    bytes(buffer[base + offset : base + offset + length])
                    if damage is None
                    else None
                )
                yield base + offset, data, damage
            if consumed == 0 and end < size:
                window *= 2
                continue
            base += consumed
            window = _WINDOW


def _scan_stream(stream: IO[bytes]) -> Iterator[tuple[int, bytes | None, str | None]]:
    """(offset, bytes, damage) of every message of a binary stream, read a window at a time."""
    pending = bytearray()
    base = 0
    at_end = False
    while not at_end:
        chunk = stream.read(_WINDOW)
        at_end = not chunk
        pending += chunk or b""
        found, consumed = _native.scan(pending, at_end)
        for offset, length, damage in found:
            data = bytes(pending[offset : offset + length]) if damage is None else None
            yield base + offset, data, damage
        del pending[:consumed]
        base += consumed


def read(
    source: Source,
    *,
    tables: Tables | StrPath | None = None,
    local_tables: Sequence[StrPath] = (),
    errors: Literal["raise", "skip"] = "raise",
    max_values: int | None = None,
) -> Reader:
    """The messages of `source`: a path, a bytes-like object (bytes, bytearray, memoryview,
    mmap) or a binary file object. Bytes between messages (GTS headers and trailers) are
    skipped.

    tables: a `Tables` object, a table directory or a definitions tree to decode with; by
        default each message's tables are found on the machine (MERVANE_DEFINITIONS,
        ECCODES_DEFINITION_PATH, Debian's ecCodes tree), else the embedded WMO tables.
    local_tables: directories of local tables (a table directory, or a definitions tree whose
        local directory for the message's centre is used) laid over the master tables.
    errors: "raise" raises `ReadError` at a damaged message, naming its index and offset;
        "skip" goes on with the next message and lists the damaged one in `reader.skipped`.
    max_values: the most values one message may decode to (the default scales with the size of
        its data section); raise it for trusted messages that need more.
    """
    return Reader(
        source, tables=tables, local_tables=local_tables, errors=errors, max_values=max_values
    )
