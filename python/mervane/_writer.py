"""Writing messages: values in the order their descriptors expand to, as a decode gives them
out, become an edition 4 message."""

from __future__ import annotations

import datetime as _dt
import os
from collections.abc import Iterable, Mapping, Sequence
from typing import IO, TYPE_CHECKING, Any, Union

from . import _native
from ._tables import StrPath, TableFinder, Tables

if TYPE_CHECKING:
    from ._reader import Message

# The section 1 fields encode() takes, with their defaults (the typical time defaults to now).
SECTION1_DEFAULTS: dict[str, int] = {
    "master_table_number": 0,
    "originating_centre": 0,
    "originating_subcentre": 0,
    "update_sequence_number": 0,
    "data_category": 0,
    "international_data_subcategory": 255,
    "local_data_subcategory": 0,
    "local_tables_version_number": 0,
}
_TIME_FIELDS = (
    "typical_year",
    "typical_month",
    "typical_day",
    "typical_hour",
    "typical_minute",
    "typical_second",
)

Destination = Union[StrPath, IO[bytes]]


def message_bytes(message: Message, subsets: Sequence[int] | None = None) -> bytes:
    """`message` written again as edition 4 from its decoded values, or only the subsets chosen
    by index, in the order given."""
    chosen = None
    if subsets is not None:
        every = range(message.number_of_subsets)
        chosen = [every[i] for i in subsets]
    parts = (_section1_tail(message), _section2(message), _padded(message), chosen)
    try:
        return _native.reencode(
            message.data, message.tables._native, message._max_values, message._header, *parts
        )
    except _native.Error as error:
        if error.kind == "bad_value":
            raise
    # A message its declared tables do not read: decoded as the reader decodes it (with the
    # tables of the version that reads it, or failing as the reader fails), then written.
    message.subsets
    return _native.reencode(
        message.data, message.tables._native, message._max_values, message._header, *parts
    )


def replaced_bytes(
    message: Message, changes: Mapping[int | str, object], subsets: Sequence[int] | None
) -> bytes:
    """`message` written again with the values `changes` finds in the chosen subsets changed:
    see Message.replace()."""
    every = message.decode()
    chosen = range(len(every)) if subsets is None else [range(len(every))[i] for i in subsets]
    values: list[list[Any]] = [list(s) for s in every]
    for key, new in changes.items():
        found = False
        for k in chosen:
            for i in every[k].places(key):
                old = values[k][i]
                values[k][i] = new(old.value) if callable(new) else new
                found = True
        if not found:
            raise KeyError(f"{key!r} is in none of the chosen subsets")
    fields: dict[str, Any] = {name: getattr(message, name) for name in SECTION1_DEFAULTS}
    for name in (*_TIME_FIELDS, "master_tables_version_number", "unexpanded_descriptors"):
        fields[name] = getattr(message, name)
    fields["observed_data"] = message.observed_data
    fields["compressed_data"] = message.compressed_data
    fields["even_sections"] = _padded(message)
    fields["section1_tail"] = _section1_tail(message)
    return _native.encode(message.tables._native, fields, _section2(message), values, None)


def _padded(message: Message) -> bool:
    """Whether the message's writer padded sections 3 and 4 to an even length: section 3 says
    so when its descriptors leave it odd, else section 4 is the witness."""
    if message.edition < 4:
        return True
    unpadded = 7 + 2 * len(message.unexpanded_descriptors)
    if unpadded % 2 == 1:
        return message.section3_length > unpadded
    return message.section4_length % 2 == 0


def _section1_tail(message: Message) -> bytes:
    """Section 1's octets after the 22nd (a centre's own), which edition 4 keeps."""
    if message.edition < 4 or message.section1_length <= 22:
        return b""
    return bytes(message.data[8 + 22 : 8 + message.section1_length])


def _section2(message: Message) -> bytes:
    if not message.local_section_present:
        return b""
    start = 8 + message.section1_length
    return bytes(message.data[start + 4 : start + message.section2_length])


