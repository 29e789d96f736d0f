"""The values of many messages in one set of NumPy arrays, decoded a batch at a native call."""

from __future__ import annotations

from bisect import bisect_left
from collections.abc import Iterable
from typing import TYPE_CHECKING, Any

import numpy as np

from . import _native
from ._arrays import Arrays, describer

if TYPE_CHECKING:
    import pandas as pd

    from ._reader import DecodeError, Message, Reader

# A batch closes at this many bytes of messages or this many messages, whichever comes first:
# what the batch holds besides the result (the messages' bytes until they are decoded, the list
# of items, one message's decode at a time) is then bounded, whatever the source holds.
BATCH_BYTES = 1 << 22
BATCH_MESSAGES = 4096

_COLUMNS = (("value", np.float64), ("code", np.uint32), ("descriptor", np.uint32))


class SourceArrays:
    """The values of many messages as parallel arrays in one long form, message after message
    and in each the order of `Message.arrays()`: `value`, `code`, `descriptor`, `subset` (in
    its message), `message` (the message's place in `messages`) and `text` ({value index:
    text} of the character values present). `messages` are the Message objects, so that their
    header fields are at hand; `to_pandas()` gives one row per subset."""

    __slots__ = ("value", "code", "descriptor", "subset", "message", "text", "messages", "_bounds")

    def __init__(
        self,
        columns: dict[str, np.ndarray],
        text: dict[int, str],
        messages: list[Message],
        bounds: np.ndarray,
    ) -> None:
        self.value: np.ndarray = columns["value"]
        self.code: np.ndarray = columns["code"]
        self.descriptor: np.ndarray = columns["descriptor"]
        self.subset: np.ndarray = columns["subset"]
        self.message: np.ndarray = columns["message"]
        self.text = text
        self.messages = messages
        # Message m's values are [bounds[m], bounds[m + 1]).
        self._bounds = bounds

    def __len__(self) -> int:
        return len(self.value)

    def __repr__(self) -> str:
        return f"<SourceArrays {len(self.messages)} messages, {len(self)} values>"

    def arrays_of(self, m: int) -> Arrays:
        """The values of message `m` (a place in `messages`), as its own `arrays()` gives them."""
        return self._arrays_of(m, {})

    def _arrays_of(self, m: int, describers: dict[int, Any]) -> Arrays:
        # A describer per table set, so that each looks its descriptors up once.
        tables = self.messages[m].tables
        held = describers.get(id(tables._native))
        if held is None:
            held = describers[id(tables._native)] = (tables._native, describer(tables))
        begin, end = int(self._bounds[m]), int(self._bounds[m + 1])
        subset = self.subset[begin:end]
        n = self.messages[m].number_of_subsets
        parts = {
            "subsets": n,
            "column_major": False,
            "columns": 0,
            "values": self.value[begin:end],
            "codes": self.code[begin:end],
            "descriptors": self.descriptor[begin:end],
            "subset_starts": np.searchsorted(subset, np.arange(n, dtype=np.uint32)).astype(
                np.uint32
            ),
            "texts": [(i - begin, t) for i, t in self.text.items() if begin <= i < end],
        }
        return Arrays(parts, held[1])

    def to_pandas(self, *, markers: bool = False, names: bool = False) -> pd.DataFrame:
        """One row per subset of every message: a `message` column (its place in `messages`),
        then the columns `Message.to_pandas()` gives, the union of every message's in order of
        first appearance; a message without a column has it missing (None in object columns). Needs
        pandas (pip install "mervane[pandas]")."""
        try:
            import pandas as pd
        except ImportError as error:  # pragma: no cover - depends on the environment
            raise ImportError('to_pandas() needs pandas: pip install "mervane[pandas]"') from error
        frames = []
        describers: dict[int, Any] = {}
        for m in range(len(self.messages)):
            frame = self._arrays_of(m, describers).to_pandas(markers=markers, names=names)
            frame.insert(0, "message", np.full(len(frame), m, dtype=np.uint32))
            frames.append(frame)
        if not frames:
            return pd.DataFrame({"message": np.array([], dtype=np.uint32)})
        joined = pd.concat(frames, ignore_index=True, sort=False)
        for column in joined.columns:
            # Texts in object columns keep None for missing, where other messages' rows add NaN.
            if joined[column].dtype == object:
                joined[column] = joined[column].where(joined[column].notna(), None)
        return joined


def read_arrays(reader: Reader) -> SourceArrays:
    """The messages `reader` has not yet given, decoded a batch at a time into one long form."""
    from ._reader import PADDING_BITS, DecodeError

    collected = _Collected()
    pending: list[Message] = []
    size = 0
    for message in reader:
        pending.append(message)
        size += len(message.data)
        if size >= BATCH_BYTES or len(pending) >= BATCH_MESSAGES:
            _decode_batch(pending, reader, collected, PADDING_BITS, DecodeError)
            pending, size = [], 0
    _decode_batch(pending, reader, collected, PADDING_BITS, DecodeError)
    return collected.joined()


