"""Messages whose subsets share one structure as xarray Datasets, and the xarray backend that
opens a file of them (engine="mervane")."""

from __future__ import annotations

import os
from collections.abc import Hashable, Iterable
from typing import TYPE_CHECKING, Any

import numpy as np

from ._arrays import _MARKER_FLOOR, describer
from ._columns import column_labels

if TYPE_CHECKING:
    import xarray as xr

    from ._arrays import Grid
    from ._reader import Message

# Delayed replication factors: the group after one is repeated as often as its value says.
_FACTORS = (31000, 31001, 31002)
_CHANNEL = 5042  # channel number
_BEAM = 8085  # beam identifier
_IDENTIFIERS = (_CHANNEL, _BEAM)
_VERTICAL_CLASS = 7  # class 07: vertical coordinates (pressure, height, ...)
_TIME_PARTS = ("year", "month", "day", "hour", "minute", "second")


def _labels(grid: Grid, describe: Any) -> list[str | None]:
    """Each column's label as to_pandas() gives it (by key), None for operator markers."""
    seen: dict[str, int] = {}
    labels: list[str | None] = []
    for code in grid.descriptors.tolist():
        if _MARKER_FLOOR <= code < 300000:
            labels.append(None)
            continue
        key = describe(code).key
        count = seen.get(key, 0) + 1
        seen[key] = count
        labels.append(key if count == 1 else f"{key}#{count}")
    return labels


def _repeats(descriptors: np.ndarray, start: int, k: int, most: int) -> int:
    """How many times in a row the `k` descriptors at `start` are repeated, up to `most`."""
    n = 1
    first = descriptors[start : start + k]
    while n < most and (descriptors[start + n * k : start + (n + 1) * k] == first).all():
        n += 1
    return n


def _identifies(code: int) -> bool:
    """Whether a descriptor names what a repetition stands for: a channel, a beam, a level."""
    return code in _IDENTIFIERS or code // 1000 == _VERTICAL_CLASS


