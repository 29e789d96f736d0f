"""The `mervane` command, run as `python -m mervane` in a child process."""

import importlib.metadata
import json
import os
import platform
import pty
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import mervane
import pytest
from bufr_writer import Bits, message, section1, section1_before_edition4
from cli_messages import DESCRIPTORS, two_subsets
from table_files import element, write_table_dir

# Two subsets: a text, a code figure, a scaled number, flag bits and a whole number with a
# negative scale; the second subset has a text with an escape byte and every other value missing.


def run(*args, cwd=None, env=None, stdin=None):
    return subprocess.run(
        [sys.executable, "-m", "mervane", *map(str, args)],
        cwd=cwd,
        env=env,
        input=stdin,
        capture_output=True,
        text=stdin is None or isinstance(stdin, str),
        timeout=60,
    )


LS_HEADER = (
    "file    index      offset  edition     centre  category  master  local  subsets  "
    "compressed  date/time"
)


def test_ls_aligns_one_line_per_message_past_bytes_between_them(work):
    second = message(s1=section1(centre=7, subcentre=3, category=2, master_version=13, day=31))
    (work / "b.bufr").write_bytes(b"GTS header\r\r\n" + second + b"\r\r\n" + two_subsets())
    result = run("ls", "a.bufr", "b.bufr", cwd=work)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.splitlines() == [
        LS_HEADER,
        "a.bufr      0           0        4       98/0         0      35      0        2  "
        "no          2024-05-17 12:30:00",
        "b.bufr      0          13        4        7/3         2      13      0        1  "
        "no          2024-05-31 12:30:00",
        "b.bufr      1          64        4       98/0         0      35      0        2  "
        "no          2024-05-17 12:30:00",
    ]


def test_a_file_mixing_editions_lists_and_dumps_every_message(work):
    third = message(
        DESCRIPTORS[:3],
        Bits().text("BERN", 32).uint(0, 2).uint(28000, 16),
        edition=3,
        s1=section1_before_edition4(3, centre=215, subcentre=1, year=99, day=2),
    )
    (work / "mixed.bufr").write_bytes(third + two_subsets())
    result = run("ls", "mixed.bufr", cwd=work)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.splitlines()[1:] == [
        "mixed.bufr      0           0        3      215/1         0      13      0        1  "
        "no          1999-05-02 12:30:00",
        "mixed.bufr      1          54        4       98/0         0      35      0        2  "
        "no          2024-05-17 12:30:00",
    ]
    result = run("dump", "--json", "mixed.bufr", "--tables", "tables", cwd=work)
    assert (result.returncode, result.stderr) == (0, "")
    first, second = map(json.loads, result.stdout.splitlines())
    assert [v["value"] for v in first["subsets"][0]] == ["BERN", 0, 280.0]
    assert (first["edition"], second["edition"]) == (3, 4)


def test_dump_shows_values_with_units_meanings_and_safe_texts(work):
    result = run("dump", "a.bufr", "--tables", "tables", cwd=work)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.splitlines() == [
        "a.bufr message 0 at byte 0: edition 4, centre 98 sub-centre 0, category 0, master "
        "tables 35, local tables 0, 2024-05-17 12:30:00, 2 subsets, uncompressed",
        "tables: tables",
        "subset 1 of 2",
        '  001015  Station or site name                     "OSLO"',
        "  002001  Type of station                          1                    Manned station",
        "  012101  Temperature/air temperature              273.15 K",
        "  008042  Extended vertical sounding significance  10 (bits set: 1, 3)  "
        "Surface; Tropopause level",
        "  007004  Pressure                                 101320 Pa",
        "subset 2 of 2",
        '  001015  Station or site name                     "X\\u001b["',
        "  002001  Type of station                          missing",
        "  012101  Temperature/air temperature              missing",
        "  008042  Extended vertical sounding significance  missing",
        "  007004  Pressure                                 missing",
    ]


