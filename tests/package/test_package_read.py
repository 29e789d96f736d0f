"""mervane.read over every kind of source, on the real corpus and on damaged copies of it."""

from __future__ import annotations

import io
import mmap
import os
import threading
import weakref
from contextlib import ExitStack
from itertools import islice
from pathlib import Path

import _mervane
import mervane
import pytest
from bufr_writer import u24
from mervane import DecodeError, ReadError, Skipped
from package_corpus import by_file, file_params, message_bytes
from read_windows import SMALL_WINDOW
from table_files import CORPUS


class Trickle(io.RawIOBase):
    """A stream that cannot seek and hands out at most `step` bytes a read."""

    def __init__(self, data: bytes, step: int = 7) -> None:
        self._data = memoryview(data)
        self._step = step

    def readable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:
        n = min(len(buffer), self._step, len(self._data))
        buffer[:n] = self._data[:n]
        self._data = self._data[n:]
        return n


def _feed(path: Path, fd: int | Path, stack: ExitStack) -> None:
    """Writes the file into `fd` (a pipe's write end or a FIFO) from a thread."""

    def write() -> None:
        with open(fd, "wb") as out:
            out.write(path.read_bytes())

    thread = threading.Thread(target=write)
    thread.start()
    stack.callback(thread.join)


def _pipe(path: Path, stack: ExitStack, tmp_path: Path):
    read_end, write_end = os.pipe()
    _feed(path, write_end, stack)
    return stack.enter_context(open(read_end, "rb"))


def _fifo_path(path: Path, stack: ExitStack, tmp_path: Path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    _feed(path, fifo, stack)
    return fifo


def _mmap(path: Path, stack: ExitStack, tmp_path: Path):
    file = stack.enter_context(open(path, "rb"))
    return stack.enter_context(mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ))


SOURCES = {
    "str-path": lambda path, stack, tmp: str(path),
    "path": lambda path, stack, tmp: path,
    "bytes": lambda path, stack, tmp: path.read_bytes(),
    "bytearray": lambda path, stack, tmp: bytearray(path.read_bytes()),
    "memoryview": lambda path, stack, tmp: memoryview(path.read_bytes()),
    "mmap": _mmap,
    "binary-file": lambda path, stack, tmp: stack.enter_context(open(path, "rb")),
    "pipe": _pipe,
    "fifo-path": _fifo_path,
    "trickle": lambda path, stack, tmp: Trickle(path.read_bytes()),
}


@pytest.mark.parametrize("make", SOURCES.values(), ids=SOURCES.keys())
@pytest.mark.parametrize("name, rows", file_params())
def test_every_corpus_file_reads_as_the_manifest_lists(small_window, tmp_path, make, name, rows):
    """Every message, of edition 3 or 4, is found where the manifest has it."""
    with ExitStack() as stack:
        reader = mervane.read(make(CORPUS / name, stack, tmp_path), errors="skip")
        got = [(m.index, m.offset, m.edition, m.data) for m in reader]
    assert got == [(r.index, r.offset, r.edition, message_bytes(name, r.offset)) for r in rows]
    assert reader.skipped == []


FIELDS = [name for name in dir(_mervane.BufrMessage) if not name.startswith("_")]


def test_messages_carry_every_field_of_the_parsed_message(corpus_dir):
    """Of edition 4, which _mervane parses too (edition 3 is compared with ecCodes)."""
    assert "unexpanded_descriptors" in FIELDS
    for name in by_file():
        for m in mervane.read(corpus_dir / name, errors="skip"):
            if m.edition != 4:
                continue
            parsed = _mervane.parse_bytes(m.data)
            assert {f: getattr(m, f) for f in FIELDS} == {f: getattr(parsed, f) for f in FIELDS}


def _corpus_rows():
    """The corpus as one source: its bytes and its rows with offsets into them."""
    data, rows = b"", []
    for name, found in by_file().items():
        rows += [r._replace(offset=len(data) + r.offset) for r in found]
        data += (CORPUS / name).read_bytes()
    return data, [r._replace(index=i) for i, r in enumerate(rows)]


def _coarse_trickle(data: bytes) -> Trickle:
    # Reads of an odd size that fall anywhere in a message, few enough for the whole corpus.
    return Trickle(data, step=4093)


@pytest.mark.parametrize("window", [1 << 22, 4096, SMALL_WINDOW], ids=["default", "4k", "257"])
@pytest.mark.parametrize(
    "make", [bytes, _coarse_trickle, io.BytesIO], ids=["buffer", "trickle", "seekable-stream"]
)
def test_the_whole_corpus_as_one_source(corpus_dir, monkeypatch, window, make):
    monkeypatch.setattr(mervane._reader, "_WINDOW", window)
    data, rows = _corpus_rows()
    reader = mervane.read(make(data))
    assert [(m.index, m.offset, m.edition) for m in reader] == [
        (r.index, r.offset, r.edition) for r in rows
    ]
    assert reader.skipped == []


