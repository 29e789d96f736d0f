"""`mervane dump`'s values as the native module writes them, against the Python formatting
they replaced, over every message of the corpus."""

import warnings

import mervane
import pytest
from dump_reference import dump_values
from mervane import _native
from package_corpus import file_params
from table_files import CORPUS


def native_values(message, form, chunk=4096):
    pieces = []
    decoded = message.decoded_for_dump()
    subsets = range(decoded.subsets)
    _native.dump(decoded, form == "json", subsets, message.number_of_subsets, chunk, pieces.append)
    return b"".join(pieces).decode()


@pytest.mark.parametrize(("name", "rows"), file_params())
def test_native_dump_is_the_python_dump(name, rows):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with mervane.read(CORPUS / name, errors="skip") as reader:
            for message in reader:
                try:
                    numbers = range(1, len(message.subsets) + 1)
                except ValueError:
                    continue
                for form in ("text", "json"):
                    expected = "".join(dump_values(message, numbers, form))
                    assert native_values(message, form) == expected, (message.index, form)


@pytest.mark.parametrize(("name", "rows"), file_params())
def test_native_json_columns_are_those_of_the_arrow_table(name, rows):
    pytest.importorskip("pyarrow")
    from mervane import cli

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with mervane.read(CORPUS / name, errors="skip") as reader:
            for message in reader:
                count = message.number_of_subsets
                for numbers in (range(1, count + 1), range(count, count + 1)):
                    try:
                        expected = cli._arrow_columns_json(message, numbers)
                    except ValueError:
                        break
                    found = _native.columns_json(
                        message.decoded_for_dump(),
                        message.unexpanded_descriptors,
                        numbers.start - 1,
                        len(numbers),
                    )
                    assert found == expected, (message.index, numbers)
