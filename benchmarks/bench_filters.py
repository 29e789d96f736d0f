"""Seconds to choose rows of the corpus with where= against decoding everything and filtering
the frames by hand.

    python benchmarks/bench_filters.py [--corpus DIR] [--repeat 5] [--stations 20]

Rows, each the median of `--repeat` passes over every file of the corpus (errors="skip"):

- everything, by hand: `Message.to_pandas(computed=True)` of every message, then the rows of
  the chosen stations (or category) kept with pandas;
- where= stations: `read(path, where={"wmo_station_id": STATIONS})`, then `to_pandas()` of the
  messages it gives: every message is decoded to arrays once, the frames only of those kept;
- where= category and stations: `{"data_category": 0, "wmo_station_id": STATIONS}`: messages of
  other categories are passed over on their header, undecoded;
- where= category only against everything by hand: `{"data_category": 2}`.

STATIONS are the first `--stations` station identifiers of the corpus's SYNOP messages. Each
pair's rows are checked equal before the times are printed.
"""

from __future__ import annotations

import argparse
import statistics
import time
import warnings
from pathlib import Path

import mervane
import pandas as pd

DEFAULT_CORPUS = Path(__file__).resolve().parents[2] / "shared" / "corpus"


def corpus_files(corpus: Path) -> list[Path]:
    return sorted(p for p in corpus.rglob("*") if p.is_file() and p.name != "MANIFEST.tsv")


def frames(paths: list[Path], where=None) -> list[pd.DataFrame]:
    out = []
    for path in paths:
        for message in mervane.read(path, errors="skip", where=where):
            try:
                out.append(message.to_pandas(computed=True))
            except mervane.DecodeError:
                continue
    return out


def by_hand(paths: list[Path], keep) -> int:
    rows = 0
    for path in paths:
        for message in mervane.read(path, errors="skip"):
            try:
                frame = message.to_pandas(computed=True)
            except mervane.DecodeError:
                continue
            rows += int(keep(message, frame).sum())
    return rows


def stations_of(paths: list[Path], count: int) -> set[int]:
    found: list[int] = []
    for path in paths:
        for message in mervane.read(path, errors="skip", where={"data_category": 0}):
            try:
                ids = message.to_pandas(computed=True)["wmo_station_id"].dropna()
            except mervane.DecodeError:
                continue
            found += [int(i) for i in ids if int(i) not in found]
            if len(found) >= count:
                return set(found[:count])
    return set(found)


def timed(run, repeat: int) -> tuple[float, int]:
    times, result = [], 0
    for _ in range(repeat):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", type=Path, default=DEFAULT_CORPUS)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--stations", type=int, default=20)
    args = parser.parse_args()
    warnings.simplefilter("ignore")
    paths = corpus_files(args.corpus)
    stations = stations_of(paths, args.stations)
    print(f"{len(paths)} files, {len(stations)} stations, median of {args.repeat} passes")

    def station_rows(message, frame):
        return frame["wmo_station_id"].isin(stations)

    def category_rows(message, frame):
        return pd.Series(message.data_category == 2, index=frame.index)

    pairs = [
        ("stations", station_rows, {"wmo_station_id": stations}),
        ("category and stations", station_rows, {"data_category": 0, "wmo_station_id": stations}),
        ("category 2", category_rows, {"data_category": 2}),
    ]
    frames(paths)  # tables loaded, files cached
    print(f"{'where=':<24}{'by hand s':>12}{'where= s':>12}{'ratio':>8}{'rows':>8}")
    for title, keep, where in pairs:
        hand, rows = timed(lambda keep=keep: by_hand(paths, keep), args.repeat)
        chosen, kept = timed(lambda where=where: sum(map(len, frames(paths, where))), args.repeat)
        assert rows == kept, (title, rows, kept)
        print(f"{title:<24}{hand:>12.3f}{chosen:>12.3f}{hand / chosen:>7.1f}x{rows:>8}")


if __name__ == "__main__":
    main()
