"""The parent process: it imports no tool, writes the messages of each task to a file, runs the
workers (probes, timed passes in turns, threads, floors) and gathers what the report shows."""

from __future__ import annotations

import json
import os
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

from .corpus import corpus_messages, write_messages
from .rows import SIZER, TOOLS, Unavailable

# The command the workers run: the benchmark's own entry point.
SCRIPT = Path(__file__).resolve().parents[1] / "bench_decode.py"


@dataclass(frozen=True)
class Results:
    corpus: list  # (name, compressed, bytes) of each edition-4 message
    probes: dict  # row: its value counts by message and failures, or why it is unavailable
    chosen: dict  # workload: indices of its messages in the corpus
    timings: dict  # (row, workload): the passes' seconds, values and peak memory
    threads: dict  # (row, workload): seconds of one thread and of two
    floors: dict  # (row, workload, layout): the floor's seconds
    floor_skipped: str  # why there are no floor figures, or ""
    load: list  # the load average at the start and at the end


def log(text: str) -> None:
    print(text, file=sys.stderr, flush=True)


def run(args, tools: list, workloads: list) -> Results:
    """Every step of the benchmark, each row in processes of its own."""
    corpus = corpus_messages(args.corpus)
    load = [os.getloadavg()[0]]
    with tempfile.TemporaryDirectory(prefix="bench-decode-") as scratch:
        folder = Path(scratch)
        everything = write_messages(folder / "all.bufr", (data for _, _, data in corpus))
        probes = {key: probe_row(key, everything, len(corpus), args) for key in tools}
        if "unavailable" in probes[SIZER]:
            sys.exit(f"{SIZER} sorts the messages into workloads and cannot run")
        available = [t for t in tools if "values" in probes[t]]
        chosen = choose_workloads(corpus, probes, available, args.large)
        timings = time_workloads(available, workloads, chosen, corpus, args, folder)
        threads = time_threads(available, workloads, args, folder)
        floors, floor_skipped = time_floors(available, workloads, timings, args)
    load.append(os.getloadavg()[0])
    return Results(corpus, probes, chosen, timings, threads, floors, floor_skipped, load)


def probe_row(key: str, everything: Path, count: int, args) -> dict:
    """The row's outcome on every message, or why it is skipped."""
    log(f"probing {key}")
    result = run_tool(key, everything, args, probe=True)
    if "values" in result and len(result["values"]) != count:
        result = {"unavailable": f"{len(result['values'])} results for {count}"}
    elif "values" in result and not any(n is not None for n in result["values"]):
        kind = max(result["failures"], key=result["failures"].get)
        result = {"unavailable": f"fails on every message: {kind}"}
    if "unavailable" in result:
        log(f"skipping {key}: {result['unavailable']}")
    return result


def choose_workloads(corpus: list, probes: dict, available: list, large: int) -> dict:
    """The messages of each workload, among those that every available row decodes."""
    sizes = probes[SIZER]["values"]
    common = [
        i for i in range(len(corpus)) if all(probes[t]["values"][i] is not None for t in available)
    ]
    return {
        "large": [i for i in common if corpus[i][1] and sizes[i] >= large],
        "small": [i for i in common if not corpus[i][1] and sizes[i] < large],
        "corpus": common,
    }


def time_workloads(available, workloads, chosen, corpus, args, folder: Path) -> dict:
    """(row, workload): the row's timing; each workload's messages written to WORKLOAD.bufr."""
    timings: dict = {}
    for workload in workloads:
        path = write_messages(folder / f"{workload}.bufr", (corpus[i][2] for i in chosen[workload]))
        log(f"timing {workload}: {', '.join(available)}, in turns")
        for key, result in time_workload(
            available, path, len(chosen[workload]), args, folder
        ).items():
            timings[key, workload] = result
    return timings


def time_threads(available, workloads, args, folder: Path) -> dict:
    """(row, workload): one thread against two, for the rows of --thread-tools."""
    threads: dict = {}
    for key in [t for t in args.thread_tools.split(",") if t in available]:
        for workload in workloads:
            log(f"timing {key} on {workload} with two threads")
            path = folder / f"{workload}.bufr"
            threads[key, workload] = run_tool(key, path, args, threads=True)
    return threads


