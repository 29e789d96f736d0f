"""Choosing messages and subsets: by the header before any decoding, then by values.

A filter is a mapping {key: condition}; every condition must hold. Keys are header fields
(`data_category`, `originating_centre`, `datetime`: section 1's time, ...), computed keys
(`wmo_station_id`, `wigos_id`, `observation_time`, `latitude`, `longitude`) or elements (by
key, name or descriptor, "#2" for a later occurrence). A condition is a value (equality), a set
or list (membership), a (low, high) tuple (an inclusive range, None for an open end; a
longitude range whose low end is above its high end crosses the antimeridian), or a callable
that keeps a present value when it returns true. A missing value matches nothing.
"""

from __future__ import annotations

import datetime as _dt
import difflib
import uuid
from collections.abc import Callable, Mapping
from typing import TYPE_CHECKING, Any, NamedTuple

from . import _native
from ._computed import COMPUTED, first_index, of_arrays
from ._keys import _elements, _key_of, _split, reference_tables
from ._lazy_numpy import LazyNumPy

if TYPE_CHECKING:
    import numpy as np

    from ._arrays import Arrays
    from ._reader import Message
    from ._tables import TableFinder
else:
    np = LazyNumPy(globals())

Where = Mapping[str, Any]
Test = Callable[["np.ndarray"], "np.ndarray"]

#: Header fields of section 1 under the names other BUFR tools give them.
HEADER_ALIASES = {
    "edition": "edition",
    "bufrHeaderCentre": "originating_centre",
    "bufrHeaderSubCentre": "originating_subcentre",
    "updateSequenceNumber": "update_sequence_number",
    "dataCategory": "data_category",
    "internationalDataSubCategory": "international_data_subcategory",
    "dataSubCategory": "local_data_subcategory",
    "masterTablesVersionNumber": "master_tables_version_number",
    "localTablesVersionNumber": "local_tables_version_number",
    "typicalYear": "typical_year",
    "typicalMonth": "typical_month",
    "typicalDay": "typical_day",
    "typicalHour": "typical_hour",
    "typicalMinute": "typical_minute",
    "typicalSecond": "typical_second",
    "numberOfSubsets": "number_of_subsets",
    "compressedData": "compressed_data",
    "observedData": "observed_data",
    "typicalDate": "typical_date",
    "typicalTime": "typical_time",
}

# Fields made from several header fields.
_MADE = ("datetime", "typical_date", "typical_time")


def _header_value(header: _native.Header, field: str) -> Any:
    if field == "datetime":
        return _section1_time(header)
    if field == "typical_date":
        return header.typical_year * 10000 + header.typical_month * 100 + header.typical_day
    if field == "typical_time":
        return header.typical_hour * 10000 + header.typical_minute * 100 + header.typical_second
    return getattr(header, field)


def _section1_time(header: _native.Header) -> _dt.datetime | None:
    try:
        return _dt.datetime(
            header.typical_year,
            header.typical_month,
            header.typical_day,
            header.typical_hour,
            header.typical_minute,
            header.typical_second,
        )
    except ValueError:
        return None


# Conditions, each made into a test of an array: float64 (NaN where missing), object (None)
# or datetime64[ns] (NaT).


def _present(values: np.ndarray) -> np.ndarray:
    if values.dtype == object:
        return np.array([v is not None for v in values.tolist()], dtype=bool)
    if values.dtype.kind == "M":
        return ~np.isnat(values)
    return ~np.isnan(values)


def _as_time(bound: Any) -> np.datetime64:
    if isinstance(bound, str):
        bound = _dt.datetime.fromisoformat(bound)
    return np.datetime64(bound, "ns")


def _scalar(value: Any, times: bool) -> Any:
    if times:
        return _as_time(value)
    if isinstance(value, str):
        return value.strip()
    return value


def _texts(values: np.ndarray) -> list[Any]:
    return [v.strip() if isinstance(v, str) else v for v in values.tolist()]


def _equal(value: Any, times: bool) -> Test:
    wanted = _scalar(value, times)

    def test(values: np.ndarray) -> np.ndarray:
        if values.dtype == object:
            return np.array([v == wanted for v in _texts(values)], dtype=bool)
        return values == wanted

    return test


def _member(choices: Any, times: bool) -> Test:
    wanted = [_scalar(c, times) for c in choices]

    def test(values: np.ndarray) -> np.ndarray:
        if values.dtype == object:
            found = set(wanted)
            return np.array([v is not None and v in found for v in _texts(values)], dtype=bool)
        return np.isin(values, wanted) if wanted else np.zeros(len(values), dtype=bool)

    return test


def _between(low: Any, high: Any, times: bool, wraps: bool) -> Test:
    low = None if low is None else _scalar(low, times)
    high = None if high is None else _scalar(high, times)
    crossing = wraps and low is not None and high is not None and low > high

    def test(values: np.ndarray) -> np.ndarray:
        present = _present(values)
        if values.dtype == object:
            return np.array(
                [
                    p and (low is None or v >= low) and (high is None or v <= high)
                    for p, v in zip(present.tolist(), _texts(values))
                ],
                dtype=bool,
            )
        above = values >= low if low is not None else present
        below = values <= high if high is not None else present
        return (above | below) & present if crossing else above & below

    return test


def _called(function: Callable[[Any], Any]) -> Test:
    def test(values: np.ndarray) -> np.ndarray:
        present = _present(values)
        items = values.astype("M8[us]").tolist() if values.dtype.kind == "M" else values.tolist()
        return np.array(
            [bool(p and function(v)) for p, v in zip(present.tolist(), items)], dtype=bool
        )

    return test


