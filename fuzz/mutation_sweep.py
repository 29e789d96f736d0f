"""The full mutation sweep over the real corpus: every truncation point of every message (as it
is, and with section 0 saying the new length) and seeded samples of single-bit flips in
sections 0 to 3 and in section 4, each through parse_bytes and decode_values_with_definitions
and through mervane.read(..., errors="skip") between two good messages.

    python fuzz/mutation_sweep.py [--corpus DIR] [--definitions DIR] [--header-flips N]
                                  [--data-flips N] [--seed N]

Prints what the mutants did, the slowest one, and every fault (a message lost, or anything
other than values or a ValueError, which stops the sweep with its traceback); exits 1 on a
fault. tests/corpus/test_mutation_sweep.py runs a sample of it.
"""

from __future__ import annotations

import argparse
import random
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "helpers"))

from mutations import (  # noqa: E402
    Outcomes,
    bit_flips,
    check_module,
    check_reader,
    corpus_messages,
    truncations,
)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", type=Path, default=REPO.parent / "shared" / "corpus")
    parser.add_argument("--definitions", default="/usr/share/eccodes/definitions")
    parser.add_argument("--header-flips", type=int, default=64, help="per message, sections 0-3")
    parser.add_argument("--data-flips", type=int, default=32, help="per message, section 4")
    parser.add_argument("--seed", type=int, default=1942)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    neighbour = (REPO / "examples" / "sample.bufr").read_bytes()
    messages = corpus_messages(args.corpus)
    print(f"{len(messages)} messages, {sum(len(m) for _, m in messages)} octets")
    faults = 0
    for kind, mutants in (
        ("truncations", lambda msg: truncations(msg)),
        ("bit flips", lambda msg: bit_flips(msg, rng, args.header_flips, args.data_flips)),
    ):
        seen = Outcomes()
        start = time.perf_counter()
        count = 0
        for name, msg in messages:
            for label, mutant in mutants(msg):
                count += 1
                check_module(mutant, args.definitions, f"{name} {label}", seen)
                check_reader(mutant, neighbour, args.definitions, f"{name} {label}", seen)
        elapsed = time.perf_counter() - start
        print(f"\n{kind}: {count} mutants in {elapsed:.0f} s ({count / elapsed:.0f}/s)")
        for outcome, n in sorted(seen.counts.items()):
            print(f"  {outcome}: {n}")
        print(f"  slowest: {seen.slowest[0] * 1000:.1f} ms ({seen.slowest[1]})")
        print(f"  faults: {len(seen.faults)}")
        for fault in seen.faults[:20]:
            print(f"    {fault}")
        faults += len(seen.faults)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