def _is_open(path: Path) -> bool:
    """Whether this process holds `path` open or mapped."""
    target = str(path.resolve())
    fds = Path("/proc/self/fd")
    for fd in fds.iterdir():
        try:
            if os.readlink(fd) == target:
                return True
        except OSError:
            pass
    with open("/proc/self/maps") as maps:
        return any(line.rstrip().endswith(" " + target) for line in maps)


def _unstarted(path):
    mervane.read(path).close()


def _closed_part_way(path):
    reader = mervane.read(path)
    next(reader)
    reader.close()
    with pytest.raises(StopIteration):
        next(reader)


def _with_block(path):
    with mervane.read(path) as reader:
        next(reader)


def _loop_left(path):
    for _ in mervane.read(path):
        break


def _read_to_end(path):
    for _ in mervane.read(path):
        pass


@pytest.mark.parametrize(
    "leave",
    [_unstarted, _closed_part_way, _with_block, _loop_left, _read_to_end],
    ids=["unstarted", "closed-part-way", "with-block", "loop-left", "read-to-end"],
)
def test_a_path_is_released_however_reading_ends(corpus_dir, leave):
    """Warnings are errors here, so an unclosed file would fail the test as well."""
    path = corpus_dir / "bufr2netcdf/cdfin_ship"
    leave(path)
    assert not _is_open(path)


def test_a_caller_buffer_is_released_when_reading_stops(corpus_dir):
    data = bytearray((corpus_dir / "bufr2netcdf/cdfin_ship").read_bytes())
    with mervane.read(data) as reader:
        next(reader)
    data += b"more"  # a bytearray still exported cannot be resized


def test_an_empty_path_has_no_messages(tmp_path):
    (tmp_path / "empty").write_bytes(b"")
    assert list(mervane.read(tmp_path / "empty")) == []


# Damaged copies of real files. A copy is built from segments: the file's messages (each
# message's bytes, or a damaged form of them) and bytes between them, each with what the reader
# must make of it.
GOOD, DAMAGED, UNDECODABLE, BETWEEN = "good", "damaged", "undecodable", "between"

GTS_HEADER = b"\x01\r\r\n052\r\r\nISMD01 OKPR 211200\r\r\n"
GTS_TRAILER = b"\r\r\n\x03"


def _whole(messages):
    return [(m, GOOD, i) for i, m in enumerate(messages)]


