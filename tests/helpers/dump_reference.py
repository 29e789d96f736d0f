"""How `mervane dump` formatted a message's values in Python before it did so natively: the
reference the native output is compared with, byte for byte."""

from __future__ import annotations

import json
import math
from collections.abc import Iterator, Sequence
from typing import NamedTuple

from mervane import Message, Value

# Units that add nothing after a number in the text dump; JSON keeps every unit.
PLAIN_UNITS = ("", "Numeric", "NUMERIC")


def _dumps(obj: object) -> str:
    return json.dumps(obj, ensure_ascii=False, allow_nan=False, separators=(",", ":"))


def quote(text: str) -> str:
    return json.dumps(text, ensure_ascii=False)


class Shape(NamedTuple):
    """What every value of one descriptor shares within a message, looked up once."""

    code: str
    name: str
    unit: str
    coded: bool
    flag: bool
    json_head: str
    json_unit: str


def shape_of(value: Value, shapes: dict[int, Shape]) -> Shape:
    shape = shapes.get(value.descriptor)
    if shape is None:
        code, name, unit = f"{value.descriptor:06d}", value.name, value.unit
        shape = shapes[value.descriptor] = Shape(
            code,
            name,
            unit,
            value.code is not None,
            value.kind == "flag",
            f'{{"descriptor":"{code}","name":{_dumps(name)},"value":',
            f',"unit":{_dumps(unit)}',
        )
    return shape


def json_value(value: object) -> str:
    if value is None:
        return "null"
    if isinstance(value, str):
        return _dumps(value)
    if isinstance(value, float) and not math.isfinite(value):
        return f'"{value}"'
    return repr(value)


def subset_json(values: Sequence[Value], shapes: dict[int, Shape]) -> str:
    entries = []
    for value in values:
        shape = shape_of(value, shapes)
        entry = f"{shape.json_head}{json_value(value.value)}{shape.json_unit}"
        if shape.coded:
            entry += f',"code":{json_value(value.code)},"meaning":{json_value(value.meaning)}'
            if shape.flag:
                entry += f',"flags":[{",".join(map(str, value.flags))}]'
        entries.append(entry + "}")
    return "[" + ",".join(entries) + "]"


def value_text(value: Value, shape: Shape) -> tuple[str, str]:
    shown = value.value
    if shape.coded:
        if shown is None:
            return "missing", ""
        if shape.flag:
            bits = ", ".join(map(str, value.flags)) or "none"
            return f"{shown} (bits set: {bits})", value.meaning or ""
        meaning = value.meaning
        return str(shown), meaning if meaning is not None else "(not in the code table)"
    if shown is None:
        return ("" if shape.name == "operator" else "missing"), ""
    if isinstance(shown, str):
        return quote(shown), ""
    unit = shape.unit
    return (str(shown) if unit in PLAIN_UNITS else f"{shown} {unit}"), ""


def subset_text(values: Sequence[Value], shapes: dict[int, Shape]) -> str:
    rows = []
    for value in values:
        shape = shape_of(value, shapes)
        rows.append((shape.code, shape.name, *value_text(value, shape)))
    names = min(48, max((len(r[1]) for r in rows), default=0))
    shown_width = min(24, max((len(r[2]) for r in rows), default=0))
    lines = []
    for code, name, shown, meaning in rows:
        line = f"  {code}  {name:<{names}}  {shown:<{shown_width}}  {meaning}"
        lines.append(line.rstrip() + "\n")
    return "".join(lines)


def dump_values(message: Message, numbers: Sequence[int], form: str) -> Iterator[str]:
    """The values part of a message's dump: `numbers` are positions in message.subsets from 1;
    text lines with their "subset N of T" heads, or the JSON lists of the subsets joined by
    commas."""
    subsets = message.subsets
    shapes: dict[int, Shape] = {}
    for k, n in enumerate(numbers):
        subset = subsets[n - 1]
        if form == "json":
            yield ("," if k else "") + subset_json(subset, shapes)
        else:
            yield f"subset {subset.number + 1} of {message.number_of_subsets}\n"
            yield subset_text(subset, shapes)
