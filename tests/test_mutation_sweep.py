"""Reading a file with damaged messages: a message cut short loses no message after it."""

from __future__ import annotations

import mervane
import pytest
from bufr_writer import message, section1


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
    cut_at = len(good)
    assert reader.skipped == [
        mervane.Skipped(1, cut_at, f"section 0 at offset {cut_at} is truncated")
    ]
