"""NumPy, imported when first used: a command that never makes an array (mervane dump, ls)
does not pay for importing it, the most of what its start costs."""

from __future__ import annotations

from typing import Any


class LazyNumPy:
    """Stands for `np` in a module's globals until first used, then puts NumPy in its place."""

    def __init__(self, into: dict[str, Any]) -> None:
        self._into = into

    def __getattr__(self, name: str) -> Any:
        import numpy

        self._into["np"] = numpy
        return getattr(numpy, name)