class _Collected:
    """The pieces of the long form so far, in order."""

    def __init__(self) -> None:
        self.pieces: dict[str, list[np.ndarray]] = {
            "value": [],
            "code": [],
            "descriptor": [],
            "subset": [],
            "message": [],
        }
        self.text: dict[int, str] = {}
        self.messages: list[Message] = []
        self.bounds: list[int] = [0]

    def add(self, message: Message, columns: dict[str, np.ndarray], text: Iterable) -> None:
        place = len(self.messages)
        start = self.bounds[-1]
        count = len(columns["value"])
        for name, piece in columns.items():
            self.pieces[name].append(piece)
        self.pieces["message"].append(np.full(count, place, dtype=np.uint32))
        for i, t in text:
            self.text[start + i] = t
        self.messages.append(message)
        self.bounds.append(start + count)

    def add_run(
        self,
        run: list[Message],
        first: int,
        outcomes: list[tuple[int, int, int, Any]],
        long: dict[str, np.ndarray],
        texts: list[tuple[int, str]],
        text_at: list[int],
    ) -> None:
        """Messages in a row that the batch read exactly, from slot `first` of the batch: one
        slice of its arrays (the whole of them, without a copy, for a batch read exactly), the
        message column counted from the messages before."""
        if not run:
            return
        begin, end = outcomes[first][0], outcomes[first + len(run) - 1][1]
        place = len(self.messages)
        start = self.bounds[-1]
        for name, column in long.items():
            piece = column[begin:end]
            if name == "message" and place != first:
                piece = piece - np.uint32(first) + np.uint32(place)
            self.pieces[name].append(piece)
        for i, t in texts[bisect_left(text_at, begin) : bisect_left(text_at, end)]:
            self.text[start + i - begin] = t
        self.messages += run
        self.bounds += [start + outcomes[s][1] - begin for s in range(first, first + len(run))]

    def joined(self) -> SourceArrays:
        dtypes = {**dict(_COLUMNS), "subset": np.uint32, "message": np.uint32}
        # One piece (a single batch, the usual case) is taken as it is, without a copy.
        columns = {
            name: (
                pieces[0]
                if len(pieces) == 1
                else np.concatenate(pieces)
                if pieces
                else np.array([], dtype=dtypes[name])
            )
            for name, pieces in self.pieces.items()
        }
        return SourceArrays(columns, self.text, self.messages, np.array(self.bounds, np.int64))


def _decode_batch(
    pending: list[Message],
    reader: Reader,
    collected: _Collected,
    padding: int,
    failure: type[DecodeError],
) -> None:
    """Decodes `pending` at one native call; a message the batch cannot read exactly goes
    through Message.arrays(), so that version retries, warnings and errors are its own."""
    if not pending:
        return
    items: list[Any] = []
    slots: list[int | None] = []
    for message in pending:
        try:
            tables = message.tables
        except ValueError:
            slots.append(None)  # Message.arrays() says why
            continue
        slots.append(len(items))
        items.append((message.data, tables._native, message._max_values, message._header))
    batch = _native.decode_batch(items)
    long: dict[str, np.ndarray] = {
        "value": np.frombuffer(batch["value"], np.float64),
        "code": np.frombuffer(batch["code"], np.uint32),
        "descriptor": np.frombuffer(batch["descriptor"], np.uint32),
        "subset": np.frombuffer(batch["subset"], np.uint32),
        "message": np.frombuffer(batch["message"], np.uint32),
    }
    texts: list[tuple[int, str]] = batch["texts"]
    outcomes: list[tuple[int, int, int, Any]] = batch["outcomes"]
    text_at = [i for i, _ in texts]
    run: list[Message] = []
    first = 0  # the slot of the run's first message
    for message, slot in zip(pending, slots):
        if slot is not None:
            _, _, unread, failed = outcomes[slot]
            if failed is None and unread <= padding:
                message._unread = unread
                if not run:
                    first = slot
                run.append(message)
                continue
        collected.add_run(run, first, outcomes, long, texts, text_at)
        run = []
        try:
            arrays = message.arrays()
        except failure as error:
            if reader.errors == "raise":
                raise
            reader.skipped.note(message.index, message.offset, error.reason, joins=False)
            continue
        collected.add(
            message,
            {
                "value": arrays.value,
                "code": arrays.code,
                "descriptor": arrays.descriptor,
                "subset": arrays.subset,
            },
            arrays.text.items(),
        )
    collected.add_run(run, first, outcomes, long, texts, text_at)
