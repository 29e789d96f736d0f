"""A message's values as NumPy arrays: no Python object per value."""

from __future__ import annotations

from collections.abc import Callable
from typing import TYPE_CHECKING, Any, NamedTuple

if TYPE_CHECKING:
    import numpy as np
    import pandas as pd

    from ._tables import Tables

    #: The code figure of a value that has none (not a code or flag table, or missing).
    NO_CODE: np.uint32
else:

    class _NumPy:
        """NumPy, imported when first used: a command that never makes an array (mervane
        dump, ls) does not pay for importing it, the most of what its start costs."""

        def __getattr__(self, name: str) -> Any:
            import numpy

            globals()["np"] = numpy
            return getattr(numpy, name)

    np = _NumPy()


def __getattr__(name: str) -> Any:
    if name == "NO_CODE":
        found = globals()["NO_CODE"] = np.uint32(0xFFFFFFFF)
        return found
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


_MARKER_FLOOR = 200000  # descriptors 2XXYYY are operators
_ASSOCIATED_FIELD = 999999


class Grid:
    """The values of a message whose subsets share one structure: one row per subset, one
    column per element occurrence."""

    __slots__ = ("descriptors", "values", "codes", "texts", "_names", "_keys", "_describe")

    def __init__(
        self,
        descriptors: np.ndarray,
        names: list[str] | None,
        values: np.ndarray,
        codes: np.ndarray,
        texts: dict[tuple[int, int], str],
        describe: Callable[[int], Described] | None = None,
    ) -> None:
        #: The descriptor of each column (uint32).
        self.descriptors = descriptors
        #: subsets x columns, float64, NaN where missing or not a number.
        self.values = values
        #: subsets x columns, uint32 code figures of code and flag tables, else NO_CODE.
        self.codes = codes
        #: {(subset, column): text} of the character values present.
        self.texts = texts
        self._names = names
        self._keys: list[str] | None = None
        self._describe = describe

    @property
    def names(self) -> list[str]:
        """The element name of each column."""
        # Looked up when asked for: a caller picking a few columns of many messages need not
        # name every column of each.
        if self._names is None:
            assert self._describe is not None
            self._names = [self._describe(int(d)).name for d in self.descriptors]
        return self._names

    @property
    def keys(self) -> list[str]:
        """The element key of each column (airTemperature, ...)."""
        if self._keys is None:
            assert self._describe is not None
            self._keys = [self._describe(int(d)).key for d in self.descriptors]
        return self._keys

    @property
    def shape(self) -> tuple[int, int]:
        return self.values.shape  # type: ignore[return-value]

    def __repr__(self) -> str:
        return f"<Grid {self.shape[0]} subsets x {self.shape[1]} columns>"


