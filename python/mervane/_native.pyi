"""The package's native module: message framing, layered tables, values and arrays."""

import os
from collections.abc import Callable, Mapping, Sequence
from typing import Any, final

from typing_extensions import Buffer

class Error(ValueError):
    """A failure of the core: its kind ("bad_value" ...) and the descriptor it concerns."""

    kind: str
    descriptor: int | None

class TableError(Error):
    """The tables for a message cannot be found, or lack a descriptor it uses."""

# A table source as the core classified it: (kind, path, origin).
_Source = tuple[int, str, str]
_Key = tuple[int, int, int, int, int]

def table_source(path: str, origin: str, /) -> _Source: ...
def choose(
    key: _Key,
    sources: list[_Source] | tuple[_Source, ...],
    overlays: list[_Source] | tuple[_Source, ...],
    named: bool = True,
    /,
) -> tuple[Tables, str, int, int, str, list[str], str, str]: ...
def table_versions(source: _Source, /) -> list[int] | None: ...
def table_loads() -> int: ...
def operator(code: int, /) -> tuple[str, str, str] | None: ...

# (code, abbreviation, element_type, name, unit, scale, reference, width, kind)
_ElementTuple = tuple[int, str, str, str, str, int, int, int, str]

def carried_tables(
    data: Buffer, tables: Tables, max_values: int, header: Header, /
) -> tuple[
    list[tuple[str, str, str]],
    list[_ElementTuple],
    list[tuple[int, str, str, list[int]]],
]: ...
def lay_over(
    tables: Tables,
    elements: Any,
    sequences: Any,
    /,
) -> Tables: ...
@final
class Tables:
    @staticmethod
    def load(master: str, locals: tuple[str, ...] | list[str]) -> Tables: ...
    @staticmethod
    def load_bufrdc(
        dir: str,
        master_table: int,
        master_version: int,
        local_version: int,
        centre: int,
        subcentre: int,
    ) -> Tables: ...
    @staticmethod
    def load_bufrdc_local(
        dir: str,
        master_table: int,
        master_version: int,
        local_version: int,
        centre: int,
        subcentre: int,
    ) -> Tables: ...
    @staticmethod
    def is_bufrdc_dir(path: str, /) -> bool: ...
    @staticmethod
    def from_store(
        path: str,
        master_table: int,
        master_version: int,
        local_version: int,
        centre: int,
        subcentre: int,
    ) -> Tables: ...
    def element(
        self, code: int, /
    ) -> tuple[int, str, str, str, str, int, int, int, str] | None: ...
    def sequence(self, code: int, /) -> list[int] | None: ...
    def code_table(self, code: int, /) -> dict[int, str] | None: ...
    def expand(self, descriptors: list[int], /) -> list[int]: ...
    @property
    def element_count(self) -> int: ...
    @property
    def sequence_count(self) -> int: ...

@final
class Value:
    """One decoded value: an element, an associated field or an operator marker."""

    @property
    def descriptor(self) -> int: ...
    @property
    def key(self) -> str: ...
    @property
    def kind(self) -> str | None: ...
    @property
    def name(self) -> str: ...
    @property
    def unit(self) -> str: ...
    @property
    def value(self) -> int | float | str | None: ...
    @property
    def code(self) -> int | None: ...
    @property
    def meaning(self) -> str | None: ...
    @property
    def flags(self) -> tuple[int, ...]: ...
    @property
    def raw(self) -> int | None: ...
    @property
    def raw_value(self) -> float | None: ...
    @property
    def raw_text(self) -> str | None: ...
    @property
    def raw_meaning(self) -> str | None: ...
    @property
    def data(self) -> str | float | None: ...
    @property
    def levels(self) -> tuple[int, ...]: ...

@final
class Header:
    """A message's sections 0 to 3 as parsed: one attribute per name in HEADER_FIELDS."""

    def __getattr__(self, name: str) -> Any: ...
    def __getitem__(self, name: str) -> Any: ...
    @property
    def table_key(self) -> tuple[int, int, int, int, int]: ...

HEADER_FIELDS: tuple[str, ...]

def parse(data: Buffer, /) -> Header: ...
def is_wmo_descriptor(code: int, /) -> bool: ...
def getenv(name: str, /) -> str | None: ...

# (offset, bytes, Header, None) of a message, or (offset, None, None, damage).
_Frame = tuple[int, bytes | None, Header | None, str | None]

def frames(
    data: Buffer, at_end: bool, max_frames: int, base: int, /
) -> tuple[list[_Frame], int]: ...
def file_grew(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes],
    size: int,
    device: int,
    inode: int,
    /,
) -> bool: ...
def file_frames(
    path: str | bytes | os.PathLike[str] | os.PathLike[bytes], limit: int, /
) -> tuple[list[_Frame], int, int, int] | None: ...
def decode(
    data: Buffer, tables: Tables, max_values: int, header: Header | None = None, /
) -> tuple[tuple[Value, ...], list[int], int]: ...
@final
class Decoded:
    """A decode kept for dump(): every subset's values, with the tables it was made with."""

    @property
    def subsets(self) -> int: ...

def decode_for_dump(
    data: Buffer, tables: Tables, max_values: int, header: Header | None = None, /
) -> tuple[Decoded, int]: ...
def columns_json(
    decoded: Decoded, unexpanded: Sequence[int], first: int, count: int, /
) -> str | None: ...
def dump(
    decoded: Decoded,
    json: bool,
    subsets: Sequence[int],
    total: int,
    chunk: int,
    write: Callable[[bytes], object],
    /,
) -> None: ...
def decode_arrays(
    data: Buffer, tables: Tables, max_values: int, header: Header | None = None, /
) -> dict[str, Any]: ...
def decode_level_arrays(
    data: Buffer, tables: Tables, max_values: int, header: Header | None = None, /
) -> dict[str, Any]: ...
def pick_columns(
    data: Buffer,
    tables: Tables,
    max_values: int,
    header: Header,
    columns: list[tuple[tuple[int, ...], int, bool]],
    /,
) -> dict[str, Any]: ...
def pick_batch(
    max_values: int,
    columns: list[tuple[tuple[int, ...], int, bool]],
    messages: list[tuple[Buffer, Tables, Header]],
    /,
) -> dict[str, Any]: ...
def encode(
    tables: Tables,
    fields: Mapping[str, Any],
    section2: Buffer,
    subsets: Sequence[Sequence[Value | int | float | str | bytes | None]] | Buffer,
    codes: Sequence[Sequence[int]] | Sequence[int] | None,
    /,
) -> bytes: ...
def reencode(
    data: Buffer,
    tables: Tables,
    max_values: int,
    header: Header,
    section1_tail: Buffer,
    section2: Buffer,
    even_sections: bool,
    chosen: Sequence[int] | None,
    /,
) -> bytes: ...

# (data, tables, max_values, header) of each message.
_BatchItem = tuple[Buffer, Tables, int, Header]

def decode_batch(items: list[_BatchItem], /) -> dict[str, Any]: ...

# Only in a benchmark build (CMake's MERVANE_BENCH).
def floor(count: int, layout: str, /) -> list[object]: ...
def store_versions(path: str, /) -> list[int]: ...
def store_local_sets(path: str, /) -> list[tuple[int, int, int, int, bool]]: ...
def store_names(path: str, /) -> dict[int, tuple[str, str]]: ...
