"""The columnar form every export is written from: an Arrow table of one row per subset and one
column per element occurrence, labelled as `to_pandas()` labels it, with each column's
descriptor, name and unit in its field metadata."""

from __future__ import annotations

import re
from collections.abc import Iterable, Sequence
from typing import TYPE_CHECKING, Any

import numpy as np

from ._arrays import describer

if TYPE_CHECKING:
    import pyarrow as pa

    from ._reader import Message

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
    message: Message, columns: Sequence[str] | None = None, **options: Any
) -> pa.Table:
    """The Arrow table of a message (see Message.to_arrow)."""
    pa = pyarrow()
    frame = message.to_pandas(**options)
    if columns is not None:
        frame = frame[[c for c in columns if c in frame.columns]]
    labels = column_labels(message, bool(options.get("names")))
    arrays = []
    fields = []
    for label in frame.columns:
        data = frame[label].to_numpy()
        described = _field_of(label, labels)
        if data.dtype == object:
            # Texts, with None where missing: a column of missing texts is still a text column.
            array = pa.array(data, type=pa.string(), from_pandas=True)
        elif data.dtype.kind == "f":
            array = pa.array(data, mask=np.isnan(data))
        else:
            array = pa.array(data, from_pandas=True)
        metadata = None
        if described is not None:
            code, name, unit = described
            metadata = {"descriptor": f"{code:06d}", "name": name, "unit": unit}
        fields.append(pa.field(label, array.type, metadata=metadata))
        arrays.append(array)
    return pa.Table.from_arrays(arrays, schema=pa.schema(fields))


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
