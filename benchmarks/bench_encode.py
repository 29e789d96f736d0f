"""Writing speed: ours and its peers re-encoding the same corpus messages, in one run.

    python -m pip install ".[bench]"
    python benchmarks/bench_encode.py [--repeat 5] [--corpus DIR]

Messages: every edition 4 corpus message that ours decodes and writes back, and each peer
re-encodes too (a peer failing on a message leaves it out of every row, so that all rows do
the same work). Rows, each timed over the messages held in memory, median of `--repeat` passes:

- ours: `Message.to_bytes()` of messages read before timing (it decodes section 4 again, to
  arrays in the core, and writes from them);
- ours-cycle: `mervane.read(data)`, decode and `to_bytes()`: a whole read-and-write cycle;
- eccodes: `codes_new_from_message`, `unpack`, then `pack` after setting the values back
  (`numericValues`), and `codes_get_message`: ecCodes' read-and-write cycle;
- pybufrkit: `Encoder().process` of the flat JSON of a message decoded before timing.

Then the largest compressed message: writing it (`mervane.encode(..., compressed=True)`) from
a 2-D float64 array (its DataFrame's `to_numpy()`), from the DataFrame of its `to_pandas()`,
and by `to_bytes()`, against decoding it to arrays from its bytes (`mervane.read(data)` then
`arrays()`, afresh each time).
"""

from __future__ import annotations

import argparse
import statistics
import time
import warnings
from pathlib import Path

import mervane

CORPUS = Path(__file__).resolve().parents[2] / "shared" / "corpus"


def median_time(run, repeat: int) -> float:
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def corpus_messages(corpus: Path) -> list[mervane.Message]:
    found = []
    for path in sorted(corpus.rglob("*")):
        if not path.is_file() or path.suffix in (".tsv", ".md"):
            continue
        for m in mervane.read(path, errors="skip"):
            if m.edition != 4:
                continue
            try:
                m.subsets
                m.to_bytes()
            except ValueError:
                continue
            found.append(m)
    return found


def eccodes_cycle(eccodes, data: bytes) -> bytes:
    handle = eccodes.codes_new_from_message(data)
    try:
        eccodes.codes_set(handle, "unpack", 1)
        values = eccodes.codes_get_array(handle, "numericValues")
        eccodes.codes_set_array(handle, "numericValues", values)
        eccodes.codes_set(handle, "pack", 1)
        return eccodes.codes_get_message(handle)
    finally:
        eccodes.codes_release(handle)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--corpus", type=Path, default=CORPUS)
    args = parser.parse_args()
    warnings.simplefilter("ignore")

    messages = corpus_messages(args.corpus)
    data = [bytes(m.data) for m in messages]
    peers: dict[str, object] = {}
    try:
        import eccodes

        peers["eccodes"] = eccodes
    except ImportError as error:
        print(f"eccodes: skipped ({error})")
    try:
        from pybufrkit.decoder import Decoder
        from pybufrkit.encoder import Encoder
        from pybufrkit.renderer import FlatJsonRenderer

        peers["pybufrkit"] = (Decoder, Encoder, FlatJsonRenderer)
    except ImportError as error:
        print(f"pybufrkit: skipped ({error})")

    # Keep the messages every peer re-encodes.
    keep = []
    pybufrkit_json = {}
    for i, d in enumerate(data):
        try:
            if "eccodes" in peers:
                eccodes_cycle(peers["eccodes"], d)
            if "pybufrkit" in peers:
                decoder, encoder, renderer = peers["pybufrkit"]
                flat = renderer().render(decoder().process(d))
                encoder().process(flat)
                pybufrkit_json[i] = flat
        except Exception:  # a peer's failure on one message, of whatever kind
            continue
        keep.append(i)
    print(f"{len(keep)} messages of {len(messages)} that ours writes back")
    chosen = [messages[i] for i in keep]
    chosen_data = [data[i] for i in keep]

    rows: dict[str, float] = {}
    rows["ours"] = median_time(lambda: [m.to_bytes() for m in chosen], args.repeat)

    def ours_cycle() -> None:
        for d, m in zip(chosen_data, chosen):
            again = next(mervane.read(d, tables=m.tables))
            again.to_bytes()

    rows["ours-cycle"] = median_time(ours_cycle, args.repeat)
    if "eccodes" in peers:
        rows["eccodes"] = median_time(
            lambda: [eccodes_cycle(peers["eccodes"], d) for d in chosen_data], args.repeat
        )
    if "pybufrkit" in peers:
        _, encoder, _ = peers["pybufrkit"]
        flats = [pybufrkit_json[i] for i in keep]
        rows["pybufrkit"] = median_time(lambda: [encoder().process(f) for f in flats], args.repeat)
    n = len(chosen)
    for name, seconds in rows.items():
        ratio = rows[name] / rows["ours"]
        print(
            f"{name:12} {n / seconds:10.0f} msg/s  {seconds * 1000:9.1f} ms  x{ratio:.1f} of ours"
        )

    compressed = [m for m in messages if m.compressed_data]
    if compressed:
        large = max(compressed, key=lambda m: len(m.data))
        large_message(large, args.repeat)


def large_message(large: mervane.Message, repeat: int) -> None:
    """Writing the largest compressed message against decoding it, each timed afresh: the
    decode from the bytes by a new reader (a Message gives out arrays kept by a where= filter
    once, so a held one could time no decode at all)."""
    data = bytes(large.data)
    tables = large.tables
    frame = large.to_pandas()
    numbers = frame.to_numpy(dtype="float64")  # by columns, as the frame holds them
    descriptors = large.unexpanded_descriptors
    version = large.master_tables_version_number

    def write(subsets) -> bytes:
        return mervane.encode(
            descriptors,
            subsets,
            compressed=True,
            tables=tables,
            master_tables_version_number=version,
        )

    written = write(frame)
    assert next(mervane.read(written, tables=tables)).to_pandas().equals(frame)
    assert write(numbers) == written
    # Each pass is under a millisecond: many more of them, so that the median holds on a
    # shared machine.
    runs = 20 * repeat
    decode = median_time(lambda: next(mervane.read(data, tables=tables)).arrays(), runs)
    rows = {
        "encode from an array": median_time(lambda: write(numbers), runs),
        "encode from a DataFrame": median_time(lambda: write(frame), runs),
        "to_bytes() (decode included)": median_time(large.to_bytes, runs),
    }
    print(
        f"large compressed ({large.number_of_subsets} subsets, {frame.size} values): "
        f"decode to arrays from its bytes {decode * 1000:.2f} ms"
    )
    for name, seconds in rows.items():
        print(
            f"  {name:30} {seconds * 1000:7.2f} ms  {seconds * 1e9 / frame.size:5.1f} ns a value"
            f"  x{seconds / decode:.1f} of the decode"
        )


if __name__ == "__main__":
    main()
