"""NumPy, imported when first used: a command that never makes an array (mervane dump, ls)
does not pay for importing it, the most of what its start costs."""

from __future__ import annotations

import importlib
from typing import Any


class LazyNumPy:
    """Stands for `np` in a module's globals until first used, then puts NumPy in its place."""

    def __init__(self, into: dict[str, Any]) -> None:
        self._into = into

    def __getattr__(self, name: str) -> Any:
        if name.startswith("__") or name == "_into":
            # What pickle and copy look for, or an instance unpickled without its state.
            raise AttributeError(name)
        import numpy

        self._into["np"] = numpy
        return getattr(numpy, name)

    def __reduce__(self) -> tuple[Any, tuple[str]]:
        # A function pickled by value (a where= condition bound for a Dask worker) carries its
        # module's globals: NumPy itself arrives there.
        return importlib.import_module, ("numpy",)
