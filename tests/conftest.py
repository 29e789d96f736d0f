"""Every fixture of the tests, by the surface they test: the _mervane module (module/), the
mervane package (package/), and checks over the whole corpus (corpus/). The helpers they use
(message and table writers, reference readers) are modules of helpers/."""

import csv
import importlib.util
import os
import random
import warnings
from pathlib import Path

import _mervane
import mervane
import pytest
from _mervane import TableSet
from cli_messages import CLI_CODE_TABLES, CLI_ELEMENTS, two_subsets
from decode_helpers import VALUE_CODETABLES, VALUE_ELEMENTS, make_tables
from mutations import corpus_messages
from read_windows import SMALL_WINDOW
from table_files import CORPUS, SHARED, age, element, master_dir, versions, write_table_dir
from wmo_conversion import convert, v45_root

# Dask needs pyarrow, which has no musllinux build: the tests of those wheels leave it out.
collect_ignore = (
    []
    if importlib.util.find_spec("dask")
    else ["package/test_dask.py", "package/test_object_storage.py"]
)


@pytest.fixture(scope="session")
def corpus_dir():
    if not (CORPUS / "MANIFEST.tsv").is_file():
        pytest.skip(f"BUFR corpus not found at {CORPUS}")
    return CORPUS


# Observations of several kinds, centres and layouts (SYNOP compressed or not, one with a WIGOS
# identifier, TEMP) that the where= filters choose among.
FILTER_FILES = [
    "bufr2synop/20141018211119_ISIN03_EGRR_182100.bufr",
    "bufrconv/A_ISMC18RUHB060000_C_RJTD_20191106003631_8.bufr",
    "bufrconv/A_ISMN01BABJ050000_C_RJTD_20191105001745_39.bufr",
    "pybufrkit/ISMD01_OKPR.bufr",
    "csv2bufr/0-454-2-awschikangawa_2021-11-18_0955.bufr",
    "bufrconv/A_IUSN01BABJ290000_C_RJTD_20191029025504_87.bufr",
    "edition3/IUSD40_OKLI.bufr",
]


@pytest.fixture(scope="session")
def filter_everything(corpus_dir):
    """(paths, every subset of their messages with its file, message index, header fields and
    computed keys): what where= filters must agree with."""
    pd = pytest.importorskip("pandas")
    paths = [corpus_dir / name for name in FILTER_FILES]
    frames = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for path in paths:
            for m in mervane.read(path):
                frame = m.to_pandas(computed=True)
                frame.insert(0, "message", m.index)
                frame.insert(0, "file", str(path))
                frame.insert(2, "data_category", m.data_category)
                frame.insert(3, "originating_centre", m.originating_centre)
                frame.insert(4, "datetime", pd.Timestamp(m.datetime))
                frames.append(frame)
    return paths, pd.concat(frames)


@pytest.fixture(scope="session")
def definitions_root():
    """A real ecCodes definitions tree (MERVANE_DEFINITIONS, else Debian's libeccodes-data)."""
    root = Path(os.environ.get("MERVANE_DEFINITIONS", "/usr/share/eccodes/definitions"))
    if not (root / "bufr" / "tables").is_dir():
        pytest.skip(f"no ecCodes definitions tree at {root}")
    return root


@pytest.fixture
def table_dir(tmp_path):
    """write_table_dir bound to a fresh directory: table_dir(elements=..., ...) -> path."""

    def make(name="tables", **kwargs):
        return write_table_dir(tmp_path / name, **kwargs)

    return make


# The _mervane module's own tests (module/).


@pytest.fixture(scope="module")
def tables(tmp_path_factory):
    return make_tables(tmp_path_factory.mktemp("tables"))


@pytest.fixture(scope="module")
def usable_tables(tmp_path_factory):
    """The shared tables without the entries the package refuses."""
    return make_tables(tmp_path_factory.mktemp("tables"), usable_only=True)


@pytest.fixture(scope="module")
def value_tables(tmp_path_factory):
    directory = tmp_path_factory.mktemp("tables")
    return str(write_table_dir(directory, elements=VALUE_ELEMENTS, codetables=VALUE_CODETABLES))


@pytest.fixture
def tree(tmp_path):
    """A definitions tree with master 13 and 39 (element 1001 named after the version)."""
    wmo = tmp_path / "bufr" / "tables" / "0" / "wmo"
    for version in (13, 39):
        write_table_dir(
            wmo / str(version),
            elements=[element(1001, name=f"MASTER {version}"), element(1002, name="KEPT")],
            sequences={301001: [1001]},
            codetables={1003: {0: "master zero", 1: "master one"}} if version == 39 else None,
        )
    return tmp_path


# Sequences of the expansion tests: a chain 300001 -> 300002 -> ... for the depth limit, a
# sequence that names itself, one that switches an associated field on, and an empty one.
CHAIN = {300000 + i: [300000 + i + 1] for i in range(1, 66)}
CHAIN[300066] = [1001]


SEQUENCES = {
    301001: [1001, 1002],
    301099: [301099],
    302001: [204007, 1001],
    303001: [],
    **CHAIN,
}