def test_dump_json_is_one_object_per_message_with_its_subsets(work):
    (work / "two.bufr").write_bytes(two_subsets() * 2)
    result = run("dump", "--json", "two.bufr", "--tables", "tables", cwd=work)
    assert (result.returncode, result.stderr) == (0, "")
    first, second = map(json.loads, result.stdout.splitlines())
    assert (first["index"], first["offset"], second["index"], second["offset"]) == (0, 0, 1, 72)
    assert first["file"] == "two.bufr"
    assert first["datetime"] == "2024-05-17T12:30:00"
    assert first["unexpanded_descriptors"] == ["001015", "002001", "012101", "008042", "007004"]
    assert first["subsets"] == second["subsets"]
    assert first["subsets"][0] == [
        {
            "descriptor": "001015",
            "name": "Station or site name",
            "value": "OSLO",
            "unit": "CCITT IA5",
        },
        {
            "descriptor": "002001",
            "name": "Type of station",
            "value": 1,
            "unit": "CODE TABLE",
            "code": 1,
            "meaning": "Manned station",
        },
        {
            "descriptor": "012101",
            "name": "Temperature/air temperature",
            "value": 273.15,
            "unit": "K",
        },
        {
            "descriptor": "008042",
            "name": "Extended vertical sounding significance",
            "value": 10,
            "unit": "FLAG TABLE",
            "code": 10,
            "meaning": "Surface; Tropopause level",
            "flags": [1, 3],
        },
        {"descriptor": "007004", "name": "Pressure", "value": 101320, "unit": "Pa"},
    ]
    assert [v["value"] for v in first["subsets"][1]] == ["X\x1b[", None, None, None, None]


@pytest.mark.parametrize(
    ("options", "subset_lines", "json_subset"),
    [
        (["--subset", "2"], ["subset 2 of 2"], 2),
        (["--subset", "1", "--message", "0"], ["subset 1 of 2"], 1),
        (["--message", "0"], ["subset 1 of 2", "subset 2 of 2"], None),
    ],
    ids=["subset", "subset-of-message", "message"],
)
def test_dump_chooses_subsets_and_messages(work, options, subset_lines, json_subset):
    text = run("dump", "a.bufr", "--tables", "tables", *options, cwd=work)
    assert [line for line in text.stdout.splitlines() if line.startswith("subset")] == subset_lines
    shown = run("dump", "--json", "a.bufr", "--tables", "tables", *options, cwd=work)
    obj = json.loads(shown.stdout)
    assert obj.get("subset") == json_subset
    assert len(obj["subsets"]) == len(subset_lines)
    assert (text.returncode, shown.returncode) == (0, 0)


def test_a_message_that_fails_is_reported_and_the_others_still_printed(work):
    unknown = message((1001,), b"\x07")
    (work / "three.bufr").write_bytes(two_subsets() + unknown + two_subsets())
    result = run("dump", "--json", "three.bufr", "--tables", "tables", cwd=work)
    assert result.returncode == 1
    assert [json.loads(line)["index"] for line in result.stdout.splitlines()] == [0, 2]
    assert result.stderr == (
        "mervane: three.bufr: message 1 at byte 72: descriptor 001001 is not in Table B of the "
        "tables used (tables); the message comes from centre 98, sub-centre 0, with local table "
        "version 0. Add a directory of that centre's local tables with --local-tables DIR (a "
        "table directory, a definitions tree or a directory of B and D table files), or set "
        "MERVANE_DEFINITIONS to a definitions tree that holds them\n"
    )


@pytest.mark.parametrize(
    ("option", "error"),
    [
        ("--subset=3", "a.bufr: message 0 at byte 0: no subset 3; the message has 2 subsets"),
        ("--message=1", "a.bufr: no message at index 1; the file has 1 message"),
    ],
    ids=["subset", "message"],
)
def test_a_subset_or_message_that_is_not_there_is_a_failure(work, option, error):
    result = run("dump", "a.bufr", "--tables", "tables", option, cwd=work)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == f"mervane: {error}\n"


BAD_FILES = [
    ("missing.bufr", None, "missing.bufr: No such file or directory"),
    ("folder", "dir", "folder: is a directory, not a BUFR file"),
    ("empty.bufr", b"", "empty.bufr: no BUFR message found"),
    ("text.txt", b"no messages here\n", "text.txt: no BUFR message found"),
    (
        "cut.bufr",
        two_subsets()[:40],
        "cut.bufr: message 0 at byte 0: declared length 72 does not match buffer length 40",
    ),
    (
        "ed5.bufr",
        message(edition=5),
        "ed5.bufr: message 0 at byte 0: unsupported BUFR edition 5; only editions 2 to 4 are "
        "implemented",
    ),
]


