"""Every corpus message that decodes is written again and decodes to the same descriptors and
values, as it was (compressed or not) and in the other layout; an edition 4 message written as
it was gives back its own bytes but where REWRITTEN_OTHERWISE says why not.

The listing is checked both ways, so that it goes stale loudly when the writer changes."""

from __future__ import annotations

import warnings

import mervane
import pytest
from package_corpus import file_params
from table_files import CORPUS

# Edition 4 messages whose bytes differ when written again, though every value is the same.
COLUMN_WIDTHS = (
    "the original writer chose other compressed columns: increments a bit wider than the "
    "differences need, texts cut to the longest one's bytes, or given per subset where one "
    "serves all"
)
NON_ASCII = "a text holds bytes past ASCII, which decode (and are written again) as '?'"
PADDING = "the original writer left bits other than zeros in padding"
TEXT_REFERENCE = (
    "the original writer gives a compressed column of differing texts a reference of all ones, "
    "not zeros"
)
REWRITTEN_OTHERWISE: dict[tuple[str, int], str] = {
    ("bufrValidationDashboard/3bufr.bin", 1): COLUMN_WIDTHS,
    ("bufrconv/A_ISMC18RUHB060000_C_RJTD_20191106003631_8.bufr", 0): COLUMN_WIDTHS,
    ("wreport/atms2.bufr", 0): COLUMN_WIDTHS,
    ("wreport/ed4-empty.bufr", 0): COLUMN_WIDTHS,
    ("wreport/mode-s.bufr", 0): COLUMN_WIDTHS,
    ("dballe/dbapi-emptymsg.bufr", 0): NON_ASCII,
    ("dballe/dbapi-emptymsg.bufr", 1): NON_ASCII,
    ("dballe/temp-huge.bufr", 0): NON_ASCII,
    ("wreport/temp-gts1.bufr", 0): NON_ASCII,
    ("wreport/truncated-unicode.bufr", 0): NON_ASCII,
    ("bufrconv/A_IUAD01EGRR260724_C_RJTD_20191126072631_95.bufr", 0): PADDING,
    ("bufrpy/retained.bufr", 0): PADDING,
    ("wreport/new-003.bufr", 0): PADDING,
    ("libecbufr/030XXX.bufr", 0): TEXT_REFERENCE,
}

# Messages the writer refuses, with its words. A decode does not give out the reference values
# 203YYY defines; a compressed value made of a reference and an increment can be all ones,
# which a value of its own width cannot be.
NEW_REFERENCE = (
    "cannot encode: subset 1, descriptor 007030: new reference values (203YYY) are not written"
)
REFUSED: dict[tuple[str, int], str] = {
    ("pybufrkit/ISND02_LLBD.bufr", 0): NEW_REFERENCE,
    ("wreport/wigos.bufr", 0): NEW_REFERENCE,
    ("pybufrkit/sentinel1.bufr", 0): (
        "cannot encode: subset 1, descriptor 042009: 255.0 does not fit 8 bits "
        "(scale 0, reference 0)"
    ),
}

# What re-encoding in the other layout may meet: subsets whose structures differ cannot be
# compressed; a text past 63 bytes cannot differ between compressed subsets.
CANNOT_COMPRESS = ("compressed subsets differ", "is given for", "the values end", "cannot differ")


def _values(message: mervane.Message) -> list[list[tuple[int, object]]]:
    return [[(v.descriptor, v.value) for v in subset] for subset in message.subsets]


def _decoded(data: bytes, tables: mervane.Tables) -> mervane.Message:
    message = next(mervane.read(data, tables=tables))
    message.subsets  # decoded here, so that a failure shows where
    return message


@pytest.mark.parametrize("name, found", file_params())
def test_corpus_messages_write_back_to_their_values(name, found):
    with warnings.catch_warnings():
        # Table choices and unread padding are the reading tests' to check.
        warnings.simplefilter("ignore")
        for m in mervane.read(CORPUS / name, errors="skip"):
            try:
                values = _values(m)
            except mervane.DecodeError:
                continue
            key = (name, m.index)
            tables = m.tables
            try:
                data = m.to_bytes()
            except ValueError as error:
                assert REFUSED.get(key) == str(error), key
                continue
            assert key not in REFUSED, key
            again = _decoded(data, tables)
            assert again.unexpanded_descriptors == m.unexpanded_descriptors, key
            assert again.compressed_data == m.compressed_data, key
            assert _values(again) == values, key
            if m.edition == 4:
                assert (data == bytes(m.data)) == (key not in REWRITTEN_OTHERWISE), key

            subsets = [list(s) for s in m.subsets]
            try:
                flipped = mervane.encode(
                    m.unexpanded_descriptors,
                    subsets,
                    compressed=not m.compressed_data,
                    tables=tables,
                    master_tables_version_number=m.master_tables_version_number,
                )
            except mervane._native.Error as error:
                assert not m.compressed_data, key
                assert any(part in str(error) for part in CANNOT_COMPRESS), (key, str(error))
                continue
            assert _values(_decoded(flipped, tables)) == values, key


def test_listed_messages_are_corpus_files():
    if not (CORPUS / "MANIFEST.tsv").is_file():
        pytest.skip(f"no corpus at {CORPUS}")
    for name, _ in [*REWRITTEN_OTHERWISE, *REFUSED]:
        assert (CORPUS / name).is_file(), name
