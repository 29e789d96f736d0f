"""Resident memory over a long run of decodes: it stays flat.

    python benchmarks/rss_long_run.py [--calls N] [--corpus DIR] [--definitions DIR]

Decodes the corpus messages in turn, N calls in all (default 10^6), alternating between
`_mervane.decode_values_with_tables` and the package's `Message.subsets` on a freshly read
message, each with tables loaded once per table key beforehand; calls that fail (local
descriptors no tables hold, damaged messages) are part of the run. Prints RSS along the way,
then RSS at the start, after a warm-up (the first 5% of calls), at the end, the most it grew
after the warm-up at the readings shown, and the highest reading of all (taken every 1,000
calls: it includes the values of the largest message while they are alive).
"""

from __future__ import annotations

import argparse
import os
import sys
import time
import warnings
from pathlib import Path

import _mervane
import mervane
from mervane._tables import TableFinder

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "helpers"))

from mutations import corpus_messages  # noqa: E402

PAGE = os.sysconf("SC_PAGE_SIZE")


def rss_mib() -> float:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE / 2**20


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=10**6)
    parser.add_argument("--corpus", type=Path, default=REPO.parent / "shared" / "corpus")
    parser.add_argument("--definitions", default="/usr/share/eccodes/definitions")
    parser.add_argument("--samples", type=int, default=20, help="RSS readings along the way")
    args = parser.parse_args()

    start_rss = rss_mib()
    messages = [msg for _, msg in corpus_messages(args.corpus)]
    # Tables per message, loaded once: the module's TableSet and the package's Tables.
    finder = TableFinder(args.definitions)
    native_cache: dict[tuple, _mervane.TableSet] = {}
    prepared = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for data in messages:
            (message,) = mervane.read(data, tables=args.definitions)
            try:
                tables = finder.for_message(message)
            except mervane.TableError:
                tables = None
            key = (
                message.master_tables_version_number,
                message.local_tables_version_number,
                message.originating_centre,
                message.originating_subcentre,
            )
            if key not in native_cache:
                try:
                    native_cache[key] = _mervane.TableSet.from_definitions(
                        args.definitions, _mervane.parse_bytes(data)
                    )
                except ValueError:
                    native_cache[key] = _mervane.TableSet()
            prepared.append((data, native_cache[key], tables))

    failures = 0
    warm_up = max(1, args.calls // 20)
    every = max(1, args.calls // args.samples)
    warm_rss = highest = grown = 0.0
    print(f"{len(messages)} messages; RSS at start {start_rss:.1f} MiB")
    print("| calls | seconds | RSS (MiB) |")
    print("|---:|---:|---:|")
    began = time.perf_counter()
    for i in range(args.calls):
        data, native, tables = prepared[(i // 2) % len(prepared)]
        try:
            if i % 2 == 0:
                _mervane.decode_values_with_tables(data, native)
            else:
                if tables is None:
                    raise mervane.TableError("no tables")
                (message,) = mervane.read(data, tables=tables)
                message.subsets
        except ValueError:
            failures += 1
        done = i + 1
        if done % 1000 == 0:
            highest = max(highest, rss_mib())
        if done == warm_up:
            warm_rss = rss_mib()
        if done % every == 0 or done == warm_up:
            now = rss_mib()
            if done > warm_up:
                grown = max(grown, now - warm_rss)
            print(f"| {done} | {time.perf_counter() - began:.0f} | {now:.1f} |", flush=True)
    end_rss = rss_mib()
    print(f"\n{args.calls} calls ({failures} failed) in {time.perf_counter() - began:.0f} s")
    print(
        f"RSS: start {start_rss:.1f} MiB, after warm-up ({warm_up} calls) {warm_rss:.1f} MiB, "
        f"end {end_rss:.1f} MiB, max growth after warm-up {max(grown, end_rss - warm_rss):+.1f} "
        f"MiB, highest reading {highest:.1f} MiB"
    )


if __name__ == "__main__":
    main()
