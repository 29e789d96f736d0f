"""Messages whose values cost no bits: the worst a message of a given size can ask a decode to
build, for the tests and benchmarks/hostile_inputs.py."""

from __future__ import annotations

from bufr_writer import message

# The default value limit (src/walk/walk_budget.hpp): a floor, then values per byte of section 4.
VALUE_FLOOR = 4096
VALUES_PER_BYTE = {True: 7, False: 4}  # compressed, uncompressed


def zero_width(size: int, compressed: bool, subsets: int = 65535, columns: int = 255) -> bytes:
    """`subsets` subsets of `columns` values of no bits each (201001 narrows 001001 to none),
    section 4 padded with zero octets so that the message is `size` bytes."""
    return message(
        *_parts(size, compressed, subsets, columns), subsets=subsets, compressed=compressed
    )


def default_limit(size: int, compressed: bool, subsets: int = 65535, columns: int = 255) -> int:
    """The default value limit of that message."""
    section4_data = len(_parts(size, compressed, subsets, columns)[1])
    return VALUE_FLOOR + VALUES_PER_BYTE[compressed] * section4_data


def _parts(size: int, compressed: bool, subsets: int, columns: int) -> tuple[list[int], bytes]:
    descriptors = [201001, 101000 + columns, 1001] if columns > 1 else [201001, 1001]
    empty = message(descriptors, b"", subsets=subsets, compressed=compressed)
    return descriptors, bytes(size - len(empty))


def zero_width_one_subset(size: int) -> bytes:
    """One uncompressed subset of 255^3 values of no bits: its walk's history is as long as its
    values."""
    descriptors = [201001, 103255, 102255, 101255, 1001]
    empty = message(descriptors, b"")
    return message(descriptors, bytes(size - len(empty)))
