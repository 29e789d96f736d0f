"""The worker: one process per row and task, so that each has its own peak memory and a crash of
one peer ends only its own row. It prints one JSON object as its last line of output. To time a
workload it first prints the value count, then times one pass per "pass" line read from
standard input, and prints its peak memory when the input ends."""

from __future__ import annotations

import gc
import itertools
import json
import math
import resource
import sys
import tempfile
import threading
import time
from pathlib import Path

from .corpus import split_messages
from .floors import FLOORS, FloorAbsent
from .rows import TOOLS, Context

# A threads pass lasts at least this long: a pass of a few milliseconds would time the threads'
# start and join more than the decoding.
THREADS_PASS_SECONDS = 0.2


def run_row(args) -> dict:
    """The row `args.worker` on the messages of `args.messages`: probed, timed in passes, or
    timed with threads."""
    entry = TOOLS[args.worker]
    messages = split_messages(Path(args.messages).read_bytes())
    with tempfile.TemporaryDirectory(prefix="bench-decode-") as scratch:
        try:
            decoders = entry.prepare(messages, Context(args.definitions, Path(scratch)))
        except Exception as failure:  # not installed, or does not start
            return {"unavailable": f"{type(failure).__name__}: {failure}"}
        if args.probe:
            return probe(decoders)
        counts = [decode() for decode in decoders]  # untimed; fails loudly if a message fails
        if args.threads:
            return time_threads(decoders, counts, args.repeat)
        return serve_passes(decoders, counts)


def probe(decoders) -> dict:
    """Each message's value count (None where it fails) and the failures by kind."""
    values, failures = [], {}
    for decode in decoders:
        try:
            values.append(decode())
        except Exception as failure:
            values.append(None)
            kind = f"{type(failure).__name__}: {str(failure)[:80]}"
            failures[kind] = failures.get(kind, 0) + 1
    return {"values": values, "failures": failures}


def serve_passes(decoders, counts) -> dict:
    """Prints the value count, then the seconds of one pass per line of standard input; at the
    end of the input, the process's peak memory."""
    print(json.dumps({"messages": len(counts), "values": sum(counts)}), flush=True)
    for _ in sys.stdin:
        start = time.perf_counter()
        for decode in decoders:
            decode()
        print(json.dumps({"seconds": time.perf_counter() - start}), flush=True)
    return {"peak_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}


def time_threads(decoders, counts, repeat_count) -> dict:
    """Passes over the workload, repeated to last long enough, by one thread and by two."""
    rounds = _rounds(decoders)
    items = decoders * rounds
    one, two = [], []
    for _ in range(repeat_count):
        one.append(_one_thread(items))
        two.append(_two_threads(items))
    return {"one": one, "two": two, "values": sum(counts) * rounds}


def _drain(items, taken, ready=None) -> None:
    # Each thread takes the next message from a shared queue, as the workers of a pool do, so
    # that neither waits for the other at the end.
    if ready is not None:
        ready.wait()
    for index in taken:
        if index >= len(items):
            return
        items[index]()


def _rounds(decoders) -> int:
    """How many times the workload is repeated so that a pass lasts THREADS_PASS_SECONDS."""
    start = time.perf_counter()
    _drain(decoders, itertools.count())
    return max(1, math.ceil(THREADS_PASS_SECONDS / max(time.perf_counter() - start, 1e-6)))


def _one_thread(items) -> float:
    start = time.perf_counter()
    _drain(items, itertools.count())
    return time.perf_counter() - start


def _two_threads(items) -> float:
    # Both threads are started before the clock, and wait on the barrier with this one.
    taken = itertools.count()
    ready = threading.Barrier(3)
    threads = [threading.Thread(target=_drain, args=(items, taken, ready)) for _ in range(2)]
    for thread in threads:
        thread.start()
    ready.wait()
    start = time.perf_counter()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start


def run_floor(args) -> dict:
    """The seconds of `args.repeat` passes of the floor `args.floor` for `args.count` values,
    with the collector off; {"absent": why} without mervane._native.floor."""
    try:
        run = FLOORS[args.floor].prepare(args.count)
    except FloorAbsent as absent:
        return {"absent": str(absent)}
    seconds = []
    gc.disable()
    run()  # untimed, as for the rows
    for _ in range(args.repeat):
        start = time.perf_counter()
        run()
        seconds.append(time.perf_counter() - start)
    return {"seconds": seconds}
