"""A message as levels: one row per repetition of the innermost replicated group, with the
values of the repetitions around it and of its subset outside any replication."""

from __future__ import annotations

from collections.abc import Callable
from typing import TYPE_CHECKING

from ._lazy_numpy import LazyNumPy

if TYPE_CHECKING:
    import numpy as np
    import pandas as pd

    from ._arrays import Arrays, Described
else:
    np = LazyNumPy(globals())

_MARKER_FLOOR = 200000


def _unique(name: str, seen: dict[str, int]) -> str:
    count = seen.get(name, 0) + 1
    seen[name] = count
    return name if count == 1 else f"{name}#{count}"


def _rows(
    index: np.ndarray, level: np.ndarray, parents: np.ndarray
) -> list[tuple[int, np.ndarray]]:
    """(leaf node, value indices in data order) of each row of one structure: the values `index`
    (in data order) at their level nodes. A row is a node no other node of the structure sits
    in, holding its own values and those of every node around it."""
    order = np.argsort(level, kind="stable")
    nodes, starts = np.unique(level[order], return_index=True)
    held = dict(zip(nodes.tolist(), np.split(index[order], starts[1:])))
    # The nodes of the structure: those holding values and every node around them.
    inside: set[int] = {0}
    for node in held:
        while node not in inside:
            inside.add(node)
            node = int(parents[node])
    outer = {int(parents[node]) for node in inside if node}
    empty = index[:0]
    rows = []
    for leaf in inside - outer:
        own = held.get(leaf, empty)
        chain = [own]
        node = leaf
        while node:
            node = int(parents[node])
            chain.append(held.get(node, empty))
        at = np.sort(np.concatenate(chain))
        # In the order of the data: by the row's first value of its own.
        rows.append((int(own[0]) if len(own) else int(at[0]) if len(at) else -1, leaf, at))
    rows.sort(key=lambda row: row[:2])
    return [(leaf, at) for _, leaf, at in rows]


def levels_frame(
    arrays: Arrays,
    describe: Callable[[int], Described],
    *,
    markers: bool,
    names: bool,
    subsets: np.ndarray | None = None,
) -> pd.DataFrame:
    """The rows of the levels layout for `subsets` (default all), led by a `subset` column; a
    column per element occurrence within a row, labelled as the subsets layout labels them."""
    import pandas as pd

    descriptor = arrays.descriptor
    level = arrays.level
    value = arrays.value
    parents = arrays.level_parent
    n = arrays.subsets
    chosen = np.arange(n) if subsets is None else np.asarray(subsets, dtype=np.int64)
    shown = np.ones(len(descriptor), dtype=bool)
    if not markers:
        shown = (descriptor < _MARKER_FLOOR) | (descriptor >= 300000)
    # (subset, leaf, value indices) of every row, in the order of the data.
    rows: list[tuple[int, int, np.ndarray]] = []
    if arrays.column_major:
        # Every subset shares one structure: the rows of the first, moved to each subset.
        width = arrays._parts["columns"]
        template = np.flatnonzero(shown[:width])
        shape = _rows(template, level[template], parents)
        for k in chosen.tolist():
            rows += [(k, leaf, at + k * width) for leaf, at in shape]
    else:
        starts = np.append(arrays._raw("subset_starts", np.uint32), len(descriptor))
        for k in chosen.tolist():
            at = np.arange(starts[k], starts[k + 1])
            at = at[shown[at]]
            rows += [(k, leaf, where) for leaf, where in _rows(at, level[at], parents)]
    # Rows of one structure (the same descriptors in the same order) become one block.
    groups: dict[tuple[int, ...], list[int]] = {}
    for r, (_, _, at) in enumerate(rows):
        groups.setdefault(tuple(descriptor[at].tolist()), []).append(r)
    texts = arrays.text
    total = len(rows)
    columns: dict[str, np.ndarray] = {"subset": np.array([k for k, _, _ in rows], dtype=np.int64)}
    for codes, members in groups.items():
        matrix = np.stack([rows[r][2] for r in members]).reshape(len(members), len(codes))
        seen: dict[str, int] = {"subset": 1}
        for c, code in enumerate(codes):
            described = describe(code)
            label = _unique(described.name if names else described.key, seen)
            column = columns.get(label)
            if described.text:
                if column is None or column.dtype != object:
                    column = _as_objects(column, total)
                column[members] = [texts.get(i) for i in matrix[:, c].tolist()]
            else:
                if column is None:
                    column = np.full(total, np.nan)
                column[members] = value[matrix[:, c]]
            columns[label] = column
    return pd.DataFrame(columns)


def _as_objects(column: np.ndarray | None, total: int) -> np.ndarray:
    """A text column: None where no row has one yet, numbers kept where a row had them."""
    out = np.full(total, None, dtype=object)
    if column is not None:
        present = ~np.isnan(column)
        out[present] = column[present]
    return out
