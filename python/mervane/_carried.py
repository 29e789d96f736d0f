"""Tables that a source carries: NCEP's files begin with table messages (data category 11)
defining the Table B and D entries the messages after them use, laid over the master tables."""

from __future__ import annotations

from typing import TYPE_CHECKING, NamedTuple, Protocol

from . import _native
from ._tables import Element, Tables

if TYPE_CHECKING:
    from ._reader import Message

#: The data category of table messages.
TABLE_CATEGORY = 11


class Category(NamedTuple):
    """A Table A entry: the data category it numbers, with NCEP's mnemonic and description."""

    number: str
    mnemonic: str
    description: str


class Sequence(NamedTuple):
    """A Table D entry, with NCEP's mnemonic and description."""

    code: int
    mnemonic: str
    description: str
    members: tuple[int, ...]


class CarriedTables(NamedTuple):
    """What a run of table messages defines: `messages` are their indexes in the source.
    `error` says why the last of them could not be read; the messages after it then fail."""

    categories: tuple[Category, ...]
    elements: tuple[Element, ...]
    sequences: tuple[Sequence, ...]
    messages: tuple[int, ...]
    error: str | None = None

    @property
    def source(self) -> str:
        """ "tables carried by message 0", as a table source is named."""
        first, last = self.messages[0], self.messages[-1]
        which = f"message {first}" if first == last else f"messages {first}-{last}"
        return f"tables carried by {which}"

    def joined(self, later: CarriedTables) -> CarriedTables:
        """These entries with those of the next table message of the same run after them."""
        if self.error is not None:
            return self
        return CarriedTables(
            self.categories + later.categories,
            self.elements + later.elements,
            self.sequences + later.sequences,
            self.messages + later.messages,
            later.error,
        )


def read_carried(message: Message) -> CarriedTables:
    """The entries a table message carries; a message that cannot be decoded, or whose entries
    no decode could use, gives a CarriedTables with the error."""
    try:
        tables = message.tables
        categories, elements, sequences = _native.carried_tables(
            message.data, tables._native, message._max_values, message._header
        )
    except ValueError as error:
        reason = (
            f"the tables carried by message {message.index} (at byte {message.offset}) cannot "
            f"be read: {error}"
        )
        return CarriedTables((), (), (), (message.index,), reason)
    return CarriedTables(
        tuple(Category(*c) for c in categories),
        tuple(Element(*e) for e in elements),
        tuple(Sequence(code, m, d, tuple(members)) for code, m, d, members in sequences),
        (message.index,),
    )


class Finder(Protocol):
    def for_message(self, message: Message) -> Tables: ...


# Tables laid over, by (id of the tables under them, entries): the messages after a run of
# table messages, and their copies unpickled in one process, lay each set over once.
_LAID: dict[tuple[int, CarriedTables], tuple[Tables, Tables]] = {}


def laid_over(tables: Tables, carried: CarriedTables) -> Tables:
    """`tables` with the carried Table B and D entries over them."""
    key = (id(tables), carried)
    known = _LAID.get(key)
    if known is None or known[0] is not tables:
        native = _native.lay_over(
            tables._native, carried.elements, [(s.code, s.members) for s in carried.sequences]
        )
        laid = Tables(native, f"{tables.source} + {carried.source}")
        laid._remade = (laid_over, (tables, carried))
        if len(_LAID) > 64:
            _LAID.clear()
        # The tables under are kept with it, so that their id names them while it is kept.
        _LAID[key] = known = (tables, laid)
    return known[1]


class CarriedFinder:
    """The finder of the messages after table messages: the tables the reader finds for each
    message with the carried entries over them."""

    __slots__ = ("base", "carried", "_laid")

    def __init__(self, base: Finder, carried: CarriedTables) -> None:
        self.base = base
        self.carried = carried
        # The tables laid over, by the tables under them: one lookup per message.
        self._laid: dict[int, tuple[Tables, Tables]] = {}

    def for_message(self, message: Message) -> Tables:
        if self.carried.error is not None:
            raise ValueError(self.carried.error)
        tables = self.base.for_message(message)
        known = self._laid.get(id(tables))
        if known is None or known[0] is not tables:
            if len(self._laid) > 64:
                self._laid.clear()
            known = self._laid[id(tables)] = (tables, laid_over(tables, self.carried))
        return known[1]

    def __reduce__(self) -> tuple[object, tuple[object, ...]]:
        return carried_finder, (self.base, self.carried)


# Finders unpickled, by what they were made of: the messages of one run, pickled one by one,
# share one finder and its tables again.
_FINDERS: dict[tuple[object, CarriedTables], CarriedFinder] = {}


def carried_finder(base: Finder, carried: CarriedTables) -> CarriedFinder:
    """Unpickles a CarriedFinder."""
    reduced = getattr(base, "__reduce__", None)
    try:
        key = (reduced()[1] if reduced is not None else id(base), carried)
        hash(key)
    except TypeError:
        return CarriedFinder(base, carried)
    finder = _FINDERS.get(key)
    if finder is None:
        if len(_FINDERS) > 64:
            _FINDERS.clear()
        finder = _FINDERS[key] = CarriedFinder(base, carried)
    return finder
