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

# What re-encoding in the other layout may meet: subsets whose structures differ cannot be
# compressed; a text past 63 bytes cannot differ between compressed subsets; a compressed value
# of all ones in its width (made of a reference and an increment) is missing when uncompressed.
CANNOT_COMPRESS = ("compressed subsets differ", "is given for", "the values end", "cannot differ")
CANNOT_UNCOMPRESS = ("does not fit",)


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
            data = m.to_bytes()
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
                reasons = CANNOT_UNCOMPRESS if m.compressed_data else CANNOT_COMPRESS
                assert any(part in str(error) for part in reasons), (key, str(error))
                continue
            assert _values(_decoded(flipped, tables)) == values, key


def test_listed_messages_are_corpus_files():
    if not (CORPUS / "MANIFEST.tsv").is_file():
        pytest.skip(f"no corpus at {CORPUS}")
    for name, _ in REWRITTEN_OTHERWISE:
        assert (CORPUS / name).is_file(), name
