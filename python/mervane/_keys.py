"""Element keys as callers name them: by descriptor, key or name, resolved through reference
tables that do not depend on the version a message decodes with."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, NamedTuple

from . import _native
from ._lazy_numpy import LazyNumPy
from ._tables import EMBEDDED_STORE, TableError, TableFinder, TableKey, Tables

if TYPE_CHECKING:
    import numpy as np
else:
    np = LazyNumPy(globals())

_ASSOCIATED_FIELD = 999999


def reference_tables(finder: TableFinder) -> Tables:
    """The tables columns are resolved with: the caller's, else the newest master version the
    package finds (with the caller's local table directories over it)."""
    if finder.fixed is not None:
        return finder.fixed
    newest = max(finder.versions(), default=None)
    if newest is None:
        raise TableError("no tables for master table 0 were found")
    return finder.choose(TableKey(0, newest, 0, 0, 0))


class _Element(NamedTuple):
    codes: list[int]
    name: str
    text: bool


# The elements of the last tables keys were resolved with, by the native tables (kept, so that
# their identity is not reused): a program making many frames or filters walks them once.
_ELEMENTS: dict[int, tuple[Any, dict[str, _Element]]] = {}


def _elements(tables: Tables) -> dict[str, _Element]:
    """{key: element} of every element of the tables."""
    held = _ELEMENTS.get(id(tables._native))
    if held is not None and held[0] is tables._native:
        return held[1]
    found = _walk_elements(tables)
    _ELEMENTS.clear()
    _ELEMENTS[id(tables._native)] = (tables._native, found)
    return found


def _walk_elements(tables: Tables) -> dict[str, _Element]:
    found = {"associatedField": _Element([_ASSOCIATED_FIELD], "associatedField", False)}
    for x in range(64):
        for y in range(256):
            element = tables.element(x * 1000 + y)
            if element is not None:
                key = element.abbreviation or element.name
                known = found.get(key)
                codes = [*known.codes, element.code] if known else [element.code]
                text = element.kind == "text" or (known is not None and known.text)
                found[key] = _Element(codes, element.name, text)
    # Elements of older versions and of the centres' local tables the embedded ones hold keep
    # their keys too: messages decode with their own version and local tables.
    for code, (key, name) in _native.store_names(str(EMBEDDED_STORE)).items():
        if key not in found:
            found[key] = _Element([code], name, False)
    return found


def _key_of(wanted: str | int, elements: dict[str, _Element]) -> str | None:
    """The key of a descriptor, a key, or a name in any case (the lowest code's key where
    several elements bear the name)."""
    if isinstance(wanted, int):
        return next((k for k, e in elements.items() if wanted in e.codes), None)
    if wanted in elements:
        return wanted
    folded = wanted.casefold()
    named = [k for k, e in elements.items() if e.name.casefold() == folded]
    return min(named, key=lambda k: min(elements[k].codes)) if named else None


def _split(key: int | str) -> tuple[str | int, int]:
    if isinstance(key, bool) or not isinstance(key, (int, str, np.integer)):
        raise TypeError(f"a column is an element name or a descriptor code, not {key!r}")
    if not isinstance(key, str):
        return int(key), 1
    base, mark, number = key.rpartition("#")
    occurrence = 1
    if mark and number.isdigit() and int(number) >= 2:
        key, occurrence = base, int(number)
    return (int(key) if len(key) == 6 and key.isdigit() else key), occurrence
