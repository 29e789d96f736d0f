"""The floor of the per-value path: each entry takes a value count and returns a function that
creates and frees that many value objects from records made ready beforehand."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Callable

# mervane._native.floor exists only in a benchmark build.
ABSENT = (
    "mervane._native has no floor, which only a benchmark build has: "
    "`pip install . --config-settings=cmake.define.MERVANE_BENCH=ON`"
)


class FloorAbsent(Exception):
    """The installed mervane was built without floor."""


@dataclass(frozen=True)
class Floor:
    label: str
    prepare: Callable[[int], Callable[[], None]]


def native_floor(layout: str) -> Callable[[int], Callable[[], None]]:
    """`count` objects of `layout` made from one ready record the way a decode makes its values
    (mervane._native.floor: allocation, record copy, a reference to the decode's owner, the
    list), then freed. _mervane's DecodedValue type cannot be made from outside its module, so
    its floor makes objects of the same layout (record and owner) under a type of the package's
    module; "Value" makes the package's own values."""

    def prepare(count: int) -> Callable[[], None]:
        from mervane import _native

        if not hasattr(_native, "floor"):
            raise FloorAbsent(ABSENT)

        def run():
            objects = _native.floor(count, layout)
            del objects

        return run

    return prepare


FLOORS = {
    "DecodedValue": Floor(
        "objects of _mervane's DecodedValue layout made natively from a ready record, then freed",
        native_floor("DecodedValue"),
    ),
    "Value": Floor(
        "the package's Value objects made natively from a ready record, then freed",
        native_floor("Value"),
    ),
}
