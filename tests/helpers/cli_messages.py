"""The two-subset message and the tables of the command line's tests."""

from bufr_writer import Bits, message
from table_files import element

DESCRIPTORS = (1015, 2001, 12101, 8042, 7004)


CLI_ELEMENTS = [
    element(1015, "Station or site name", "CCITT IA5", width=32),
    element(2001, "Type of station", "CODE TABLE", width=2),
    element(12101, "Temperature/air temperature", "K", scale=2, width=16),
    element(8042, "Extended vertical sounding significance", "FLAG TABLE", width=4),
    element(7004, "Pressure", "Pa", scale=-1, width=14),
]


CLI_CODE_TABLES = {
    2001: {0: "Automatic station", 1: "Manned station"},
    8042: {1: "Surface", 2: "Standard level", 3: "Tropopause level", 4: "Maximum wind level"},
}


def two_subsets(**kwargs):
    bits = Bits().text("OSLO", 32).uint(1, 2).uint(27315, 16).uint(0b1010, 4).uint(10132, 14)
    bits.raw(b"X\x1b[ ").ones(2).ones(16).ones(4).ones(14)
    return message(DESCRIPTORS, bits, subsets=2, **kwargs)
