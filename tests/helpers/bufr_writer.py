"""Builds BUFR messages for the tests, from whole sections down to single bits: edition 4, and
the section 1 of editions 3 and 2.

Section 4 data is given as bytes or as Bits. Every section can be replaced or given a false
length, so that a test builds exactly the malformed message that shows its fault.
"""

from __future__ import annotations

import struct


class Bits:
    """Packs values most significant bit first."""

    def __init__(self) -> None:
        self.value = 0
        self.length = 0

    def uint(self, value: int, width: int) -> Bits:
        assert 0 <= value < (1 << width) or width == 0 and value == 0, (value, width)
        self.value = (self.value << width) | value
        self.length += width
        return self

    def signed(self, value: int, width: int) -> Bits:
        """Sign in the leftmost bit, magnitude in the others (a 203YYY reference value)."""
        return self.uint(abs(value) | (1 << (width - 1) if value < 0 else 0), width)

    def ones(self, width: int) -> Bits:
        return self.uint((1 << width) - 1, width)

    def raw(self, data: bytes) -> Bits:
        for b in data:
            self.uint(b, 8)
        return self

    def text(self, text: str, width: int) -> Bits:
        """ASCII text padded with spaces to `width` bits (a multiple of 8)."""
        data = text.encode("ascii")
        assert len(data) * 8 <= width and width % 8 == 0
        return self.raw(data.ljust(width // 8, b" "))

    def to_bytes(self, pad_bits: int | None = None) -> bytes:
        """The bits padded with zeros to whole octets (plus `pad_bits` more zero bits)."""
        extra = (-self.length) % 8 if pad_bits is None else pad_bits
        total = self.length + extra
        assert total % 8 == 0, "padding must reach a whole octet"
        return (self.value << extra).to_bytes(total // 8, "big")


def u24(n: int) -> bytes:
    return n.to_bytes(3, "big")


def pack_descriptor(code: int) -> bytes:
    f, x, y = code // 100000, code // 1000 % 100, code % 1000
    return struct.pack(">H", (f << 14) | (x << 8) | y)


def section1(
    master_table=0,
    centre=98,
    subcentre=0,
    update=0,
    optional=0,
    category=0,
    international_subcategory=0,
    local_subcategory=0,
    master_version=35,
    local_version=0,
    year=2024,
    month=5,
    day=17,
    hour=12,
    minute=30,
    second=0,
    extra=b"",
) -> bytes:
    body = struct.pack(
        ">BHHBBBBBBBHBBBBB",
        master_table,
        centre,
        subcentre,
        update,
        optional,
        category,
        international_subcategory,
        local_subcategory,
        master_version,
        local_version,
        year,
        month,
        day,
        hour,
        minute,
        second,
    )
    return u24(3 + len(body) + len(extra)) + body + extra


def section1_before_edition4(
    edition=3,
    master_table=0,
    centre=98,
    subcentre=0,
    update=0,
    optional=0,
    category=0,
    subcategory=0,
    master_version=13,
    local_version=0,
    year=24,
    month=5,
    day=17,
    hour=12,
    minute=30,
    extra=b"\x00",
) -> bytes:
    """Section 1 of edition 3 (one-octet sub-centre and centre) or 2 (a two-octet centre, no
    sub-centre), with a year of century; `extra` (the reserved octet) pads it to even length."""
    if edition == 3:
        head = struct.pack(">BBBB", master_table, subcentre, centre, update)
    else:
        head = struct.pack(">BHB", master_table, centre, update)
    rest = (optional, category, subcategory, master_version, local_version, year, month, day)
    body = head + bytes([*rest, hour, minute])
    return u24(3 + len(body) + len(extra)) + body + extra


def section3(descriptors=(), subsets=1, flags=0x80, pad=b"") -> bytes:
    area = b"".join(pack_descriptor(c) for c in descriptors) + pad
    return u24(7 + len(area)) + b"\x00" + struct.pack(">HB", subsets, flags) + area


def section4(data: Bits | bytes = b"") -> bytes:
    """Section 4 around `data`; Bits are padded with zeros to a whole octet."""
    if isinstance(data, Bits):
        data = data.to_bytes()
    return u24(4 + len(data)) + b"\x00" + data


def message(
    descriptors=(1001,),
    data: Bits | bytes = b"\x00",
    *,
    subsets=1,
    compressed=False,
    flags=None,
    s1=None,
    s2=None,
    s3=None,
    s4=None,
    terminator=b"7777",
    edition=4,
    total_length=None,
    trailer=b"",
) -> bytes:
    """A whole message; `s2` given as body bytes adds a section 2 and sets the flag.

    The section 3 flags byte is `flags` when given, else observed data, compressed or not.
    """
    if s1 is None:
        s1 = section1(optional=0x80 if s2 is not None else 0)
    if flags is None:
        flags = 0xC0 if compressed else 0x80
    body = s1
    if s2 is not None:
        body += u24(4 + len(s2)) + b"\x00" + s2
    body += s3 if s3 is not None else section3(descriptors, subsets, flags)
    body += s4 if s4 is not None else section4(data)
    body += terminator + trailer
    length = 8 + len(body) if total_length is None else total_length
    return b"BUFR" + u24(length) + bytes([edition]) + body


# NCEP's table messages: Table A, B and D entries, each list a delayed replication with an
# 8-bit count; a Table D entry is F, X and Y, a 64-character name, then its members.
TABLE_MESSAGE_DESCRIPTORS = (
    *(103000, 31001, 1, 2, 3),
    *(101000, 31001, 300004),
    *(105000, 31001, 300003, 205064, 101000, 31001, 30),
)
# The widths of 300004's eleven texts: F, X, Y, name lines 1 and 2, units, scale sign, scale,
# reference sign, reference, data width.
ELEMENT_FIELD_WIDTHS = (8, 16, 24, 256, 256, 192, 8, 24, 8, 80, 24)


def entry_name(mnemonic: str, description: str) -> str:
    """A name as NCEP writes it: the mnemonic in eight characters, a space, the description."""
    return f"{mnemonic:<8} {description}"


def table_element(
    code: int, mnemonic: str, description: str, unit: str, scale: int, reference: int, width: int
) -> list[str]:
    """The eleven texts of a Table B entry; a test may replace any of them."""
    fxy = f"{code:06d}"
    name = entry_name(mnemonic, description)
    return [
        *(fxy[0], fxy[1:3], fxy[3:]),
        *(name[:32], name[32:64], unit),
        *("-" if scale < 0 else "+", f"{abs(scale):>3}"),
        *("-" if reference < 0 else "+", f"{abs(reference):>10}"),
        f"{width:>3}",
    ]


def table_sequence(code: int, mnemonic: str, description: str, members) -> list[str]:
    """F, X, Y, the name and the members (six characters each, or as given) of a Table D entry."""
    fxy = f"{code:06d}"
    return [
        *(fxy[0], fxy[1:3], fxy[3:], entry_name(mnemonic, description)),
        *(m if isinstance(m, str) else f"{m:06d}" for m in members),
    ]


def table_message(
    categories=(), elements=(), sequences=(), *, master_version=13, centre=7, subcentre=3
) -> bytes:
    """An edition 3 table message of data category 11, dated zero as NCEP's are:
    `categories` are (number, name) pairs, `elements` table_element lists, `sequences`
    table_sequence lists."""
    bits = Bits().uint(len(categories), 8)
    for number, name in categories:
        bits.text(number, 24).text(name[:32], 256).text(name[32:64], 256)
    bits.uint(len(elements), 8)
    for fields in elements:
        for text, width in zip(fields, ELEMENT_FIELD_WIDTHS, strict=True):
            bits.text(text, width)
    bits.uint(len(sequences), 8)
    for f, x, y, name, *members in sequences:
        bits.text(f, 8).text(x, 16).text(y, 24).text(name, 512).uint(len(members), 8)
        for member in members:
            bits.text(member, 48)
    s1 = section1_before_edition4(
        centre=centre,
        subcentre=subcentre,
        category=11,
        subcategory=1,
        master_version=master_version,
        local_version=1,
        year=0,
        month=0,
        day=0,
        hour=0,
        minute=0,
    )
    return message(TABLE_MESSAGE_DESCRIPTORS, bits, s1=s1, edition=3)
