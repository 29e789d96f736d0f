"""Parquet, CSV, GeoJSON and NetCDF, each written from the one Arrow table of the messages."""

from __future__ import annotations

import math
import os
from collections.abc import Iterator, Sequence
from typing import TYPE_CHECKING, Any, Literal, Union

from ._columns import field_attributes, joined, message_table, pyarrow, units
from ._tables import StrPath

if TYPE_CHECKING:
    import pyarrow as pa
    import xarray as xr

    from ._reader import Message, Source

Format = Literal["parquet", "csv", "geojson", "netcdf"]
FORMATS: tuple[Format, ...] = ("parquet", "csv", "geojson", "netcdf")

# What an output's suffix says it is, when no format is named.
_SUFFIXES: dict[str, Format] = {
    ".parquet": "parquet",
    ".pq": "parquet",
    ".csv": "csv",
    ".geojson": "geojson",
    ".json": "geojson",
    ".nc": "netcdf",
    ".nc4": "netcdf",
    ".netcdf": "netcdf",
}

# The columns a feature's point is made of; the height is the first of these a row has.
_LATITUDE = "latitude"
_LONGITUDE = "longitude"
_HEIGHTS = ("height", "heightOfStationGroundAboveMeanSeaLevel", "heightOfStation", "altitude")

Sources = Union["Source", Sequence["Source"]]


def format_of(output: StrPath, to: str | None, option: str = "to=") -> Format:
    """The format named, else the one the output's suffix says."""
    if to is not None:
        if to not in FORMATS:
            raise ValueError(f"to must be one of {', '.join(FORMATS)}, not {to!r}")
        return to  # type: ignore[return-value]
    suffix = os.path.splitext(os.fspath(output))[1].lower()
    found = _SUFFIXES.get(suffix)
    if found is None:
        raise ValueError(
            f"no format given and {os.fspath(output)!r} does not end in a known suffix "
            f"({', '.join(_SUFFIXES)}); name one with {option}"
        )
    return found


def _sources(sources: Sources) -> list[Source]:
    if isinstance(sources, (str, os.PathLike, bytes, bytearray, memoryview)) or hasattr(
        sources, "read"
    ):
        return [sources]  # type: ignore[list-item]
    return list(sources)  # type: ignore[arg-type]


def _messages(sources: Sources, read_options: dict[str, Any]) -> Iterator[Message]:
    from ._reader import read

    for source in _sources(sources):
        with read(source, **read_options) as reader:
            yield from reader


def _split(options: dict[str, Any]) -> tuple[dict[str, Any], dict[str, Any]]:
    """(to_pandas()'s keywords, read's keywords) of `options`."""
    import inspect  # some milliseconds, which only a conversion pays

    from ._reader import Message

    shaping = set(inspect.signature(Message.to_pandas).parameters) - {"self"}
    frame = {k: v for k, v in options.items() if k in shaping}
    return frame, {k: v for k, v in options.items() if k not in shaping}


def to_arrow(sources: Sources, *, columns: Sequence[str] | None = None, **options: Any) -> pa.Table:
    """One Arrow table of every message of `sources` (a source `read` takes, or a list of
    them): one row per subset, columns labelled as `Message.to_pandas()` labels them (the union
    over the messages, null where a message lacks one), whose field metadata gives each
    column's descriptor, name and unit.
    `columns` keeps those columns, in that order. The other keywords are those of
    `Message.to_pandas` (markers=, names=, ...), which shape the rows, and those of `read`
    (tables=, local_tables=, errors=, ...)."""
    frame_options, read_options = _split(options)
    return joined(
        (message_table(m, columns, **frame_options) for m in _messages(sources, read_options)),
        columns,
    )


def convert(
    sources: Sources,
    output: StrPath,
    *,
    to: Format | None = None,
    columns: Sequence[str] | None = None,
    **options: Any,
) -> None:
    """Writes every message of `sources` to `output` as Parquet, CSV, GeoJSON or NetCDF (`to`,
    else what the output's suffix says: .parquet, .csv, .geojson, .nc), from the table
    `to_arrow` gives with the same arguments."""
    kind = format_of(output, to)
    table = to_arrow(sources, columns=columns, **options)
    write(table, output, kind)


def write(table: pa.Table, output: StrPath, kind: Format) -> None:
    """Writes an Arrow table of messages as `kind`."""
    if kind == "parquet":
        import pyarrow.parquet as pq

        pq.write_table(table, output)
    elif kind == "csv":
        import pyarrow.csv as csv

        csv.write_csv(table, output)
    elif kind == "geojson":
        import json

        with open(output, "w", encoding="utf-8") as file:
            json.dump(geojson(table), file, ensure_ascii=False, allow_nan=False)
    else:
        table_dataset(table).to_netcdf(output)


def _finite(value: object) -> object:
    # JSON has no NaN or infinity.
    return None if isinstance(value, float) and not math.isfinite(value) else value


def geojson(table: pa.Table) -> dict[str, Any]:
    """A GeoJSON FeatureCollection of an Arrow table of messages: one Feature per row, a Point
    at its longitude, latitude (and height, where it has one) or no geometry where it lacks a
    position, every column in its properties, and the collection's "units" giving each
    column's unit."""
    features = []
    for row in table.to_pylist():
        properties = {key: _finite(value) for key, value in row.items()}
        latitude, longitude = properties.get(_LATITUDE), properties.get(_LONGITUDE)
        geometry = None
        if isinstance(latitude, (int, float)) and isinstance(longitude, (int, float)):
            point: list[object] = [longitude, latitude]
            height = next(
                (properties[h] for h in _HEIGHTS if isinstance(properties.get(h), (int, float))),
                None,
            )
            if height is not None:
                point.append(height)
            geometry = {"type": "Point", "coordinates": point}
        features.append({"type": "Feature", "geometry": geometry, "properties": properties})
    return {"type": "FeatureCollection", "units": units(table), "features": features}


def table_dataset(table: pa.Table) -> xr.Dataset:
    """An xarray Dataset of an Arrow table of messages: a variable per column along a `subset`
    dimension, with its unit, name and descriptor as attributes, latitude and longitude as
    coordinates; texts are strings, "" where missing, as NetCDF has no missing string."""
    import numpy as np

    from ._xarray import xarray

    pa, xr = pyarrow(), xarray()
    variables = {}
    for field, column in zip(table.schema, table.columns):
        if pa.types.is_string(field.type) or pa.types.is_large_string(field.type):
            data = np.array(column.fill_null("").to_pylist(), dtype=object)
        else:
            data = column.to_numpy(zero_copy_only=False)
        variables[field.name] = xr.Variable(("subset",), data, attrs=field_attributes(field))
    dataset = xr.Dataset(variables)
    return dataset.set_coords([c for c in (_LATITUDE, _LONGITUDE) if c in dataset])
