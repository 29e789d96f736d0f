"""Fast, exact decoding of WMO FM 94 BUFR.

import mervane
for message in mervane.read("observations.bufr"):
    for subset in message.subsets:
        for value in subset:
            print(value.descriptor, value.name, value.value, value.unit)
"""

import importlib.metadata as _metadata

from ._arrays import NO_CODE, Arrays, Grid
from ._batch import SourceArrays
from ._carried import CarriedTables
from ._export import convert, to_arrow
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

# The installed distribution's version, from the git tag it was built at; the embedded tables'
# versions are embedded_tables().
try:
    __version__ = _metadata.version("mervane")
except _metadata.PackageNotFoundError:  # pragma: no cover - running from a source tree
    __version__ = "0+unknown"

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
    "UnreadBitsWarning",
    "Value",
    "__version__",
    "convert",
    "embedded_tables",
    "read",
    "to_arrow",
]