@pytest.mark.parametrize(
    ("name", "content", "error"), BAD_FILES, ids=[case[0] for case in BAD_FILES]
)
@pytest.mark.parametrize("command", ["ls", "dump"])
def test_a_file_that_cannot_be_read_is_one_line_and_the_good_one_still_shows(
    work, command, name, content, error
):
    if content == "dir":
        (work / name).mkdir()
    elif content is not None:
        (work / name).write_bytes(content)
    tables = ["--tables", "tables"] if command == "dump" else []
    result = run(command, name, "a.bufr", "--json", *tables, cwd=work)
    assert result.returncode == 1
    assert result.stderr == f"mervane: {error}\n"
    assert [json.loads(line)["file"] for line in result.stdout.splitlines()] == ["a.bufr"]


@pytest.mark.parametrize(
    ("args", "error"),
    [
        ([], "the following arguments are required: COMMAND"),
        (["list", "a.bufr"], "argument COMMAND: invalid choice: 'list'"),
        (["ls"], "the following arguments are required: FILE"),
        (["dump", "a.bufr", "--subset", "0"], "argument --subset: '0' is not a whole number"),
        (
            ["dump", "a.bufr", "--tables", "nowhere"],
            "argument --tables: table path nowhere does not exist",
        ),
        (["dump", "a.bufr", "--local-tables", "."], "argument --local-tables: . is neither a"),
        (["lookup", "12-101"], "argument CODE: '12-101' is not a descriptor; write it as"),
        (["lookup", "401001"], "argument CODE: '401001' is not a descriptor: F is 0 to 3"),
    ],
    ids=[
        "no-command",
        "unknown-command",
        "no-file",
        "subset-0",
        "tables-missing",
        "local-not-tables",
        "bad-code",
        "bad-f",
    ],
)
def test_a_mistaken_command_line_exits_2_with_argparse_usage(work, args, error):
    result = run(*args, cwd=work)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.startswith("usage: mervane")
    assert error in result.stderr.splitlines()[-1]


@pytest.mark.parametrize(
    ("args", "code", "stdout", "stderr"),
    [
        (
            ["012101"],
            0,
            [
                "012101  Temperature/air temperature",
                "  unit K, scale 2, reference value 0, width 16 bits",
            ],
            "",
        ),
        (
            ["0-02-001"],
            0,
            [
                "002001  Type of station",
                "  unit CODE TABLE, scale 0, reference value 0, width 2 bits",
                "  code table:",
                "    0  Automatic station",
                "    1  Manned station",
            ],
            "",
        ),
        (
            ["2001", "--code", "1"],
            0,
            [
                "002001  Type of station",
                "  unit CODE TABLE, scale 0, reference value 0, width 2 bits",
                "  code figure 1: Manned station",
            ],
            "",
        ),
        (
            ["008042", "--code", "3"],
            0,
            [
                "008042  Extended vertical sounding significance",
                "  unit FLAG TABLE, scale 0, reference value 0, width 4 bits",
                "  bit 3 of 4, counting from 1 at the most significant: Tropopause level",
            ],
            "",
        ),
        (
            ["301251"],
            0,
            [
                "301251  sequence of 2 descriptors",
                "  301250  sequence",
                "  007004  Pressure [Pa]",
                "  expands to 4 descriptors:",
                "    002001  Type of station [CODE TABLE]",
                "    031001  (not in Table B)",
                "    012101  Temperature/air temperature [K]",
                "    007004  Pressure [Pa]",
            ],
            "",
        ),
        (
            ["101000", "201130", "237255"],
            0,
            [
                "101000  replicate the next 1 descriptor; the factor follows (delayed replication)",
                "201130  operator: change data width (130), +2 bits on each element's width",
                "  YYY: YYY - 128 bits added (0 cancels)",
                "237255  operator: use defined data present bit-map (255), cancels the use of the "
                "defined bitmap",
                "  YYY: 0, or 255 to cancel its use",
            ],
            "",
        ),
        (
            ["063255", "012101", "302254"],
            1,
            [
                "012101  Temperature/air temperature",
                "  unit K, scale 2, reference value 0, width 16 bits",
            ],
            "mervane: 063255: not in Table B of the tables used (tables)\n"
            "mervane: 302254: not in Table D of the tables used (tables)\n",
        ),
        (
            ["002001", "--code", "2"],
            1,
            [
                "002001  Type of station",
                "  unit CODE TABLE, scale 0, reference value 0, width 2 bits",
            ],
            "mervane: 002001: code figure 2 is not in its code table\n",
        ),
    ],
    ids=[
        "element",
        "code-table",
        "code-figure",
        "flag-bit",
        "sequence",
        "replication-operator",
        "unknown",
        "figure-not-in-table",
    ],
)
def test_lookup(work, args, code, stdout, stderr):
    result = run("lookup", *args, "--tables", "tables", cwd=work)
    assert result.stdout.splitlines() == ["tables: tables", *stdout]
    assert (result.returncode, result.stderr) == (code, stderr)