class Arrays:
    """The values of one message as parallel arrays, one entry per value, in the order of the
    data (subset after subset): `descriptor`, `subset`, `value` (float64, NaN where missing or
    not a number), `code` (uint32 code figure of code and flag tables, else NO_CODE) and `text`
    ({value index: text} of the character values present). `grid()` gives the subsets x
    occurrences form where the subsets share one structure, and `to_pandas()` a DataFrame."""

    __slots__ = ("_parts", "_describe", "subsets", "_long")

    def __init__(self, parts: dict[str, Any], describe: Callable[[int], Described]) -> None:
        self._parts = parts
        self._describe = describe
        self.subsets: int = parts["subsets"]
        self._long: dict[str, np.ndarray] | None = None

    # The arrays as decoded. A compressed message comes column after column: a columns x
    # subsets block, which its long form transposes.

    def _raw(self, name: str, dtype: type) -> np.ndarray:
        return np.frombuffer(self._parts[name], dtype=dtype)

    @property
    def column_major(self) -> bool:
        return bool(self._parts["column_major"])

    def _long_form(self) -> dict[str, np.ndarray]:
        if self._long is None:
            values = self._raw("values", np.float64)
            codes = self._raw("codes", np.uint32)
            descriptors = self._raw("descriptors", np.uint32)
            n = self.subsets
            if self.column_major:
                columns = self._parts["columns"]
                values = values.reshape(columns, n).T.ravel()
                codes = codes.reshape(columns, n).T.ravel()
                subset = np.repeat(np.arange(n, dtype=np.uint32), columns)
                descriptors = np.tile(descriptors, n)
            else:
                starts = self._raw("subset_starts", np.uint32)
                sizes = np.diff(np.append(starts, np.uint32(len(values))))
                subset = np.repeat(np.arange(n, dtype=np.uint32), sizes)
            self._long = {
                "value": values,
                "code": codes,
                "descriptor": descriptors,
                "subset": subset,
            }
        return self._long

    @property
    def value(self) -> np.ndarray:
        return self._long_form()["value"]

    @property
    def code(self) -> np.ndarray:
        return self._long_form()["code"]

    @property
    def descriptor(self) -> np.ndarray:
        return self._long_form()["descriptor"]

    @property
    def subset(self) -> np.ndarray:
        return self._long_form()["subset"]

    @property
    def text(self) -> dict[int, str]:
        """{value index (long form): text} of the character values present."""
        texts = self._parts["texts"]
        if not self.column_major:
            return dict(texts)
        columns, n = self._parts["columns"], self.subsets
        # A column-major index c * n + k is subset k's value c.
        return {(i % n) * columns + i // n: t for i, t in texts}

    def __len__(self) -> int:
        return len(self._raw("values", np.float64))

    def grid(self) -> Grid | None:
        """The subsets x occurrences form, or None when the subsets differ in structure."""
        n = self.subsets
        if self.column_major:
            columns = self._parts["columns"]
            descriptors = self._raw("descriptors", np.uint32)
            values = self._raw("values", np.float64).reshape(columns, n).T
            codes = self._raw("codes", np.uint32).reshape(columns, n).T
            texts = {(i % n, i // n): t for i, t in self._parts["texts"]}
        else:
            all_descriptors = self._raw("descriptors", np.uint32)
            if n == 0 or len(all_descriptors) % n != 0:
                return None
            columns = len(all_descriptors) // n
            table = all_descriptors.reshape(n, columns)
            if not (table == table[0]).all():
                return None
            descriptors = table[0]
            values = self._raw("values", np.float64).reshape(n, columns)
            codes = self._raw("codes", np.uint32).reshape(n, columns)
            texts = {(i // columns, i % columns): t for i, t in self._parts["texts"]}
        return Grid(descriptors, None, values, codes, texts, self._describe)

    def to_pandas(self, *, markers: bool = False, names: bool = False) -> pd.DataFrame:
        """One row per subset, one column per element occurrence, named by the element's key
        (airTemperature; "#2", "#3" ... for its later occurrences), or by its name if `names`;
        texts in object columns. Keys and names do not depend on the tables or the master
        version a message decodes with, so frames of many messages concatenate column by
        column. Operator markers are left out unless `markers`. Needs pandas
        (pip install "mervane[pandas]")."""
        try:
            import pandas as pd
        except ImportError as error:  # pragma: no cover - depends on the environment
            raise ImportError('to_pandas() needs pandas: pip install "mervane[pandas]"') from error
        grid = self.grid()
        if grid is None:
            return self._to_pandas_by_occurrence(pd, markers, names)
        columns: dict[str, Any] = {}
        seen: dict[str, int] = {}
        labels = grid.names if names else grid.keys
        for c, (code, label) in enumerate(zip(grid.descriptors.tolist(), labels)):
            if not markers and _MARKER_FLOOR <= code < 300000:
                continue
            key = _unique(label, seen)
            if self._describe(code).text:
                columns[key] = [grid.texts.get((k, c)) for k in range(self.subsets)]
            else:
                columns[key] = grid.values[:, c]
        return pd.DataFrame(columns)

    def _to_pandas_by_occurrence(self, pd: Any, markers: bool, names: bool) -> pd.DataFrame:
        # Subsets of differing structure: the k-th occurrence of a name in a subset goes to
        # column "name#k"; a subset without it gets NaN there.
        long = self._long_form()
        texts = self.text
        rows: list[dict[str, Any]] = [{} for _ in range(self.subsets)]
        seen_per_subset: list[dict[str, int]] = [{} for _ in range(self.subsets)]
        order: dict[str, None] = {}
        for i, (code, subset) in enumerate(
            zip(long["descriptor"].tolist(), long["subset"].tolist())
        ):
            if not markers and _MARKER_FLOOR <= code < 300000:
                continue
            described = self._describe(code)
            key = _unique(described.name if names else described.key, seen_per_subset[subset])
            order[key] = None
            rows[subset][key] = texts.get(i) if described.text else long["value"][i]
        return pd.DataFrame(rows, columns=list(order))


def _unique(name: str, seen: dict[str, int]) -> str:
    count = seen.get(name, 0) + 1
    seen[name] = count
    return name if count == 1 else f"{name}#{count}"


class Described(NamedTuple):
    """What labels a descriptor's values: the element's key and name, and whether it is text."""

    key: str
    name: str
    text: bool


def describer(tables: Tables) -> Callable[[int], Described]:
    """The Described of each descriptor, looked up once."""
    cache: dict[int, Described] = {}

    def describe(code: int) -> Described:
        found = cache.get(code)
        if found is None:
            if code == _ASSOCIATED_FIELD:
                found = Described("associatedField", "associatedField", False)
            elif _MARKER_FLOOR <= code < 300000:
                found = Described(f"operator {code:06d}", f"operator {code:06d}", False)
            else:
                element = tables.element(code)
                if element is None:
                    found = Described(f"{code:06d}", f"{code:06d}", False)
                else:
                    key = element.abbreviation or element.name
                    found = Described(key, element.name, element.kind == "text")
            cache[code] = found
        return found

    return describe
