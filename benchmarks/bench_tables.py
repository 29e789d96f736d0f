"""Loading one ecCodes master table directory, against reading its files' bytes and the store.

Usage: python benchmarks/bench_tables.py [TABLE_DIR] [--runs N]

TABLE_DIR defaults to the newest master version under the definitions tree named by
MERVANE_DEFINITIONS (else /usr/share/eccodes/definitions). Prints the median time of
TableSet.from_eccodes, the median time to read the same files' bytes in Python, and their ratio;
then, when the installed table store holds the directory's version, the median time to load that
version from the store against loading the directory, both through mervane._native (the store's
first opening, which reads and checks the whole file, is timed apart).
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

from _mervane import TableSet
from mervane import _native

STORE = Path(_native.__file__).parent / "tables" / "tables.bin"


def newest_master():
    root = Path(os.environ.get("MERVANE_DEFINITIONS", "/usr/share/eccodes/definitions"))
    wmo = root / "bufr" / "tables" / "0" / "wmo"
    versions = [p for p in wmo.iterdir() if p.name.isdigit() and p.is_dir()]
    return max(versions, key=lambda p: int(p.name))


def table_files(directory):
    files = [directory / "element.table", directory / "sequence.def"]
    codetables = directory / "codetables"
    if codetables.is_dir():
        files += sorted(p for p in codetables.iterdir() if p.name.endswith(".table"))
    return files


def read_all(files):
    total = 0
    for path in files:
        with open(path, "rb") as f:
            total += len(f.read())
    return total


def median_time(fn, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table_dir", nargs="?", type=Path)
    parser.add_argument("--runs", type=int, default=50)
    args = parser.parse_args()
    directory = args.table_dir or newest_master()
    files = table_files(directory)
    size = read_all(files)
    tables = TableSet.from_eccodes(str(directory))  # warm the page cache for both
    load = median_time(lambda: TableSet.from_eccodes(str(directory)), args.runs)
    read = median_time(lambda: read_all(files), args.runs)
    print(f"table directory   {directory}")
    print(f"files             {len(files)} ({size / 1e6:.2f} MB), {tables!r}")
    print(f"from_eccodes      {load * 1e3:8.2f} ms (median of {args.runs})")
    print(f"read bytes        {read * 1e3:8.2f} ms (median of {args.runs})")
    print(f"ratio             {load / read:8.2f}x")
    if directory.name.isdecimal() and STORE.is_file():
        compare_store(directory, int(directory.name), args.runs)
    return 0


def compare_store(directory, version, runs):
    store = str(STORE)
    if version not in _native.store_versions(store):
        return
    start = time.perf_counter()
    _native.store_versions(store)  # opened already: only its stamps are checked
    cached = time.perf_counter() - start
    # A copy under another name is opened afresh.
    fresh = Path(os.environ.get("TMPDIR", "/tmp")) / f"bench_store_{os.getpid()}.bin"
    fresh.write_bytes(STORE.read_bytes())
    try:
        start = time.perf_counter()
        _native.Tables.from_store(str(fresh), 0, version, 0, 0, 0)
        first = time.perf_counter() - start
    finally:
        fresh.unlink()
    from_dir = median_time(lambda: _native.Tables.load(str(directory), ()), runs)
    from_store = median_time(lambda: _native.Tables.from_store(store, 0, version, 0, 0, 0), runs)
    print(f"store             {STORE} ({STORE.stat().st_size / 1e6:.2f} MB)")
    print(f"store first load  {first * 1e3:8.2f} ms (opening and checking the file, once)")
    print(f"store stamp check {cached * 1e3:8.2f} ms")
    print(f"directory load    {from_dir * 1e3:8.2f} ms (median of {runs}, _native.Tables.load)")
    print(f"store load        {from_store * 1e3:8.2f} ms (median of {runs}, Tables.from_store)")
    print(f"directory / store {from_dir / from_store:8.2f}x")


if __name__ == "__main__":
    sys.exit(main())