def clean_env(**extra):
    env = {
        k: v
        for k, v in os.environ.items()
        if k not in ("MERVANE_DEFINITIONS", "ECCODES_DEFINITION_PATH")
    }
    return {**env, **extra}


def test_lookup_defaults_to_the_newest_master_version_and_takes_another(tmp_path):
    newest = run("lookup", "012101", env=clean_env())
    assert newest.returncode == 0
    assert newest.stdout.splitlines()[0].endswith("tables.bin (version 45)")
    assert newest.stdout.splitlines()[1:] == [
        "012101  Temperature/air temperature",
        "  unit K, scale 2, reference value 0, width 16 bits",
    ]
    tree = tmp_path / "defs"
    write_table_dir(
        tree / "bufr/tables/0/wmo/5",
        elements=[element(12101, "TEMPERATURE (VERSION 5)", "K", 1, 0, 12)],
    )
    # Version 4 is in no source: the oldest newer one, 5, stands in for it (the embedded
    # tables have 6 next).
    between = run(
        "lookup", "012101", "--master-version", "4", env=clean_env(MERVANE_DEFINITIONS=str(tree))
    )
    # Tables given hold the version looked up: their newest, not the embedded tables' newest.
    given = run("lookup", "012101", "--tables", str(tree), env=clean_env())
    assert given.stdout.splitlines()[0] == f"tables: {tree}/bufr/tables/0/wmo/5"
    assert between.stdout.splitlines() == [
        f"tables: {tree}/bufr/tables/0/wmo/5",
        "012101  TEMPERATURE (VERSION 5)",
        "  unit K, scale 1, reference value 0, width 12 bits",
    ]


def test_tables_lists_the_sources_in_search_order(tmp_path):
    tree = tmp_path / "defs"
    for version in (2, 6, 7):
        write_table_dir(tree / f"bufr/tables/0/wmo/{version}", elements=[])
    env = clean_env(MERVANE_DEFINITIONS=str(tree), ECCODES_DEFINITION_PATH=str(tmp_path))
    result = run("tables", env=env)
    assert result.returncode == 0
    assert result.stderr == (
        f"mervane: warning: ECCODES_DEFINITION_PATH names {tmp_path}, which is not a "
        "definitions tree (it has no bufr/tables folder); it is not searched\n"
    )
    lines = result.stdout.splitlines()
    assert lines[0].split() == ["order", "source", "master", "versions", "path"]
    assert lines[1].split() == ["1", "MERVANE_DEFINITIONS", "2,", "6-7", str(tree)]
    assert lines[-1].split()[1:5] == ["embedded", "tables", "2,", "6-45"]


def test_a_warning_is_one_line_and_does_not_fail(tmp_path):
    newer = message((12101,), b"\x6a\xb3", s1=section1(master_version=60))
    (tmp_path / "v60.bufr").write_bytes(newer * 2)
    result = run("dump", "--json", "v60.bufr", cwd=tmp_path, env=clean_env())
    assert result.returncode == 0
    assert [json.loads(line)["subsets"][0][0]["value"] for line in result.stdout.splitlines()] == [
        273.15,
        273.15,
    ]
    (warning,) = result.stderr.splitlines()
    assert warning.startswith(
        "mervane: warning: master table version 60 is newer than any available; decoding with "
        "version 45 (embedded tables, "
    )
    first = json.loads(result.stdout.splitlines()[0])
    assert first["table_choice"] == {"rule": "newest older", "asked": 60, "used": 45}
    text = run("dump", "v60.bufr", cwd=tmp_path, env=clean_env()).stdout.splitlines()
    assert text[1].endswith("tables.bin (version 45); version 45 stands in for 60 (newest older)")


