"""Rows per second of many files: one process, and mervane.dask on Dask's local schedulers and
a LocalCluster, on the decodable corpus and on a set that repeats it to a gigabyte or more.

    python -m pip install ".[dask]"
    python benchmarks/bench_dask.py [--corpus DIR] [--gigabytes 1] [--repeat 3] [--workers 2]
        [--s3-files 2]

The sets are written to a temporary directory, removed at the end: "corpus", one file per
corpus file holding those of its messages that decode with the tables the package finds (so
that every row does the same work), and "large", files of `--file-megabytes` each made by
repeating all of those messages until the set reaches `--gigabytes`. Rows:

- to_pandas loop: one process, `mervane.read(path)` then `Message.to_pandas()` of every message
  (every column of every message); on the large set only with `--loop-on-large`;
- mervane.dask, synchronous: `read_dataframe(files, COLUMNS).count()` on Dask's synchronous
  scheduler: the same tasks as the rows below, one after another in this process;
- local threads / local processes: the same on Dask's local scheduler with `--workers` threads
  or processes (a pool of processes started and warmed before timing, as Dask would otherwise
  start one for every computation; tasks handed out one at a time, `chunksize=1`: by default
  the pool takes six at a time, so a set of few large partitions lands on one process);
- local processes, optimize(): the same on the pool with the collection's `optimize()` first:
  Dask hands the process scheduler the graph unfused, so that otherwise every partition
  travels to the parent and back between its decode, its string conversion and its count;
- LocalCluster: the same on a dask.distributed LocalCluster of `--workers` worker processes of
  one thread each (started before timing);
- from S3: the synchronous and LocalCluster rows again with the files as objects of a local
  S3-compatible server (moto's, on 127.0.0.1; needs `pip install "moto[server]" s3fs`), the
  corpus set and the first `--s3-files` files of the large set (0 for none); blocks of a large
  object are read by ranges.

Every row first makes one untimed pass over the corpus set: imports, worker start and table
loading are not timed.

Rows are subsets (one DataFrame row each). A corpus row is the median of `--repeat` passes, a
large row one pass. The speed-ups divide by the synchronous row (what the workers add) and by
the to_pandas loop. The load average is printed before and after: the machine may be shared.
"""

from __future__ import annotations

import argparse
import contextlib
import multiprocessing
import os
import statistics
import tempfile
import time
import warnings
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import dask
import mervane
import mervane.dask
from distributed import Client, LocalCluster

try:
    import s3fs
    from moto.server import ThreadedMotoServer
except ImportError:  # the S3 rows are left out
    s3fs = None

DEFAULT_CORPUS = Path(__file__).resolve().parents[2] / "shared" / "corpus"

# Common elements of surface, upper-air, ship and satellite messages; texts and numbers.
COLUMNS = [
    "Latitude (high accuracy)",
    "Longitude (high accuracy)",
    "Latitude (coarse accuracy)",
    "Longitude (coarse accuracy)",
    "Year",
    "Month",
    "Day",
    "Hour",
    "Minute",
    "Pressure",
    "Temperature/air temperature",
    "Dewpoint temperature",
    "Wind direction",
    "Wind speed",
    "Station or site name",
    "Ship or mobile land station identifier",
    "Satellite identifier",
    "Brightness temperature",
]


def decodable(corpus: Path) -> dict[str, bytes]:
    """{corpus file: its messages that decode, concatenated}."""
    names = sorted({line.split("\t")[0] for line in (corpus / "MANIFEST.tsv").open()} - {"file"})
    found = {}
    for name in names:
        kept = []
        for message in mervane.read(corpus / name, errors="skip"):
            try:
                message.arrays()
            except mervane.DecodeError:
                continue
            kept.append(message.data)
        if kept:
            found[name] = b"".join(kept)
    return found


