"""Sources that change, stall, flood or are shared while they are read."""

import io
import os
import threading

import mervane
import mervane._reader
import pytest
from bufr_writer import message
from mervane import ReadError, Skipped

ONE = message()
JUNK = b"BUFR\x00\x00\x08\x04"  # a frame whose end marker is missing
NO_END = "section 5 terminator is not 7777"


@pytest.mark.parametrize("cut", [len(ONE), len(ONE) + 10], ids=["between", "mid-message"])
def test_a_file_cut_while_read_is_an_error_naming_it_and_where(tmp_path, monkeypatch, cut):
    monkeypatch.setattr(mervane._reader, "_WINDOW", len(ONE))
    path = tmp_path / "three.bufr"
    path.write_bytes(ONE * 3)
    with mervane.read(path, errors="skip") as reader:
        assert next(reader).offset == 0
        os.truncate(path, cut)
        with pytest.raises(ReadError) as exc:
            next(reader)
    assert str(exc.value) == (
        f"message 1 at byte {len(ONE)}: {path} was cut to {cut} bytes while it was read "
        f"(it had {3 * len(ONE)} bytes)"
    )
    assert list(reader) == []


def test_a_file_that_grows_while_read_is_read_to_its_new_end(tmp_path, monkeypatch):
    monkeypatch.setattr(mervane._reader, "_WINDOW", len(ONE))
    path = tmp_path / "growing.bufr"
    path.write_bytes(ONE)
    with mervane.read(path) as reader:
        next(reader)
        with open(path, "ab") as file:
            file.write(ONE)
        assert [m.offset for m in reader] == [len(ONE)]


def test_damaged_frames_are_kept_bounded_and_adjacent_ones_as_one(monkeypatch):
    monkeypatch.setattr(mervane._reader.SkipRecord, "KEPT", 3)
    # Runs of two adjacent damaged frames, a message after each; 2 junk bytes inside a run.
    data = (JUNK + b"xx" + JUNK + ONE) * 5
    reader = mervane.read(data, errors="skip")
    assert [m.index for m in reader] == [2, 5, 8, 11, 14]
    run = len(JUNK) * 2 + 2 + len(ONE)
    assert reader.skipped == [Skipped(3 * k, run * k, NO_END, frames=2) for k in range(3)]
    assert (reader.skipped.frames, reader.skipped.dropped) == (10, 4)


def test_an_endless_junk_stream_keeps_one_entry(monkeypatch):
    class Endless:
        """1 MiB of junk frames, then a message, handed out as a pipe would."""

        def __init__(self):
            self.left = 1 << 17

        def read1(self, n):
            if self.left < 0:
                return b""
            if self.left == 0:
                self.left = -1
                return ONE
            count = min(self.left, n // len(JUNK))
            self.left -= count
            return JUNK * count

        read = read1

    reader = mervane.read(Endless(), errors="skip")
    assert [m.offset for m in reader] == [(1 << 17) * len(JUNK)]
    assert reader.skipped == [Skipped(0, 0, NO_END, frames=1 << 17)]


@pytest.mark.parametrize("buffering", [-1, 0], ids=["buffered", "raw"])
def test_a_pipe_delivers_each_message_when_its_last_byte_arrives(buffering):
    read_end, write_end = os.pipe()
    first_seen = threading.Event()
    writer_done = threading.Event()

    def write():
        with open(write_end, "wb", buffering=0) as pipe:
            pipe.write(ONE)
            first_seen.wait(timeout=10)
            pipe.write(ONE)
        writer_done.set()

    writer = threading.Thread(target=write)
    writer.start()
    with open(read_end, "rb", buffering=buffering) as pipe, mervane.read(pipe) as reader:
        first = next(reader)
        before_the_writer_ended = not writer_done.is_set()
        first_seen.set()
        rest = list(reader)
    writer.join(timeout=30)
    assert before_the_writer_ended
    assert [first.offset, *(m.offset for m in rest)] == [0, len(ONE)]


def test_a_non_blocking_pipe_is_waited_on_not_taken_as_ended():
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    timer = threading.Timer(0.2, lambda: os.write(write_end, ONE) and os.close(write_end))
    timer.start()
    with open(read_end, "rb", buffering=0) as pipe:
        assert [m.offset for m in mervane.read(pipe)] == [0]
    timer.join()


def test_a_stream_with_nothing_ready_and_nothing_to_wait_on_is_refused():
    class Stalled:
        def read(self, n):
            return None

    with pytest.raises(BlockingIOError) as exc:
        next(mervane.read(Stalled()))
    assert exc.value.strerror == (
        "the stream had no data ready (read() returned None) and has no file descriptor to "
        "wait on; read from a blocking stream"
    )


def test_threads_sharing_a_reader_take_each_message_once(tmp_path):
    path = tmp_path / "many.bufr"
    path.write_bytes(ONE * 400)
    taken, errors = [], []

    def take(reader):
        try:
            taken.extend(m.index for m in reader)
        except Exception as error:  # pragma: no cover - the failure being tested for
            errors.append(error)

    with mervane.read(path) as reader:
        threads = [threading.Thread(target=take, args=(reader,)) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
    assert errors == []
    assert sorted(taken) == list(range(400))


def _held_open(path):
    """Whether this process has a file descriptor on `path`."""
    fds = "/proc/self/fd"
    return any(_target(os.path.join(fds, fd)) == str(path) for fd in os.listdir(fds))


def _target(link):
    try:
        return os.readlink(link)
    except OSError:
        return None


@pytest.mark.skipif(not os.path.isdir("/proc/self/fd"), reason="needs /proc")
def test_close_while_another_thread_waits_returns_at_once_then_releases_the_file(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    go = threading.Event()

    def write():
        with open(fifo, "wb") as pipe:
            go.wait(timeout=10)
            pipe.write(ONE)

    writer = threading.Thread(target=write)
    writer.start()
    reader = mervane.read(fifo)
    got = []
    waiting = threading.Thread(target=lambda: got.extend(reader))
    waiting.start()
    while not reader._lock.locked():
        pass
    reader.close()  # the other thread is inside next(): no "generator already executing"
    go.set()
    writer.join(timeout=30)
    waiting.join(timeout=30)
    assert not _held_open(fifo)
    assert len(got) <= 1
    assert list(reader) == []


@pytest.mark.parametrize("make", [bytes, io.BytesIO], ids=["buffer", "stream"])
def test_frames_reported_in_small_batches_lose_nothing(monkeypatch, make):
    monkeypatch.setattr(mervane._reader, "_FRAMES", 2)
    # A stray marker just before the second message is one more damaged frame of the run.
    data = JUNK * 5 + ONE + JUNK * 3 + b"BUFR" + ONE
    reader = mervane.read(make(data), errors="skip")
    assert [(m.index, m.offset) for m in reader] == [(5, 40), (10, 116)]
    assert reader.skipped == [Skipped(0, 0, NO_END, frames=5), Skipped(6, 88, NO_END, frames=4)]