def test_what_the_output_encoding_lacks_is_escaped(tmp_path):
    write_table_dir(tmp_path, elements=[element(12101, "Température de l'air", "K")])
    result = run(
        "lookup", "012101", "--tables", ".", cwd=tmp_path, env=clean_env(PYTHONIOENCODING="ascii")
    )
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.splitlines()[1] == "012101  Temp\\xe9rature de l'air"


def test_standard_input_is_read_for_a_dash():
    result = run("ls", "--json", "-", stdin=two_subsets())
    assert result.returncode == 0
    assert json.loads(result.stdout)["file"] == "<stdin>"


def test_a_reader_that_goes_away_ends_it_quietly(work):
    bits = Bits()
    for i in range(20000):
        bits.uint(i % 1000, 14)
    (work / "many.bufr").write_bytes(message((7004,), bits, subsets=20000))
    with subprocess.Popen(
        [sys.executable, "-m", "mervane", "dump", "many.bufr", "--tables", "tables"],
        cwd=work,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    ) as child:
        child.stdout.readline()
        child.stdout.close()
        assert child.wait(timeout=60) == 141
        assert child.stderr.read() == b""


# The number of read(2) in /proc/PID/syscall, by machine.
READ_SYSCALL = {"x86_64": "0", "aarch64": "63"}