def write_sets(
    directory: Path, pieces: dict[str, bytes], gigabytes: float, file_mb: int
) -> tuple[list[str], list[str]]:
    corpus = []
    for i, data in enumerate(pieces.values()):
        path = directory / "corpus" / f"{i:03d}.bufr"
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(data)
        corpus.append(str(path))
    whole = b"".join(pieces.values())
    block = whole * max(1, (file_mb << 20) // len(whole))
    large = []
    (directory / "large").mkdir()
    while len(large) * len(block) < gigabytes * (1 << 30):
        path = directory / "large" / f"{len(large):03d}.bufr"
        path.write_bytes(block)
        large.append(str(path))
    return corpus, large


def to_pandas_loop(files: list[str]) -> int:
    rows = 0
    for path in files:
        for message in mervane.read(path):
            rows += len(message.to_pandas())
    return rows


def on_dask(files: list[str], storage_options=None, optimize=False, **compute_options) -> int:
    counts = mervane.dask.read_dataframe(files, COLUMNS, storage_options=storage_options).count()
    if optimize:
        # Fused: each partition's decode, string conversion and count in one task.
        counts = counts.optimize()
    return int(dask.compute(counts, **compute_options)[0]["message"])


@contextlib.contextmanager
def s3_copies(sets: dict[str, list[str]]):
    """{set: [object URL, ...]} of the files of `sets` put on a local S3-compatible server, and
    the storage options that reach it."""
    server = ThreadedMotoServer(ip_address="127.0.0.1", port=0, verbose=False)
    server.start()
    try:
        host, port = server.get_host_and_port()
        options = {"endpoint_url": f"http://{host}:{port}", "key": "bench", "secret": "bench"}
        fs = s3fs.S3FileSystem(**options)
        fs.mkdir("mervane-bench")
        urls = {}
        for name, files in sets.items():
            urls[name] = [f"s3://mervane-bench/{name}/{Path(f).name}" for f in files]
            for path, url in zip(files, urls[name]):
                fs.put_file(path, url)
        yield urls, options
    finally:
        server.stop()


def timed(run, repeat: int) -> tuple[int, float]:
    seconds = []
    for _ in range(repeat):
        start = time.perf_counter()
        rows = run()
        seconds.append(time.perf_counter() - start)
    return rows, statistics.median(seconds)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS)
    parser.add_argument("--gigabytes", type=float, default=1.0)
    parser.add_argument("--file-megabytes", type=int, default=64)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--s3-files", type=int, default=2, help="large files also read from S3")
    parser.add_argument(
        "--loop-on-large", action="store_true", help="also time the to_pandas loop on the large set"
    )
    args = parser.parse_args()
    warnings.simplefilter("ignore")  # table versions newer than any installed: decoded anyway
    n = args.workers
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}", flush=True)
    pieces = decodable(args.corpus)
    with tempfile.TemporaryDirectory(prefix="mervane-bench-dask-") as tmp:
        corpus, large = write_sets(Path(tmp), pieces, args.gigabytes, args.file_megabytes)
        sizes = {
            "corpus": sum(map(os.path.getsize, corpus)),
            "large": sum(map(os.path.getsize, large)),
        }
        with (
            ProcessPoolExecutor(
                n,
                mp_context=multiprocessing.get_context("spawn"),
                initializer=warnings.simplefilter,
                initargs=("ignore",),
            ) as pool,
            LocalCluster(
                n_workers=n, threads_per_worker=1, processes=True, dashboard_address=":0"
            ) as cluster,
            Client(cluster, set_as_default=False) as client,
        ):
            rows_of = {
                "to_pandas loop": (to_pandas_loop, {}),
                "mervane.dask, synchronous": (on_dask, {"scheduler": "sync"}),
                f"local threads ({n})": (on_dask, {"scheduler": "threads", "num_workers": n}),
                f"local processes ({n})": (
                    on_dask,
                    {"scheduler": "processes", "num_workers": n, "pool": pool, "chunksize": 1},
                ),
                f"local processes ({n}), optimize()": (
                    on_dask,
                    {
                        "scheduler": "processes",
                        "num_workers": n,
                        "pool": pool,
                        "chunksize": 1,
                        "optimize": True,
                    },
                ),
                f"LocalCluster ({n} processes)": (on_dask, {"scheduler": client}),
            }
            client.run(warnings.simplefilter, "ignore")
            for run, options in rows_of.values():  # imports, pools and tables, untimed
                run(corpus, **options)
            results = []
            for name, files in (("corpus", corpus), ("large", large)):
                repeat = args.repeat if name == "corpus" else 1
                # The loop last: on the large set it takes longest (most of an hour for a
                # gigabyte), so there only when asked for.
                for label, (run, options) in reversed(rows_of.items()):
                    if name == "large" and run is to_pandas_loop and not args.loop_on_large:
                        continue
                    rows, seconds = timed(lambda: run(files, **options), repeat)
                    results.append((name, label, rows, seconds))
                    print(f"{name} {label}: {rows} rows, {seconds:.2f} s", flush=True)
            if s3fs is not None and args.s3_files:
                on_s3 = {"corpus": corpus, "large": large[: args.s3_files]}
                with s3_copies(on_s3) as (urls, storage):
                    s3_rows = ["mervane.dask, synchronous", f"LocalCluster ({n} processes)"]
                    for label in s3_rows:  # connections, untimed
                        run, options = rows_of[label]
                        run(urls["corpus"], storage_options=storage, **options)
                    for name, files in urls.items():
                        repeat = args.repeat if name == "corpus" else 1
                        for label in s3_rows:
                            run, options = rows_of[label]
                            rows, seconds = timed(
                                lambda: run(files, storage_options=storage, **options), repeat
                            )
                            results.append((f"{name} from S3", label, rows, seconds))
                            print(
                                f"{name} from S3 {label}: {rows} rows, {seconds:.2f} s", flush=True
                            )
                sizes["large from S3"] = sum(map(os.path.getsize, on_s3["large"]))
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"\ncorpus: {len(corpus)} files, {sizes['corpus'] / 1e6:.2f} MB of messages that decode")
    print(f"large: {len(large)} files, {sizes['large'] / 1e9:.2f} GB")
    if "large from S3" in sizes:
        print(
            f"large from S3: its first {args.s3_files} files, {sizes['large from S3'] / 1e9:.2f} GB"
        )
    print()
    print("| set | run | rows | seconds | rows/s | vs synchronous | vs to_pandas loop |")
    print("|---|---|---:|---:|---:|---:|---:|")
    order = list(rows_of)
    for name, label, rows, seconds in sorted(results, key=lambda r: (r[0], order.index(r[1]))):
        base = {r[1]: r[3] for r in results if r[0] == name}
        sync = base["mervane.dask, synchronous"] / seconds
        loop = f"{base['to_pandas loop'] / seconds:.2f}x" if "to_pandas loop" in base else ""
        print(
            f"| {name} | {label} | {rows:,} | {seconds:.2f} | {rows / seconds:,.0f} | "
            f"{sync:.2f}x | {loop} |"
        )


if __name__ == "__main__":
    main()
