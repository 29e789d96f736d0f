"""The columnar form every export is written from: an Arrow table of one row per subset and one
column per element occurrence, labelled as `to_pandas()` labels it, whose field metadata gives
each column's descriptor, name and unit."""

from __future__ import annotations

import functools
import re
from collections.abc import Iterable, Sequence
from typing import TYPE_CHECKING, Any

from ._arrays import _MARKER_FLOOR, _unique, describer

if TYPE_CHECKING:
    import numpy as np
    import pyarrow as pa

    from ._arrays import Grid
    from ._reader import Message
else:
    from ._arrays import np  # NumPy imported when first used: `mervane dump` makes no array

# A later occurrence's label: the first one's and "#k".
_OCCURRENCE = re.compile(r"(.+)#[1-9][0-9]*")


def pyarrow() -> Any:
    try:
        import pyarrow as pa
    except ImportError as error:  # pragma: no cover - depends on the environment
        raise ImportError('Arrow tables need pyarrow: pip install "mervane[arrow]"') from error
    return pa


def column_labels(message: Message, names: bool = False) -> dict[str, tuple[int, str, str]]:
    """{label: (descriptor, name, unit)} of the elements a message's descriptors expand to;
    a later occurrence's label ("airTemperature#2") is looked up by its first one's."""
    tables = message.tables
    describe = describer(tables)
    try:
        expanded = tables.expand(message.unexpanded_descriptors)
    except ValueError:
        expanded = []
    labels: dict[str, tuple[int, str, str]] = {}
    for code in dict.fromkeys(expanded):
        if code >= 100000:
            continue
        described = describe(code)
        element = tables.element(code)
        unit = element.unit if element is not None else ""
        labels.setdefault(described.name if names else described.key, (code, described.name, unit))
    return labels


def _field_of(label: str, labels: dict[str, tuple[int, str, str]]) -> tuple[int, str, str] | None:
    found = labels.get(label)
    if found is None:
        marked = _OCCURRENCE.fullmatch(label)
        if marked is not None:
            found = labels.get(marked.group(1))
    return found


def message_table(
    message: Message,
    columns: Sequence[str] | None = None,
    *,
    markers: bool = False,
    names: bool = False,
    **options: Any,
) -> pa.Table:
    """The Arrow table of a message (see Message.to_arrow)."""
    pa = pyarrow()
    # The grid holds every subset: a message some of whose subsets a filter left out, or rows
    # that to_pandas() shapes otherwise, take its frame.
    whole = not options and getattr(message, "selected", None) is None
    grid = message.arrays().grid() if whole else None
    if grid is not None:
        labels, arrays = _grid_columns(pa, grid, markers, names)
    else:
        # Converted at one call (NaN becomes null).
        frame = message.to_pandas(markers=markers, names=names, **options)
        table = pa.Table.from_pandas(frame, preserve_index=False)
        labels, arrays = table.column_names, table.columns
    wanted = range(len(labels))
    if columns is not None:
        place = {label: i for i, label in enumerate(labels)}
        wanted = [place[c] for c in columns if c in place]  # type: ignore[assignment]
    described = column_labels(message, names)
    fields = []
    kept = []
    for i in wanted:
        label, array = labels[i], arrays[i]
        if pa.types.is_null(array.type) or pa.types.is_large_string(array.type):
            # A text missing in every subset is still a text; one string type for all.
            array = array.cast(pa.string())
        fields.append(_field(label, array.type, _field_of(label, described)))
        kept.append(array)
    return pa.Table.from_arrays(kept, schema=pa.schema(fields))


@functools.lru_cache(maxsize=1 << 14)
def _field(label: str, kind: pa.DataType, described: tuple[int, str, str] | None) -> pa.Field:
    # The same columns recur message after message: each field is made once.
    pa = pyarrow()
    metadata = None
    if described is not None:
        code, name, unit = described
        metadata = {"descriptor": f"{code:06d}", "name": name, "unit": unit}
    return pa.field(label, kind, metadata=metadata)


def _grid_columns(pa: Any, grid: Grid, markers: bool, names: bool) -> tuple[list[str], list[Any]]:
    """The labels and Arrow arrays of a grid's columns, as to_pandas() labels them."""
    describe = grid._describe
    assert describe is not None
    # One column after another in memory, and their missing values, at one call each.
    subsets = grid.shape[0]
    values = np.ascontiguousarray(grid.values.T).ravel()
    flat = pa.array(values, mask=np.isnan(values))
    labels: list[str] = []
    arrays: list[Any] = []
    seen: dict[str, int] = {}
    for c, (code, label) in enumerate(
        zip(grid.descriptors.tolist(), grid.names if names else grid.keys)
    ):
        if not markers and _MARKER_FLOOR <= code < 300000:
            continue
        labels.append(_unique(label, seen))
        if describe(code).text:
            texts = grid.texts
            arrays.append(pa.array([texts.get((k, c)) for k in range(subsets)], pa.string()))
        else:
            arrays.append(flat.slice(c * subsets, subsets))
    return labels, arrays


def joined(tables: Iterable[pa.Table], columns: Sequence[str] | None = None) -> pa.Table:
    """The rows of `tables` one after the other, over the union of their columns (null where a
    table lacks one); with `columns`, those in that order, each of which some table must have."""
    pa = pyarrow()
    tables = list(tables)
    table = pa.concat_tables(tables, promote_options="permissive") if tables else pa.table({})
    if columns is None:
        return table
    absent = [c for c in columns if c not in table.column_names]
    if absent and tables:
        raise ValueError(f"no message has the column {', '.join(map(repr, absent))}")
    return table.select([c for c in columns if c in table.column_names])


def units(table: pa.Table) -> dict[str, str]:
    """{column: unit} of the columns whose field metadata gives one."""
    found = {}
    for field in table.schema:
        metadata = field.metadata or {}
        unit = metadata.get(b"unit")
        if unit is not None:
            found[field.name] = unit.decode()
    return found


def field_attributes(field: pa.Field) -> dict[str, str]:
    """A column's descriptor, name and unit, as attributes."""
    metadata = field.metadata or {}
    attributes = {}
    for key, attribute in (
        (b"unit", "units"),
        (b"name", "long_name"),
        (b"descriptor", "descriptor"),
    ):
        if key in metadata:
            attributes[attribute] = metadata[key].decode()
    return attributes
