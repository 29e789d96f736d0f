"""Element keys as callers name them: by descriptor, key or name, resolved through reference
tables that do not depend on the version a message decodes with."""

from __future__ import annotations

import weakref
from typing import NamedTuple

import numpy as np

from . import _native
from ._tables import EMBEDDED_STORE, TableError, TableFinder, TableKey, Tables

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


def _elements(tables: Tables) -> dict[str, _Element]:
    """{key: element} of every element of the tables."""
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


# Listing every element takes a pass over the tables: done once per tables object.
_LISTED: weakref.WeakKeyDictionary[object, dict[str, _Element]] = weakref.WeakKeyDictionary()


def elements_of(tables: Tables) -> dict[str, _Element]:
    """{key: element} of every element of `tables`, listed once per tables object."""
    try:
        return _LISTED[tables._native]
    except (KeyError, TypeError):
        pass
    found = _elements(tables)
    try:
        _LISTED[tables._native] = found
    except TypeError:  # not weakly referable: listed at every call
        pass
    return found