def test_ctrl_c_exits_130_without_a_traceback():
    read = READ_SYSCALL.get(platform.machine())
    if read is None or not Path("/proc/self/syscall").exists():
        pytest.skip("cannot tell from /proc when a process waits for its input")
    with subprocess.Popen(
        [sys.executable, "-m", "mervane", "ls", "-"],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        # As from a terminal: a test run started in the background of a shell inherits SIGINT
        # ignored, and Python then installs no handler of its own.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    ) as child:
        # Interrupt it once it waits for its standard input, not while Python starts.
        syscall = Path(f"/proc/{child.pid}/syscall")
        deadline = time.monotonic() + 60
        while not syscall.read_text().startswith(f"{read} 0x0 "):
            assert time.monotonic() < deadline, "mervane never read its standard input"
            time.sleep(0.02)
        child.send_signal(signal.SIGINT)
        # Its standard input stays open until it has exited: closing it now would race the
        # signal with an end of input on a busy machine.
        child.wait(timeout=60)
        stderr = child.stderr.read()
    assert (child.returncode, stderr) == (130, b"")


@pytest.mark.parametrize("terminal", [True, False], ids=["terminal", "pipe"])
def test_a_progress_bar_only_on_a_terminal(work, terminal):
    (work / "b.bufr").write_bytes(two_subsets())
    if terminal:
        main, other = pty.openpty()
    else:
        main, other = os.pipe()
    child = subprocess.Popen(
        [sys.executable, "-m", "mervane", "ls", "a.bufr", "b.bufr"],
        cwd=work,
        stdout=subprocess.DEVNULL,
        stderr=other,
    )
    os.close(other)
    shown = b""
    while chunk := _read(main):
        shown += chunk
    os.close(main)
    assert child.wait(timeout=60) == 0
    if terminal:
        assert b"file 2 of 2  b.bufr" in shown
        assert shown.endswith(b"\r\x1b[K")
    else:
        assert shown == b""


def _read(fd):
    try:
        return os.read(fd, 65536)
    except OSError:  # a terminal whose other end has closed
        return b""


def test_ls_agrees_with_the_corpus_manifest(corpus_dir, manifest):
    files = sorted({row["file"] for row in manifest})
    result = run("ls", "--json", *files, cwd=corpus_dir)
    listed = {(m["file"], m["index"]): m for m in map(json.loads, result.stdout.splitlines())}
    assert (result.returncode, result.stderr) == (0, "")
    for row in manifest:
        key = (row["file"], int(row["message_index"]))
        m = listed.pop(key)
        descriptors = m["unexpanded_descriptors"]
        assert [
            m["edition"],
            m["offset"],
            "yes" if m["compressed_data"] else "no",
            m["number_of_subsets"],
            m["master_tables_version_number"],
            m["local_tables_version_number"],
            m["originating_centre"],
            m["originating_subcentre"],
            m["data_category"],
            " ".join(descriptors[:12] + (["..."] if len(descriptors) > 12 else [])),
        ] == [
            int(row["edition"]),
            int(row["byte_offset"]),
            row["compressed"],
            int(row["subsets"]),
            int(row["master_version"]),
            int(row["local_version"]),
            int(row["centre"]),
            int(row["subcentre"]),
            int(row["category"]),
            row["descriptors"],
        ], key
    assert listed == {}


def test_dump_of_a_real_ship_report(corpus_dir, definitions_root):
    result = run(
        "dump",
        "--json",
        "--message",
        "0",
        "bufr2netcdf/cdfin_ship",
        "--tables",
        definitions_root,
        cwd=corpus_dir,
    )
    assert result.returncode == 0
    (obj,) = map(json.loads, result.stdout.splitlines())
    values = {v["descriptor"]: v for v in obj["subsets"][0] if v["descriptor"] != "999999"}
    assert values["001011"]["value"] == "DK7210"
    assert (values["010004"]["value"], values["010004"]["unit"]) == (102390, "Pa")
    assert (values["012101"]["value"], values["012101"]["unit"]) == (278.85, "K")
    assert (values["002001"]["code"], values["002001"]["meaning"]) == (0, "AUTOMATIC STATION")
    assert values["001012"]["value"] is None


def test_the_mervane_script_is_installed():
    script = Path(sys.executable).parent / "mervane"
    if not script.exists():
        pytest.skip(f"no console script next to {sys.executable}")
    result = subprocess.run([script, "--version"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0
    assert result.stdout.startswith("mervane ")


def test_version_names_the_distribution_and_the_embedded_tables():
    result = run("--version", env=clean_env())
    assert result.returncode == 0, result.stderr
    version = importlib.metadata.version("mervane")
    assert result.stdout.splitlines() == [
        f"mervane {version}",
        "embedded tables: master versions 2, 6-45; local tables of 4 centres (42 sets)",
    ]
    assert mervane.__version__ == version
    # A release's version and a build's from an untagged or dirty checkout are both PEP 440.
    assert re.fullmatch(r"\d+(\.\d+)*((a|b|rc)\d+)?(\.post\d+)?(\.dev\d+)?(\+[a-z0-9.]+)?", version)
    tables = mervane.embedded_tables()
    assert tables.master_versions[-1] == 45 and (98, 0, 101) in tables.local_sets


def test_ls_lists_a_run_of_damaged_frames_once_with_its_count(tmp_path):
    junk = b"BUFR\x00\x00\x08\x04"
    path = tmp_path / "junk.bufr"
    path.write_bytes(junk * 1000 + message() + junk)
    result = run("ls", path)
    assert result.returncode == 1
    assert result.stderr.splitlines() == [
        f"mervane: {path}: message 0 at byte 0: section 5 terminator is not 7777 "
        "(and 999 adjacent damaged frames)",
        f"mervane: {path}: message 1001 at byte {8000 + len(message())}: section 5 "
        "terminator is not 7777",
    ]


@pytest.mark.parametrize("form", [[], ["--json"]], ids=["text", "json"])
def test_dump_in_pieces_is_the_dump_of_whole_subsets(corpus_dir, capsys, monkeypatch, form):
    # One subset of 1,319 values in pieces of 7: a value wider than those of the first piece
    # still widens the column of every line, and JSON entries join across pieces.
    from mervane import cli

    args = ["dump", "--message", "4", str(corpus_dir / "dballe/issue75.bufr"), *form]
    assert cli.main(args) == 0
    whole = capsys.readouterr().out
    monkeypatch.setattr(cli, "_CHUNK", 7)
    assert cli.main(args) == 0
    assert capsys.readouterr().out == whole
    assert whole.count("\n") > 1300 or len(json.loads(whole)["subsets"][0]) == 1319


@pytest.mark.parametrize(
    "command", [["dump"], ["dump", "--json"], ["ls"]], ids=["dump", "dump-json", "ls"]
)
def test_commands_without_arrays_start_without_numpy(command):
    # NumPy's import is most of what starting a command costs; these make no array.
    path = Path(__file__).resolve().parents[2] / "examples" / "sample.bufr"
    code = (
        "import sys\n"
        "from mervane.cli import main\n"
        f"status = main({[*command, str(path)]!r})\n"
        "print(status, 'numpy' in sys.modules, file=sys.stderr)\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert done.stderr.split()[-2:] == ["0", "False"]
