"""Paths that are not plain files, and readers closed before their last message."""

import os
import threading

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


def test_a_path_to_a_pipe_is_read_as_a_stream(tmp_path):
    path = tmp_path / "fifo"
    os.mkfifo(path)
    data = b"header" + message() + message(descriptors=(1002,))

    def write():
        with open(path, "wb") as fifo:
            fifo.write(data)

    writer = threading.Thread(target=write)
    writer.start()
    with mervane.read(path) as reader:
        found = [(m.index, m.offset, m.unexpanded_descriptors) for m in reader]
    writer.join(timeout=30)
    assert found == [(0, 6, [1001]), (1, 6 + len(message()), [1002])]
