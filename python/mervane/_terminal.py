"""What the `mervane` command needs of its terminal: failures on standard error, a progress
bar that output and messages on the same terminal do not garble, and text made safe to show."""

from __future__ import annotations

import codecs
import io
import os
import sys
import time
from collections.abc import Callable, Sequence
from typing import BinaryIO, TextIO

STDIN = "-"


class Failures:
    """Reports what could not be read, one line each on standard error, and counts them."""

    def __init__(self, progress: Progress | None = None) -> None:
        self.count = 0
        self.progress = progress

    def report(self, text: str) -> None:
        """Counts a failure and prints it as "mervane: TEXT"."""
        self.count += 1
        self.note(text)

    def note(self, text: str) -> None:
        """Prints "mervane: TEXT" without counting it as a failure (a warning)."""
        if self.progress is not None:
            self.progress.hide()
        print(f"mervane: {one_line(text)}", file=sys.stderr, flush=True)


class Progress:
    """A one-line progress bar on a terminal: bytes read over the bytes of every file."""

    INTERVAL = 0.1

    def __init__(self, paths: Sequence[str], stream: TextIO, output_on_terminal: bool) -> None:
        self.stream = stream
        self.count = len(paths)
        self.sizes = [size_of(p) for p in paths]
        self.total = max(1, sum(self.sizes))
        self.output_on_terminal = output_on_terminal
        self.done = 0
        self.file = 0
        self.name = ""
        self.position = 0
        self.visible = False
        self.drawn_at = 0.0

    def start(self, number: int, name: str) -> None:
        """Moves to the file at `number` (counting from 0)."""
        self.done = sum(self.sizes[:number])
        self.file = number
        self.name = name
        self.position = 0
        self.draw(force=True)

    def advance(self, position: int) -> None:
        """Records that the current file has been read up to byte `position`."""
        self.position = position
        self.draw()

    def before_output(self) -> None:
        """Clears the bar when the output shares its terminal."""
        if self.output_on_terminal:
            self.hide()

    def draw(self, force: bool = False) -> None:
        """Redraws the bar, at most every INTERVAL seconds unless `force`."""
        now = time.monotonic()
        if not force and now - self.drawn_at < self.INTERVAL:
            return
        self.drawn_at = now
        try:
            columns = os.get_terminal_size(self.stream.fileno()).columns
        except (OSError, ValueError):
            columns = 0
        width = (columns or 80) - 1
        fraction = min(1.0, (self.done + self.position) / self.total)
        filled = int(fraction * 20)
        head = f"[{'#' * filled}{'.' * (20 - filled)}] {fraction * 100:3.0f}%  "
        line = f"{head}file {self.file + 1} of {self.count}  {self.name}"
        self.stream.write("\r\x1b[K" + line[:width])
        self.stream.flush()
        self.visible = True

    def hide(self) -> None:
        """Clears the bar's line, so that a message can take it."""
        if self.visible:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
            self.visible = False


class Output:
    """Standard output, written so that a progress bar on the same terminal stays readable."""

    def __init__(self, progress: Progress | None) -> None:
        self.progress = progress
        self._binary: BinaryIO | None = None
        self._checked = False

    def write(self, text: str) -> None:
        """Writes `text` to standard output."""
        if self.progress is not None:
            self.progress.before_output()
        sys.stdout.write(text)

    def write_bytes(self, data: bytes) -> None:
        """Writes UTF-8 `data` to standard output: as they are where it writes UTF-8, else as
        text (escaped where its encoding lacks a character)."""
        binary = self._binary_stdout()
        if binary is None:
            self.write(data.decode())
            return
        if self.progress is not None:
            self.progress.before_output()
        binary.write(data)
        if sys.stdout.line_buffering:
            binary.flush()

    def write_encoded(self, text: str) -> None:
        """Writes `text` where write_bytes writes, so that the two keep their order."""
        binary = self._binary_stdout()
        if binary is None:
            self.write(text)
        else:
            self.write_bytes(text.encode("utf-8", sys.stdout.errors or "strict"))

    def _binary_stdout(self) -> BinaryIO | None:
        # Standard output's buffer, once what was written as text has gone before: only for
        # UTF-8 without newline translation (a text stream on Windows writes CR LF).
        if not self._checked:
            self._checked = True
            stream = sys.stdout
            if (
                isinstance(stream, io.TextIOWrapper)
                and os.linesep == "\n"
                and codecs.lookup(stream.encoding).name == "utf-8"
            ):
                stream.flush()
                self._binary = stream.buffer
        return self._binary


def size_of(path: str) -> int:
    try:
        return os.stat(path).st_size if path != STDIN else 0
    except OSError:
        return 0


def one_line(text: str) -> str:
    return " ".join(text.split())


def show_warning(failures: Failures) -> Callable[..., None]:
    """A `warnings.showwarning` that prints each warning as a note of `failures`, so that it
    does not break the progress bar's line."""

    def show(message: Warning | str, *_: object, **__: object) -> None:
        failures.note(f"warning: {message}")

    return show


def escape_unencodable() -> None:
    """A name or text the terminal's encoding lacks is escaped rather than a traceback."""
    for stream in (sys.stdout, sys.stderr):
        if isinstance(stream, io.TextIOWrapper) and stream.errors == "strict":
            stream.reconfigure(errors="backslashreplace")


def silence_stdout() -> None:
    """Points standard output at /dev/null so the final flush at exit cannot fail."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError):
        pass
