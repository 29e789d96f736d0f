"""Fast, exact decoding of WMO FM 94 BUFR.

import mervane
for message in mervane.read("observations.bufr"):
    for subset in message.subsets:
        for value in subset:
            print(value.descriptor, value.name, value.value, value.unit)
"""

from typing import TYPE_CHECKING as _TYPE_CHECKING
from typing import Any as _Any

from ._arrays import Arrays, Grid
from ._carried import CarriedTables
from ._native import Value
from ._reader import (
    DecodeError,
    Message,
    Reader,
    ReadError,
    Skipped,
    Subset,
    TableVersionWarning,
    UnreadBitsWarning,
    read,
)
from ._tables import (
    Element,
    EmbeddedTables,
    TableError,
    TablePlaceWarning,
    Tables,
    embedded_tables,
)
from ._writer import encode, write

if _TYPE_CHECKING:
    from ._export import convert, to_arrow
    from ._filters import UnknownKeyError

# Imported when first asked for: what `mervane dump` never uses costs it nothing to start.
_LATER = {"convert": "_export", "to_arrow": "_export", "UnknownKeyError": "_filters"}


def __getattr__(name: str) -> _Any:
    if name in _LATER:
        import importlib

        found = getattr(importlib.import_module(f"{__name__}.{_LATER[name]}"), name)
        globals()[name] = found
        return found
    # Looked up when asked for: importing NumPy and reading the distribution's metadata are
    # most of what starting `mervane dump` costs.
    if name == "NO_CODE":
        from . import _arrays

        return _arrays.NO_CODE
    if name == "SourceArrays":
        from ._batch import SourceArrays

        return SourceArrays
    if name == "__version__":
        # The installed distribution's version, from the git tag it was built at; the embedded
        # tables' versions are embedded_tables().
        import importlib.metadata

        try:
            return importlib.metadata.version("mervane")
        except importlib.metadata.PackageNotFoundError:  # pragma: no cover - a source tree
            return "0+unknown"
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted({*globals(), *_LATER, "NO_CODE", "SourceArrays", "__version__"})


__all__ = [
    "NO_CODE",
    "Arrays",
    "CarriedTables",
    "Grid",
    "DecodeError",
    "Element",
    "EmbeddedTables",
    "Message",
    "ReadError",
    "Reader",
    "Skipped",
    "SourceArrays",
    "Subset",
    "TableError",
    "TablePlaceWarning",
    "TableVersionWarning",
    "Tables",
    "UnknownKeyError",
    "UnreadBitsWarning",
    "Value",
    "__version__",
    "convert",
    "embedded_tables",
    "encode",
    "read",
    "to_arrow",
    "write",
]