def _condition(key: str, condition: Any, times: bool, wraps: bool = False) -> Test:
    if callable(condition):
        return _called(condition)
    if isinstance(condition, tuple):
        if len(condition) != 2:
            raise ValueError(
                f"where={key!r}: a tuple is a (low, high) range, not {len(condition)} items"
            )
        return _between(*condition, times, wraps)
    if isinstance(condition, (set, frozenset, list, range)):
        return _member(condition, times)
    if isinstance(condition, (str, int, float, np.number, _dt.date, np.datetime64)):
        return _equal(condition, times)
    raise TypeError(
        f"where={key!r}: a condition is a value, a set or list, a (low, high) tuple or a "
        f"callable, not {type(condition).__name__}"
    )


class UnknownKeyError(ValueError):
    """A where= key that names no header field, computed key or element."""


class _ValueKey(NamedTuple):
    """A condition on values: a computed key, or the occurrence of an element's codes."""

    label: str
    computed: bool
    codes: tuple[int, ...]
    occurrence: int
    text: bool
    test: Test


class Filter:
    """A compiled where= mapping: header conditions, checked before any decoding, then value
    conditions, checked on a message's arrays subset by subset."""

    def __init__(self, where: Where, finder: TableFinder) -> None:
        if not isinstance(where, Mapping):
            raise TypeError(f"where must be a mapping of keys to conditions, not {where!r}")
        self.header: list[tuple[str, Test]] = []
        self.values: list[_ValueKey] = []
        self._token = uuid.uuid4().hex
        for key, condition in where.items():
            if not isinstance(key, (str, int)) or isinstance(key, bool):
                raise TypeError(f"a where= key is a field, key or descriptor, not {key!r}")
            field = HEADER_ALIASES.get(key, key) if isinstance(key, str) else None
            if field in _native.HEADER_FIELDS or field in _MADE:
                self.header.append((field, _condition(key, condition, field == "datetime")))
            elif key in COMPUTED:
                test = _condition(key, condition, key == "observation_time", key == "longitude")
                self.values.append(_ValueKey(key, True, (), 1, key == "wigos_id", test))
            else:
                self.values.append(self._element(key, condition, finder))

    @staticmethod
    def _element(key: str | int, condition: Any, finder: TableFinder) -> _ValueKey:
        tables = reference_tables(finder)
        elements = _elements(tables)
        wanted, occurrence = _split(key)
        found = _key_of(wanted, elements)
        if found is None:
            known = [*_native.HEADER_FIELDS, *_MADE, *HEADER_ALIASES, *COMPUTED, *elements]
            close = difflib.get_close_matches(str(wanted), known, n=3, cutoff=0.6)
            hint = f"; the closest known: {', '.join(close)}" if close else ""
            raise UnknownKeyError(
                f"where= key {key!r} is no header field, computed key, element key, element "
                f"name or descriptor of the reference tables ({tables.source}){hint}"
            )
        element = elements[found]
        codes = element.codes
        if isinstance(wanted, str) and wanted != found:
            folded = wanted.casefold()
            codes = [c for e in elements.values() if e.name.casefold() == folded for c in e.codes]
        test = _condition(str(key), condition, False)
        return _ValueKey(str(key), False, tuple(sorted(set(codes))), occurrence, element.text, test)

    def __dask_tokenize__(self) -> str:
        # A condition may be any callable, which has no lasting token: each compiled filter
        # names its own Dask tasks.
        return self._token

    def keeps(self, header: _native.Header) -> bool:
        """Whether the header conditions hold for a message."""
        for field, test in self.header:
            value = _header_value(header, field)
            if value is None:
                return False
            if field == "datetime":
                column = np.array([np.datetime64(value, "ns")])
            elif isinstance(value, (int, float)):
                column = np.array([value], dtype=np.float64)
            else:
                column = np.array([value], dtype=object)
            if not test(column)[0]:
                return False
        return True

    def select(self, message: Message, arrays: Arrays) -> np.ndarray:
        """The numbers of the subsets the value conditions keep."""
        kept = np.ones(arrays.subsets, dtype=bool)
        for key in self.values:
            if not kept.any():
                break
            if key.computed:
                column = of_arrays(arrays, message.datetime, [key.label])[key.label]
            else:
                column = element_column(arrays, key.codes, key.occurrence, key.text)
            kept &= key.test(column)
        return np.flatnonzero(kept)


def element_column(
    arrays: Arrays, codes: tuple[int, ...], occurrence: int, text: bool
) -> np.ndarray:
    """Per subset, the value of the `occurrence`-th value of `codes` (NaN or None where it has
    none)."""
    n = arrays.subsets
    if arrays.column_major:
        columns = np.flatnonzero(np.isin(arrays._raw("descriptors", np.uint32), codes))
        if len(columns) < occurrence:
            return np.full(n, None, dtype=object) if text else np.full(n, np.nan)
        index = np.arange(n, dtype=np.int64) * arrays._parts["columns"] + columns[occurrence - 1]
    elif len(codes) == 1 and occurrence == 1:
        index = first_index(arrays, codes[0])
    else:
        at = np.flatnonzero(np.isin(arrays.descriptor, codes))
        owner = arrays.subset[at]
        rank = np.arange(len(at)) - np.searchsorted(owner, owner, side="left")
        keep = rank == occurrence - 1
        index = np.full(n, -1, dtype=np.int64)
        index[owner[keep]] = at[keep]
    present = index >= 0
    if text:
        texts = arrays.text
        out = np.full(n, None, dtype=object)
        for k in np.flatnonzero(present).tolist():
            out[k] = texts.get(int(index[k]))
        return out
    out = np.full(n, np.nan)
    out[present] = arrays.value[index[present]]
    return out