@pytest.fixture(scope="module")
def expand_dir(tmp_path_factory):
    return write_table_dir(tmp_path_factory.mktemp("expand"), elements=[], sequences=SEQUENCES)


@pytest.fixture(scope="module")
def expand_tables(expand_dir):
    return TableSet.from_eccodes(str(expand_dir))


@pytest.fixture
def aged_tree(tmp_path):
    root = tmp_path / "definitions"
    master = write_table_dir(
        root / "bufr/tables/0/wmo/30",
        elements=[
            element(1001, "BLOCK", "Numeric", width=7),
            element(2001, "TYPE", "CODE TABLE", width=2),
        ],
        codetables={2001: {1: "Manned"}},
    )
    age(root)
    return root, master


@pytest.fixture
def lookup_tables(table_dir):
    path = table_dir(
        elements=[
            element(1001, name="WMO BLOCK NUMBER", unit="Numeric", width=7),
            ("012101", "airTemperature", "double", "TEMPERATURE/AIR TEMPERATURE", "K", 2, 0, 16),
            element(5, name='say "hi" \\ there'),
            element(1234567, name="WIDE"),
            element(2, name="FIRST"),
            element(2, name="SECOND", width=12),
            # A quoted field may hold the line breaks.
            '000003|abbr|long|"tab\there\r\n\x00\x01\x7f\u200bé\'"|K|0|0|8',
        ],
        sequences={301001: [1001, 1002], 301002: [], 301003: [1]},
    )
    return TableSet.from_eccodes(str(path))


@pytest.fixture(scope="module")
def wmo_dir():
    directory = SHARED / "tables" / "wmo-bufr4"
    if not any(directory.glob("BUFRCREX_TableB_en_*.csv")):
        pytest.skip(f"WMO BUFR4 CSV tables not found at {directory}")
    return directory


# The mervane package's tests (package/).


@pytest.fixture
def work(tmp_path):
    """tmp_path with the tables (tables/) and a two-subset message (a.bufr)."""
    write_table_dir(
        tmp_path / "tables",
        elements=CLI_ELEMENTS,
        sequences={301250: [2001, 101000, 31001, 12101], 301251: [301250, 7004]},
        codetables=CLI_CODE_TABLES,
    )
    (tmp_path / "a.bufr").write_bytes(two_subsets())
    return tmp_path


@pytest.fixture(scope="module")
def manifest(corpus_dir):
    with open(corpus_dir / "MANIFEST.tsv", newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


@pytest.fixture(scope="session")
def bufr_dump():
    """ecCodes' bufr_dump, as its wheel ships it."""
    eccodeslib = pytest.importorskip("eccodeslib")
    path = Path(eccodeslib.__file__).parent / "bin" / "bufr_dump"
    if not path.is_file():
        pytest.skip(f"no bufr_dump at {path}")
    return path


@pytest.fixture(scope="module")
def client():
    from distributed import Client, LocalCluster

    with (
        LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0"
        ) as cluster,
        Client(cluster) as connected,
    ):
        yield connected


@pytest.fixture(scope="session")
def s3():
    """An S3-compatible server on 127.0.0.1 (moto's, on a free port) with an empty bucket:
    (storage options for fsspec, the s3fs filesystem, the bucket's URL)."""
    server_module = pytest.importorskip("moto.server")
    s3fs = pytest.importorskip("s3fs")
    server = server_module.ThreadedMotoServer(ip_address="127.0.0.1", port=0, verbose=False)
    server.start()
    try:
        host, port = server.get_host_and_port()
        options = {
            "endpoint_url": f"http://{host}:{port}",
            "key": "testing",
            "secret": "testing",
        }
        fs = s3fs.S3FileSystem(**options)
        fs.mkdir("mervane-test")
        yield options, fs, "s3://mervane-test"
    finally:
        server.stop()


@pytest.fixture(scope="session")
def converted(tmp_path_factory):
    return convert(tmp_path_factory.mktemp("definitions"))


@pytest.fixture(scope="session")
def embedded(converted):
    return TableSet.from_eccodes(str(converted))


@pytest.fixture(scope="session")
def with_code_table(converted):
    return {int(p.stem) for p in (converted / "codetables").glob("*.table")}


@pytest.fixture
def small_window(monkeypatch):
    monkeypatch.setattr(mervane._reader, "_WINDOW", SMALL_WINDOW)


@pytest.fixture
def machine(monkeypatch, tmp_path):
    """A machine whose only definitions trees are those a test places: place(where, label,
    *versions) writes a tree under tmp_path whose 001001 is named "<label><version>" and puts it
    where given ("MERVANE_DEFINITIONS", "ECCODES_DEFINITION_PATH" (appended), "debian", or
    nowhere: None), and returns its root."""
    monkeypatch.delenv("MERVANE_DEFINITIONS", raising=False)
    monkeypatch.delenv("ECCODES_DEFINITION_PATH", raising=False)
    monkeypatch.setattr(mervane._tables, "DEBIAN_ROOT", tmp_path / "no-debian")

    def place(where, label, *versions):
        root = tmp_path / label
        for version in versions:
            write_table_dir(
                master_dir(root, version),
                elements=[element(1001, f"{label}{version}", "Numeric", width=7)],
                sequences={},
            )
        if where == "MERVANE_DEFINITIONS":
            monkeypatch.setenv(where, str(root))
        elif where == "ECCODES_DEFINITION_PATH":
            paths = [p for p in os.environ.get(where, "").split(os.pathsep) if p]
            monkeypatch.setenv(where, os.pathsep.join([*paths, str(root)]))
        elif where == "debian":
            monkeypatch.setattr(mervane._tables, "DEBIAN_ROOT", root)
        return root

    return place


