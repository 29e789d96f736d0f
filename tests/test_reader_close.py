"""A reader closed before its last message releases the file it mapped."""

import mervane
import pytest
from bufr_writer import message


@pytest.mark.parametrize("taken", [0, 1], ids=["before-the-first", "after-the-first"])
def test_close_before_the_end_releases_the_file(tmp_path, taken):
    path = tmp_path / "two.bufr"
    path.write_bytes(message() * 2)
    with mervane.read(path) as reader:
        for _ in range(taken):
            next(reader)
    assert list(reader) == []