def encode(
    descriptors: Sequence[int],
    subsets: Any,
    *,
    compressed: bool = False,
    observed: bool = True,
    even_sections: bool = True,
    tables: Tables | StrPath | None = None,
    local_tables: Sequence[StrPath] = (),
    section2: bytes = b"",
    typical_time: _dt.datetime | None = None,
    **header: int,
) -> bytes:
    """One edition 4 message of `descriptors` (section 3, as given) and `subsets`, compressed
    or not.

    subsets: one entry per subset, its values in the order the descriptors expand to
        (replication factors included, operator markers left out): a sequence of values, a
        sequence of (key, value) pairs or a dict of them, where a key is a descriptor code, an
        element's key ("airTemperature", "airTemperature#2" as to_pandas names a later
        occurrence) or its name. A pandas DataFrame or a 2-D NumPy array gives one subset per
        row. A value is None or NaN (missing), a number in the element's unit, a code figure,
        or a str or bytes for a text.
    header: section 1 fields under their Message names (originating_centre, data_category,
        master_tables_version_number ...); the master version defaults to the newest the tables
        hold, the typical time to `typical_time`, else to now.
    even_sections:
        pad sections 3 and 4 to an even length, as editions before 4 required.
    tables, local_tables:
        as for read(); by default the tables the header's fields choose.
    """
    fields: dict[str, Any] = dict(SECTION1_DEFAULTS)
    unknown = set(header) - set(SECTION1_DEFAULTS) - {"master_tables_version_number"}
    unknown -= set(_TIME_FIELDS)
    if unknown:
        raise TypeError(f"encode() got unexpected header fields: {', '.join(sorted(unknown))}")
    fields.update(header)
    when = typical_time or _dt.datetime.now(_dt.timezone.utc)
    for name in _TIME_FIELDS:
        fields.setdefault(name, getattr(when, name.removeprefix("typical_")))
    finder = TableFinder(tables, tuple(local_tables))
    if "master_tables_version_number" not in fields:
        held = finder.versions()
        if finder.fixed is None and not held:
            raise ValueError("no master table versions found: give master_tables_version_number")
        fields["master_tables_version_number"] = held[-1] if held else 0
    chosen = finder.fixed or finder.choose(
        (
            fields["master_table_number"],
            fields["master_tables_version_number"],
            fields["local_tables_version_number"],
            fields["originating_centre"],
            fields["originating_subcentre"],
        )
    )
    fields["observed_data"] = observed
    fields["compressed_data"] = compressed
    fields["even_sections"] = even_sections
    fields["section1_tail"] = b""
    fields["unexpanded_descriptors"] = list(descriptors)
    values, codes = _subsets(chosen, list(descriptors), subsets)
    return _native.encode(chosen._native, fields, section2, values, codes)


def _subsets(tables: Tables, descriptors: list[int], subsets: Any) -> tuple[Any, Any]:
    """The values of each subset, and the descriptor each is for where keys say so: numbers
    only (a DataFrame of numbers, an array) go as one float64 array, with a code per column."""
    columns = getattr(subsets, "columns", None)
    if columns is not None and hasattr(subsets, "itertuples"):
        # A DataFrame: a row per subset, its columns' labels as keys.
        by_key = _Keys(tables, descriptors)
        labels = [by_key.code(label) for label in columns]
        if all(kind in "biuf" for kind in (dtype.kind for dtype in subsets.dtypes)):
            return _float_rows(subsets.to_numpy(dtype="float64")), labels
        rows = [list(row) for row in subsets.itertuples(index=False, name=None)]
        return rows, [labels] * len(rows)
    if hasattr(subsets, "ndim") and hasattr(subsets, "tolist"):
        if subsets.ndim != 2:
            raise ValueError(f"an array of subsets has one row per subset, not {subsets.ndim} axes")
        if subsets.dtype.kind in "biuf":
            return _float_rows(subsets), None
        return subsets.tolist(), None
    keys: _Keys | None = None
    values: list[list[Any]] = []
    codes: list[list[int]] = []
    keyed = False
    for subset in subsets:
        items: Iterable[Any] = subset.items() if isinstance(subset, Mapping) else subset
        row: list[Any] = []
        row_codes: list[int] = []
        for item in items:
            if isinstance(item, tuple) and len(item) == 2:
                keys = keys or _Keys(tables, descriptors)
                row_codes.append(keys.code(item[0]))
                row.append(item[1])
                keyed = True
            else:
                row_codes.append(0)
                row.append(item)
        values.append(row)
        codes.append(row_codes)
    return values, codes if keyed else None


def _float_rows(array: Any) -> Any:
    import numpy as np

    return np.ascontiguousarray(array, dtype=np.float64)


class _Keys:
    """Descriptor codes by the keys and names of the elements the descriptors expand to."""

    def __init__(self, tables: Tables, descriptors: list[int]):
        self.codes: dict[str, int] = {"associatedField": 999999}
        for code in dict.fromkeys(tables.expand(descriptors)):
            if code // 1000 == 205:
                self.codes.setdefault("characterInsertion", code)
            if code // 100000 != 0:
                continue
            element = tables.element(code)
            if element is not None:
                self.codes.setdefault(element.abbreviation, code)
                self.codes.setdefault(element.name, code)

    def code(self, key: object) -> int:
        if isinstance(key, int):
            return key
        if isinstance(key, str):
            found = self.codes.get(key.split("#", 1)[0])
            if found:
                return found
        raise KeyError(f"{key!r} is no element of the message's descriptors")


def write(destination: Destination, messages: Iterable[Message | bytes]) -> int:
    """Writes `messages` (Message objects, written again from their values, or the bytes of
    messages) one after another to a path or a binary file object; gives the bytes written."""
    if isinstance(destination, (str, os.PathLike)):
        with open(destination, "wb") as stream:
            return write(stream, messages)
    total = 0
    for message in messages:
        data = message if isinstance(message, (bytes, bytearray)) else message.to_bytes()
        destination.write(data)
        total += len(data)
    return total