def _groups(grid: Grid) -> list[tuple[int, int, int]]:
    """(first column, members, repetitions) of each outermost replication: a delayed one whose
    repetitions hold the same descriptors in every subset, or a run of repetitions that begin
    with a channel, beam or vertical coordinate (a fixed replication has no factor to go by)."""
    descriptors = grid.descriptors
    values = grid.values
    found = []
    c = 0
    columns = len(descriptors)
    while c < columns:
        code = int(descriptors[c])
        if code in _FACTORS and len(values):
            factors = values[:, c]
            n = factors[0]
            # One repetition does not show where the group ends: its members stay flat.
            if np.isfinite(n) and n >= 2 and (factors == n).all():
                n = int(n)
                start = c + 1
                for k in range(1, (columns - start) // n + 1):
                    if _repeats(descriptors, start, k, n) == n:
                        found.append((start, k, n))
                        c = start + n * k
                        break
                else:
                    c += 1
                continue
        elif _identifies(code):
            later = np.flatnonzero(descriptors[c + 1 :] == code)
            if len(later):
                k = int(later[0]) + 1
                n = _repeats(descriptors, c, k, (columns - c) // k)
                if n >= 2:
                    found.append((c, k, n))
                    c += n * k
                    continue
        c += 1
    return found


def _dimension(members: list[int], taken: dict[str, int]) -> str:
    if _CHANNEL in members:
        base = "channel"
    elif _BEAM in members:
        base = "beam"
    elif any(code // 1000 == _VERTICAL_CLASS for code in members):
        base = "level"
    else:
        base = "repetition"
    count = taken.get(base, 0) + 1
    taken[base] = count
    return base if count == 1 else f"{base}_{count}"


def _column(grid: Grid, c: int, text: bool) -> np.ndarray:
    if not text:
        return grid.values[:, c]
    return np.array([grid.texts.get((k, c)) for k in range(grid.shape[0])], dtype=object)


def _times(dataset: xr.Dataset) -> np.ndarray | None:
    """Each subset's time from its year to second, NaT where they make no date."""
    import pandas as pd

    if not all(p in dataset for p in _TIME_PARTS[:4]):
        return None
    parts = {
        p: dataset[p].values if p in dataset else np.zeros(dataset.sizes["subset"])
        for p in _TIME_PARTS
    }
    return pd.to_datetime(pd.DataFrame(parts), errors="coerce").to_numpy()


def xarray() -> Any:
    try:
        import xarray as xr
    except ImportError as error:  # pragma: no cover - depends on the environment
        raise ImportError('xarray Datasets need xarray: pip install "mervane[xarray]"') from error
    return xr


def message_dataset(message: Message) -> xr.Dataset:
    """The Dataset of a message whose subsets share one structure (see Message.to_xarray)."""
    xr = xarray()

    grid = message.arrays().grid()
    if grid is None:
        raise ValueError(
            f"message {message.index} at byte {message.offset}: its subsets differ in "
            "structure; to_xarray() needs subsets that share one (to_pandas() takes any)"
        )
    tables = message.tables
    describe = describer(tables)
    labels = _labels(grid, describe)
    fields = column_labels(message)
    codes = grid.descriptors.tolist()

    def attributes(c: int) -> dict[str, str]:
        element = tables.element(codes[c]) if codes[c] < 100000 else None
        described = describe(codes[c])
        attrs = {"long_name": described.name, "descriptor": f"{codes[c]:06d}"}
        if element is not None:
            attrs["units"] = element.unit
        else:
            found = fields.get(described.key)
            if found is not None:
                attrs["units"] = found[2]
        return attrs

    variables: dict[str, Any] = {}
    coordinates: dict[str, Any] = {}
    grouped: set[int] = set()
    taken: dict[str, int] = {}
    for start, k, n in _groups(grid):
        dimension = _dimension(codes[start : start + k], taken)
        for member in range(k):
            c = start + member
            label = labels[c]
            if label is None:
                continue
            text = describe(codes[c]).text
            stack = [_column(grid, c + r * k, text) for r in range(n)]
            data = np.stack(stack, axis=1)
            if codes[c] in _IDENTIFIERS and not text and (data == data[:1]).all() and len(data):
                coordinates[dimension] = (dimension, data[0], attributes(c))
            variables[label] = xr.Variable(("subset", dimension), data, attributes(c))
        grouped.update(range(start, start + n * k))
    flat = {}
    for c, label in enumerate(labels):
        if label is None or c in grouped:
            continue
        flat[label] = xr.Variable(
            ("subset",), _column(grid, c, describe(codes[c]).text), attributes(c)
        )
    dataset = xr.Dataset({**flat, **variables}, coords=coordinates)
    dataset = dataset.set_coords([c for c in ("latitude", "longitude") if c in dataset])
    times = _times(dataset)
    if times is not None:
        dataset = dataset.assign_coords(time=("subset", times))
    elif message.datetime is not None:
        dataset = dataset.assign_coords(time=np.datetime64(message.datetime, "ns"))
    dataset.attrs.update(_message_attributes(message))
    return dataset


def _message_attributes(message: Message) -> dict[str, Any]:
    when = message.datetime
    return {
        "edition": message.edition,
        "originating_centre": message.originating_centre,
        "originating_subcentre": message.originating_subcentre,
        "data_category": message.data_category,
        "international_data_subcategory": message.international_data_subcategory,
        "master_tables_version_number": message.master_tables_version_number,
        "local_tables_version_number": message.local_tables_version_number,
        "typical_datetime": "" if when is None else when.isoformat(),
        "unexpanded_descriptors": " ".join(f"{d:06d}" for d in message.unexpanded_descriptors),
    }


def messages_dataset(messages: Iterable[Message]) -> xr.Dataset:
    """The Datasets of messages one after the other along `subset`; a variable or a repetition
    that some messages lack is missing (NaN) in their subsets."""
    xr = xarray()

    datasets = [message_dataset(m) for m in messages]
    if not datasets:
        return xr.Dataset()
    if len(datasets) == 1:
        return datasets[0]
    # A message of one repetition has its members flat: they become its first of many.
    repeated: dict[Hashable, tuple[Hashable, ...]] = {
        name: variable.dims
        for dataset in datasets
        for name, variable in dataset.data_vars.items()
        if variable.ndim == 2
    }
    datasets = [_widened(d, repeated) for d in datasets]
    # Repetitions without a coordinate of their own (levels of soundings of differing depth)
    # are padded to the most any message has; those with one (channels, beams) are aligned.
    most: dict[Hashable, int] = {}
    for dataset in datasets:
        for dimension, size in dataset.sizes.items():
            if dimension != "subset" and dimension not in dataset.indexes:
                most[dimension] = max(most.get(dimension, 0), size)
    datasets = [
        d.pad({k: (0, n - d.sizes[k]) for k, n in most.items() if k in d.sizes and d.sizes[k] < n})
        for d in datasets
    ]
    return xr.concat(
        datasets,
        dim="subset",
        data_vars="all",
        coords="different",
        compat="equals",
        join="outer",
        combine_attrs="drop_conflicts",
    )


def _widened(dataset: xr.Dataset, repeated: dict[Hashable, tuple[Hashable, ...]]) -> xr.Dataset:
    """`dataset` with each flat variable that other messages repeat along a dimension given
    as the first repetition along it (missing in the others)."""
    for name, dims in repeated.items():
        variable = dataset.data_vars.get(name)
        if variable is None or variable.dims != ("subset",):
            continue
        size = dataset.sizes.get(dims[1], 1)
        text = variable.dtype.kind not in "fiu"
        data = np.full(
            (variable.shape[0], size), None if text else np.nan, object if text else float
        )
        data[:, 0] = variable.values
        dataset = dataset.assign({name: (dims, data, variable.attrs)})
    return dataset


try:
    from xarray.backends import BackendEntrypoint
except ImportError:  # pragma: no cover - xarray is optional
    BackendEntrypoint = object  # type: ignore[assignment,misc]


class MervaneBackend(BackendEntrypoint):  # type: ignore[misc,valid-type]
    """xr.open_dataset(path, engine="mervane"): the messages of a BUFR file whose subsets share
    one structure, one after the other along `subset` (see Message.to_xarray). Keywords of
    `mervane.read` (tables=, local_tables=, versions=, ...) pass through
    `backend_kwargs`."""

    description = "BUFR messages whose subsets share one structure"
    open_dataset_parameters = ("filename_or_obj", "drop_variables")

    def open_dataset(  # type: ignore[override]
        self,
        filename_or_obj: Any,
        *,
        drop_variables: Iterable[str] | None = None,
        **read_options: Any,
    ) -> xr.Dataset:
        from ._reader import read

        with read(filename_or_obj, **read_options) as reader:
            dataset = messages_dataset(reader)
        if drop_variables:
            dataset = dataset.drop_vars(list(drop_variables), errors="ignore")
        return dataset

    def guess_can_open(self, filename_or_obj: Any) -> bool:
        if not isinstance(filename_or_obj, (str, os.PathLike)):
            return False
        return os.path.splitext(os.fspath(filename_or_obj))[1].lower() in (".bufr", ".bfr")
