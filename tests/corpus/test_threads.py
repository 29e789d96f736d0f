"""Decoding releases the GIL: threads sharing one set of tables give exactly what one thread
gives, values and errors alike."""

from __future__ import annotations

import random
from concurrent.futures import ThreadPoolExecutor

import mervane
from wmo_conversion import v45_root

THREADS = 4


def outcome(data: bytes, tables: mervane.Tables) -> str:
    """Every value of the message with every attribute, or its error, as one text."""
    (message,) = mervane.read(data, tables=tables)
    try:
        subsets = message.subsets
    except ValueError as error:
        return f"error: {error}"
    return repr(
        [
            [
                (v.descriptor, v.name, v.unit, v.value, v.code, v.meaning, v.flags, v.raw)
                + (v.raw_value, v.raw_text, v.raw_meaning)
                for v in subset
            ]
            for subset in subsets
        ]
    )


def test_threads_sharing_tables_agree_with_one(messages):
    tables = mervane.Tables.load(v45_root() / "bufr" / "tables" / "0" / "wmo" / "45")
    expected = [outcome(m, tables) for m in messages]
    assert any(e.startswith("error") for e in expected)
    assert any(not e.startswith("error") for e in expected)

    def run(seed: int) -> list[str]:
        # Each thread takes the messages in its own order, so different ones overlap.
        order = list(range(len(messages)))
        random.Random(seed).shuffle(order)
        got = [""] * len(messages)
        for i in order:
            got[i] = outcome(messages[i], tables)
        return got

    with ThreadPoolExecutor(THREADS) as pool:
        results = list(pool.map(run, range(THREADS * 2)))
    for got in results:
        assert got == expected