@pytest.fixture
def kinds_table(tmp_path):
    return write_table_dir(
        tmp_path / "tables",
        elements=[
            element(1001, "WMO BLOCK NUMBER", "Numeric", width=7),
            element(10004, "PRESSURE", "Pa", scale=-1, width=14),
            element(2067, "RADIOSONDE FREQUENCY", "Hz", scale=-5, width=15),
            element(12101, "TEMPERATURE", "K", scale=2, width=16),
            element(20003, "PRESENT WEATHER", "CODE TABLE", width=9, element_type="table"),
            element(2002, "INSTRUMENTATION", "FLAG TABLE", width=4, element_type="flag"),
            element(1015, "STATION NAME", "CCITT IA5", width=32),
        ],
        sequences={},
        codetables={
            20003: {5: "Haze", 511: "Missing value"},
            2002: {1: "First bit", 2: "Second bit", 3: "Third bit"},
        },
    )


@pytest.fixture(scope="module")
def repetition_tables(tmp_path_factory):
    """Elements for delayed descriptor and data repetition: both factors, a replication factor,
    a number, a scaled number and a text."""
    return write_table_dir(
        tmp_path_factory.mktemp("tables"),
        elements=[
            element(1001, "WMO BLOCK NUMBER", "Numeric", width=7),
            element(1015, "STATION NAME", "CCITT IA5", width=24),
            element(12101, "TEMPERATURE", "K", scale=2, width=16),
            element(31001, "DELAYED DESCRIPTOR REPLICATION FACTOR", "Numeric", width=8),
            element(31011, "DELAYED DESCRIPTOR AND DATA REPETITION FACTOR", "Numeric", width=8),
            element(
                31012, "EXTENDED DELAYED DESCRIPTOR AND DATA REPETITION FACTOR", "Numeric", width=16
            ),
        ],
        sequences={},
    )


# Checks over the whole corpus and the kept fuzz inputs (corpus/).


TABLE_DIR = v45_root() / "bufr" / "tables" / "0" / "wmo" / "45"


@pytest.fixture(scope="module")
def regression_tables():
    return _mervane.TableSet.from_eccodes(str(TABLE_DIR)), mervane.Tables.load(TABLE_DIR)


SWEEP_SAMPLE = 10


@pytest.fixture(scope="module")
def sample(corpus_dir):
    rng = random.Random(1942)
    messages = corpus_messages(corpus_dir)
    return rng.sample(messages, SWEEP_SAMPLE), rng


# Messages the threads share.
THREAD_SAMPLE = 80


@pytest.fixture(scope="module")
def messages(corpus_dir):
    found = corpus_messages(corpus_dir)
    return [msg for _, msg in random.Random(7).sample(found, THREAD_SAMPLE)]


@pytest.fixture(scope="module")
def wmo(definitions_root):
    return definitions_root / "bufr" / "tables" / "0" / "wmo"


@pytest.fixture(scope="module")
def newest(wmo):
    version = versions(wmo)[-1]
    return version, TableSet.from_eccodes(str(wmo / str(version)))


@pytest.fixture(scope="module")
def writing_tables(tmp_path_factory):
    """Elements for writing tests: a negative reference, negative and positive scales, a code
    table, a text, a factor, a data present indicator and 64 bits whose integers span every
    one of them; 301001 a short sequence."""
    directory = write_table_dir(
        tmp_path_factory.mktemp("writing"),
        elements=[
            element(1001, "WMO BLOCK NUMBER", "Numeric", width=7, abbreviation="blockNumber"),
            element(1015, "STATION NAME", "CCITT IA5", width=32, abbreviation="stationName"),
            element(10004, "PRESSURE", "Pa", scale=-1, width=14, abbreviation="pressure"),
            element(12101, "TEMPERATURE", "K", scale=2, width=16, abbreviation="airTemperature"),
            element(63003, "TEN BITS SCALED", "K", scale=1, reference=-40, width=10),
            element(63064, "SIXTY-FOUR BITS", "Numeric", reference=-2047, width=64),
            element(20003, "PRESENT WEATHER", "CODE TABLE", width=9, element_type="table"),
            element(31001, "DELAYED DESCRIPTOR REPLICATION FACTOR", "Numeric", width=8),
            element(31021, "ASSOCIATED FIELD SIGNIFICANCE", "CODE TABLE", width=6),
            element(31031, "DATA PRESENT INDICATOR", "FLAG TABLE", width=1),
        ],
        sequences={301001: [1001, 12101]},
    )
    return mervane.Tables.load(directory)
