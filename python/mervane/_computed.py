"""Keys computed from a subset's elements: the station, the time and the place of an
observation, whichever descriptors a centre chose to carry them."""

from __future__ import annotations

import datetime as _dt
from collections.abc import Iterable, Sequence
from typing import TYPE_CHECKING, Any

from ._lazy_numpy import LazyNumPy

if TYPE_CHECKING:
    import numpy as np

    from ._arrays import Arrays
    from ._native import Value
else:
    np = LazyNumPy(globals())

#: The computed keys and the dtype of their columns.
COMPUTED = {
    "wmo_station_id": "float64",
    "wigos_id": "object",
    "observation_time": "datetime64[ns]",
    "latitude": "float64",
    "longitude": "float64",
}

_BLOCK, _STATION = 1001, 1002
_WIGOS = (1125, 1126, 1127, 1128)
_TIME = (4001, 4002, 4003, 4004, 4005, 4006)
# The precise form first, then the coarse one.
_LATITUDE = (5001, 5002)
_LONGITUDE = (6001, 6002)
_ALL = (_BLOCK, _STATION, *_WIGOS, *_TIME, *_LATITUDE, *_LONGITUDE)


# On a subset's values


def _firsts(values: Iterable[Value]) -> dict[int, Any]:
    """{descriptor: value of its first occurrence} of the descriptors the keys read."""
    found: dict[int, Any] = {}
    for v in values:
        code = v.descriptor
        if code in _ALL and code not in found:
            found[code] = v.value
    return found


def station_id(block: Any, station: Any) -> int | None:
    if block is None or station is None:
        return None
    return int(block) * 1000 + int(station)


def wigos_id(series: Any, issuer: Any, number: Any, local: Any) -> str | None:
    if series is None or issuer is None or number is None or not local:
        return None
    local = str(local).strip()
    if not local:
        return None
    return f"{int(series)}-{int(issuer)}-{int(number)}-{local}"


def observation_time(parts: Sequence[Any], fallback: _dt.datetime | None) -> _dt.datetime | None:
    """From year, month, day, hour, minute and second (the last two 0 where absent or
    missing); `fallback` (section 1's time) where the date and hour are not all there."""
    year, month, day, hour, minute, second = parts
    if year is None or month is None or day is None or hour is None:
        return fallback
    try:
        return _dt.datetime(
            int(year), int(month), int(day), int(hour), int(minute or 0), int(second or 0)
        )
    except ValueError:
        return fallback


def _either(found: dict[int, Any], codes: tuple[int, int]) -> float | None:
    value = found.get(codes[0])
    return found.get(codes[1]) if value is None else value


def of_values(values: Iterable[Value], fallback: _dt.datetime | None) -> dict[str, Any]:
    """The computed keys of one subset's values (None where its elements do not give one)."""
    found = _firsts(values)
    latitude, longitude = _either(found, _LATITUDE), _either(found, _LONGITUDE)
    return {
        "wmo_station_id": station_id(found.get(_BLOCK), found.get(_STATION)),
        "wigos_id": wigos_id(*(found.get(c) for c in _WIGOS)),
        "observation_time": observation_time([found.get(c) for c in _TIME], fallback),
        "latitude": None if latitude is None else float(latitude),
        "longitude": None if longitude is None else float(longitude),
    }


# On a message's arrays


def first_index(arrays: Arrays, code: int) -> np.ndarray:
    """Per subset, the long-form index of the first value of `code`, or -1."""
    n = arrays.subsets
    found = np.full(n, -1, dtype=np.int64)
    if arrays.column_major:
        columns = np.flatnonzero(arrays._raw("descriptors", np.uint32) == code)
        if len(columns):
            found[:] = np.arange(n, dtype=np.int64) * arrays._parts["columns"] + columns[0]
        return found
    at = np.flatnonzero(arrays.descriptor == code)
    if len(at):
        owners, first = np.unique(arrays.subset[at], return_index=True)
        found[owners] = at[first]
    return found


def _numbers(arrays: Arrays, index: np.ndarray) -> np.ndarray:
    """The numbers at `index` (NaN where -1)."""
    out = np.full(len(index), np.nan)
    present = index >= 0
    out[present] = arrays.value[index[present]]
    return out


def _coordinate(arrays: Arrays, codes: tuple[int, int]) -> np.ndarray:
    precise = _numbers(arrays, first_index(arrays, codes[0]))
    gaps = np.isnan(precise)
    if gaps.any():
        precise[gaps] = _numbers(arrays, first_index(arrays, codes[1]))[gaps]
    return precise


def _wigos_ids(arrays: Arrays) -> np.ndarray:
    out = np.full(arrays.subsets, None, dtype=object)
    local = first_index(arrays, _WIGOS[3])
    if not (local >= 0).any():
        return out
    numbers = [_numbers(arrays, first_index(arrays, code)) for code in _WIGOS[:3]]
    texts = arrays.text
    for k in np.flatnonzero(local >= 0).tolist():
        parts = [None if np.isnan(n[k]) else n[k] for n in numbers]
        out[k] = wigos_id(parts[0], parts[1], parts[2], texts.get(int(local[k])))
    return out


def _times(arrays: Arrays, fallback: _dt.datetime | None) -> np.ndarray:
    """As observation_time, for every subset at once."""
    year, month, day, hour, minute, second = (
        _numbers(arrays, first_index(arrays, code)) for code in _TIME
    )
    minute = np.nan_to_num(minute)
    second = np.nan_to_num(second)
    valid = ~(np.isnan(year) | np.isnan(month) | np.isnan(day) | np.isnan(hour))
    valid &= (year >= 1) & (year <= 9999) & (month >= 1) & (month <= 12) & (day >= 1)
    valid &= (hour <= 23) & (minute <= 59) & (second <= 59)
    out = np.full(arrays.subsets, np.datetime64("NaT"), dtype="M8[ns]")
    if valid.any():
        at = np.flatnonzero(valid)
        months = ((year[at] - 1970) * 12 + month[at] - 1).astype(np.int64).astype("M8[M]")
        days = months.astype("M8[D]") + (day[at] - 1).astype(np.int64)
        # A day past the end of its month is no date.
        real = days.astype("M8[M]") == months
        seconds = (hour[at] * 3600 + minute[at] * 60 + second[at]).astype(np.int64)
        out[at[real]] = (days.astype("M8[s]") + seconds)[real]
        valid[at[~real]] = False
    if fallback is not None:
        out[~valid] = np.datetime64(fallback, "ns")
    return out


def of_arrays(
    arrays: Arrays, fallback: _dt.datetime | None, keys: Iterable[str] = COMPUTED
) -> dict[str, np.ndarray]:
    """{key: one entry per subset} of the computed `keys`: float64 (NaN where absent), object
    (None) for wigos_id, datetime64[ns] (NaT) for observation_time."""
    out: dict[str, np.ndarray] = {}
    for key in keys:
        if key == "wmo_station_id":
            block = _numbers(arrays, first_index(arrays, _BLOCK))
            out[key] = block * 1000 + _numbers(arrays, first_index(arrays, _STATION))
        elif key == "wigos_id":
            out[key] = _wigos_ids(arrays)
        elif key == "observation_time":
            out[key] = _times(arrays, fallback)
        elif key == "latitude":
            out[key] = _coordinate(arrays, _LATITUDE)
        elif key == "longitude":
            out[key] = _coordinate(arrays, _LONGITUDE)
        else:
            raise KeyError(key)
    return out
