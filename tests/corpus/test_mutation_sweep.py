"""Damaged real messages, a seeded sample: every truncation point and single-bit flips in
sections 0 to 3 and in section 4 give values or a ValueError, never a crash or a hang, and a
damaged message read with errors="skip" between two good ones loses neither of them.
fuzz/mutation_sweep.py runs the same checks over the whole corpus.
"""

from __future__ import annotations

from pathlib import Path

import mervane
import pytest
from bufr_writer import message, section1
from mutations import Outcomes, bit_flips, check_module, check_reader, truncations

HEADER_FLIPS = 24
DATA_FLIPS = 12
NEIGHBOUR = (Path(__file__).resolve().parents[2] / "examples" / "sample.bufr").read_bytes()


def test_truncations(sample, definitions_root):
    messages, _ = sample
    seen = Outcomes()
    for name, msg in messages:
        for label, mutant in truncations(msg):
            check_module(mutant, str(definitions_root), f"{name} {label}", seen)
            check_reader(mutant, NEIGHBOUR, str(definitions_root), f"{name} {label}", seen)
    assert seen.faults == []
    # The whole message is never among the prefixes: none of them decodes.
    assert seen.counts["decoded"] == 0 and seen.counts["decode refused"] > 0


def test_bit_flips(sample, definitions_root):
    messages, rng = sample
    seen = Outcomes()
    for name, msg in messages:
        for label, mutant in bit_flips(msg, rng, HEADER_FLIPS, DATA_FLIPS):
            check_module(mutant, str(definitions_root), f"{name} {label}", seen)
            check_reader(mutant, NEIGHBOUR, str(definitions_root), f"{name} {label}", seen)
    assert seen.faults == []
    assert seen.counts["decoded"] > 0 and seen.counts["decode refused"] > 0


def _cut_reaching(msg: bytes, following: list[bytes]) -> bytes:
    """`msg` cut short by as many octets as `following` holds, so that its length ends exactly
    at the terminator of the last of them."""
    return msg[: len(msg) - sum(len(m) for m in following)]


@pytest.mark.parametrize("following", [1, 2], ids=["one-after", "two-after"])
def test_a_cut_message_does_not_swallow_the_next(following):
    # The sweep's first finding: a cut message whose length reached the next message's
    # terminator parsed as good, decoding the next message's octets as its own and losing it.
    good = message([1001, 1002], b"\x12\x34\x56", s1=section1(master_version=45))
    cut = message([1001] * 30, bytes(range(200)), s1=section1(master_version=45))
    after = [good] * following
    data = good + _cut_reaching(cut, after) + b"".join(after)
    reader = mervane.read(data, errors="skip")
    found = [(m.offset, m.data) for m in reader]
    starts = [0] + [len(data) - len(good) * (k + 1) for k in reversed(range(following))]
    assert found == [(start, good) for start in starts]
    cut = _cut_reaching(cut, after)
    detail = f"declared length {len(cut) + len(good) * following} does not match buffer length"
    assert reader.skipped == [mervane.Skipped(1, len(good), f"{detail} {len(cut)}")]