def _cut_short(messages):
    segments = _whole(messages)
    k = len(messages) // 2
    segments[k] = (
        messages[k][: len(messages[k]) // 2],
        DAMAGED,
        "section 5 terminator is not 7777",
    )
    return segments


def _last_cut_short(messages):
    segments = _whole(messages)
    last = messages[-1]
    reason = f"declared length {len(last)} does not match buffer length {len(last) - 10}"
    segments[-1] = (last[:-10], DAMAGED, reason)
    return segments


def _terminator_overwritten(messages):
    segments = _whole(messages)
    k = len(messages) // 2
    segments[k] = (messages[k][:-4] + b"\0\0\0\0", DAMAGED, "section 5 terminator is not 7777")
    return segments


def _section4_inverted(messages):
    segments = _whole(messages)
    k = len(messages) // 2
    parsed = _mervane.parse_bytes(messages[k])
    start = parsed.section4_data_offset
    end = start + parsed.section4_data_length
    data = messages[k]
    segments[k] = (
        data[:start] + bytes(b ^ 0xFF for b in data[start:end]) + data[end:],
        UNDECODABLE,
        k,
    )
    return segments


def _junk_marker(messages):
    """A lone "BUFR": its length is read from the next message's marker and runs past the end."""
    segments = _whole(messages)
    k = len(messages) // 2
    rest = 4 + sum(len(m) for m in messages[k:])
    reason = f"declared length {int.from_bytes(b'BUF', 'big')} does not match buffer length {rest}"
    segments.insert(k, (b"BUFR", DAMAGED, reason))
    return segments


def _stray_section_0(messages):
    """What is left of a message cut after its section 0, whose length happens to end where the
    next message ends, "7777" and all."""
    segments = _whole(messages)
    k = len(messages) // 2
    stray = b"BUFR" + u24(8 + len(messages[k])) + b"\x04"
    detail = f"declared length {8 + len(messages[k])} does not match buffer length 8"
    segments.insert(k, (stray, DAMAGED, detail))
    return segments


def _gts_envelope(messages):
    segments = []
    for segment in _whole(messages):
        segments += [(GTS_HEADER, BETWEEN, None), segment, (GTS_TRAILER, BETWEEN, None)]
    return segments


DAMAGES = {
    "cut-short": _cut_short,
    "last-cut-short": _last_cut_short,
    "terminator-overwritten": _terminator_overwritten,
    "section-4-inverted": _section4_inverted,
    "junk-marker": _junk_marker,
    "stray-section-0": _stray_section_0,
    "gts-envelope": _gts_envelope,
}

DAMAGED_FILES = {
    "cdfin_ship": ["bufr2netcdf/cdfin_ship"],
    "vad": ["dballe/vad.bufr"],
    "issue75": ["dballe/issue75.bufr"],
    "ISMD01_OKPR": ["pybufrkit/ISMD01_OKPR.bufr"],
    "concatenation": [
        "dballe/dbapi-emptymsg.bufr",
        "pybufrkit/ISMD01_OKPR.bufr",
        "dballe/vad.bufr",
        "bufrValidationDashboard/3bufr.bin",
    ],
}


def _messages(names):
    files = by_file()
    return [message_bytes(n, r.offset) for n in names for r in files[n] if r.edition == 4]


def _decoded(message):
    """What a message decodes to, or the reason it does not."""
    try:
        return [(v.descriptor, v.raw, v.raw_value, v.raw_text) for v in message.values()]
    except DecodeError as error:
        return error.reason


def _layout(segments):
    """(index, offset, bytes, kind, detail) of every frame of the damaged copy, and its bytes."""
    frames, offset, index = [], 0, 0
    for data, kind, detail in segments:
        if kind != BETWEEN:
            frames.append((index, offset, data, kind, detail))
            index += 1
        offset += len(data)
    return frames, b"".join(data for data, _, _ in segments)


@pytest.mark.parametrize("make", [bytes, Trickle], ids=["buffer", "trickle"])
@pytest.mark.parametrize("damage", DAMAGES.values(), ids=DAMAGES.keys())
@pytest.mark.parametrize("names", DAMAGED_FILES.values(), ids=DAMAGED_FILES.keys())
def test_damage_costs_no_good_message(corpus_dir, small_window, make, damage, names):
    messages = _messages(names)
    originals = [_decoded(m) for m in mervane.read(b"".join(messages))]
    frames, data = _layout(damage(messages))

    reader = mervane.read(make(data), errors="skip")
    got = {m.index: m for m in reader}
    assert reader.skipped == [
        Skipped(i, o, detail) for i, o, _, kind, detail in frames if kind == DAMAGED
    ]
    assert sorted(got) == [i for i, _, _, kind, _ in frames if kind != DAMAGED]
    for index, offset, message, kind, detail in frames:
        if kind == GOOD:
            m = got[index]
            assert (m.offset, m.data) == (offset, message)
            assert _decoded(m) == originals[detail]
        elif kind == UNDECODABLE:
            with pytest.raises(DecodeError) as exc:
                got[index].subsets
            assert (exc.value.index, exc.value.offset) == (index, offset)
            assert str(exc.value).startswith(f"message {index} at byte {offset}: ")

    reader = mervane.read(make(data))
    damaged = [f for f in frames if f[3] == DAMAGED]
    if not damaged:
        assert [m.index for m in reader] == [f[0] for f in frames]
        return
    index, offset, _, _, reason = damaged[0]
    assert [m.index for m in islice(reader, index)] == list(range(index))
    with pytest.raises(ReadError) as exc:
        next(reader)
    assert (exc.value.index, exc.value.offset, exc.value.reason) == (index, offset, reason)
    assert str(exc.value) == f"message {index} at byte {offset}: {reason}"


def test_a_large_file_is_read_without_holding_its_messages(corpus_dir, tmp_path):
    """The corpus 200 times over: each message is gone once the loop has moved past it."""
    corpus, rows = _corpus_rows()
    path = tmp_path / "large.bufr"
    with open(path, "wb") as out:
        for _ in range(200):
            out.write(corpus)
    try:
        # The file as it is: no message of it is taken with another master version.
        reader = mervane.read(path, errors="skip", versions="declared")
        previous, count = None, 0
        for m in reader:
            assert previous is None or previous() is None, m.index
            if count % 1009 == 0:
                _decoded(m)  # decoded subsets go with their message too
            previous, count = weakref.ref(m), count + 1
        assert count == 200 * len(rows)
        assert reader.skipped == []
    finally:
        path.unlink()