def time_floors(available, workloads, timings, args) -> tuple[dict, str]:
    """(row, workload, layout): the floor for as many values as the row gave; with why there
    are none when the installed mervane cannot make them."""
    floors: dict = {}
    for key in [t for t in available if TOOLS[t].per_value]:
        for workload in workloads:
            timing = timings[key, workload]
            if not timing.get("values"):
                continue
            name = TOOLS[key].per_value
            log(f"floor {name} for {key} on {workload}")
            result = run_json(floor_command(name, timing["values"], args.repeat))
            if "absent" in result:
                log(f"skipping the floor: {result['absent']}")
                return {}, result["absent"]
            floors[key, workload, name] = result
    return floors, ""


def run_json(command: list) -> dict:
    """The last JSON object a worker prints, or why it gave none."""
    done = subprocess.run(command, capture_output=True, text=True)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        tail = (done.stderr.strip().splitlines() or ["no output"])[-1]
        return {"unavailable": f"exited with {done.returncode}: {tail[:160]}"}
    return json.loads(lines[-1])


def tool_command(key: str, path: Path, args, *, probe=False, threads=False) -> list:
    entry = TOOLS[key]
    if entry.command is not None:
        if threads:
            raise Unavailable("not a Python row")
        return entry.command() + (["--probe"] if probe else []) + [str(path)]
    command = [sys.executable, str(SCRIPT), "--worker", key, "--messages", str(path)]
    command += ["--definitions", args.definitions, "--repeat", str(args.repeat)]
    command += ["--probe"] if probe else []
    command += ["--threads"] if threads else []
    return command


def floor_command(name: str, count: int, repeat: int) -> list:
    command = [sys.executable, str(SCRIPT), "--floor", name, "--count", str(count)]
    return command + ["--repeat", str(repeat)]


def run_tool(key: str, path: Path, args, **mode) -> dict:
    try:
        return run_json(tool_command(key, path, args, **mode))
    except Unavailable as reason:
        return {"unavailable": str(reason)}


class Turns:
    """A timing worker kept running, so that the rows can take turns pass by pass: a burst of
    other work on the machine then slows one pass of every row rather than all of one row."""

    def __init__(self, command: list, errors: Path):
        self.errors = errors
        with open(errors, "w") as sink:
            self.process = subprocess.Popen(
                command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=sink, text=True
            )

    def read(self) -> dict:
        for line in self.process.stdout:
            if line.startswith("{"):
                return json.loads(line)
        code = self.process.wait()
        tail = (self.errors.read_text(errors="replace").strip().splitlines() or ["no output"])[-1]
        return {"unavailable": f"exited with {code}: {tail[:160]}"}

    def one_pass(self) -> dict:
        try:
            self.process.stdin.write("pass\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            pass  # it has ended: read says how
        return self.read()

    def close(self) -> dict:
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        result = self.read()
        self.process.wait()
        return result


def time_workload(keys: list, path: Path, messages: int, args, folder: Path) -> dict:
    """Every row on one workload, in turns: one pass of each row per round, the order turning."""
    results: dict = {}
    running = _start_turns(keys, path, args, folder, results)
    _warm_up(running, messages, results)
    _take_turns(running, args.repeat, results)
    _close_turns(running, results)
    return results


def _start_turns(keys, path, args, folder, results) -> dict:
    """A Turns per row that can start; the others' reasons go into `results`."""
    running = {}
    for key in keys:
        try:
            command = tool_command(key, path, args)
        except Unavailable as reason:
            results[key] = {"unavailable": str(reason)}
            continue
        running[key] = Turns(command, folder / f"{key}.log")
    return running


def _warm_up(running: dict, messages: int, results: dict) -> None:
    # The warm-up passes run side by side, untimed.
    for key, turns in running.items():
        results[key] = turns.read()
        if results[key].get("messages", messages) != messages:
            results[key] = {
                "unavailable": f"read {results[key]['messages']} of {messages} messages"
            }
        if "unavailable" not in results[key]:
            results[key]["seconds"] = []


def _take_turns(running: dict, repeat: int, results: dict) -> None:
    order = list(running)
    for round_ in range(repeat if order else 0):
        shift = round_ % len(order)
        for key in order[shift:] + order[:shift]:
            if "unavailable" not in results[key]:
                answer = running[key].one_pass()
                if "seconds" in answer:
                    results[key]["seconds"].append(answer["seconds"])
                else:
                    results[key] = answer


def _close_turns(running: dict, results: dict) -> None:
    # A worker gives its peak memory once its input ends.
    for key, turns in running.items():
        end = turns.close()
        if "unavailable" not in results[key]:
            results[key].update(end)
