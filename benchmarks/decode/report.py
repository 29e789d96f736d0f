"""The Markdown report of a run, on standard output: one section per workload, the probes'
outcomes, threads and the floor of the per-value path."""

from __future__ import annotations

import os
import statistics
import sys

from .floors import FLOORS
from .harness import Results
from .rows import SIZER, TOOLS, versions

TITLES = {
    "large": "Large compressed messages",
    "small": "Many small messages",
    "corpus": "The whole decodable corpus",
}


def median(seconds) -> float:
    return statistics.median(seconds)


def report(args, tools: list, workloads: list, results: Results) -> None:
    available = [t for t in tools if "values" in results.probes[t]]
    label = {key: TOOLS[key].label for key in tools}
    print_heading(args, results)
    print_skipped(tools, available, results.probes)
    for workload in workloads:
        print_workload(args, workload, available, label, results)
    print_outcomes(args, available, label, results)
    if results.threads:
        print_threads(label, results.threads)
    if results.floors or results.floor_skipped:
        print_floors(label, results)


def print_heading(args, results: Results) -> None:
    load = results.load
    print(
        f"Edition-4 corpus messages: {len(results.corpus)}, of which "
        f"{len(results.chosen['corpus'])} decoded by every row; median of {args.repeat} passes; "
        f"Python {sys.version.split()[0]}, {os.cpu_count()} cores, load average {load[0]:.1f} "
        f"at the start and {load[1]:.1f} at the end; each row in its own process."
    )


def print_skipped(tools: list, available: list, probes: dict) -> None:
    skipped = [key for key in tools if key not in available]
    if skipped:
        print("\nSkipped:")
        for key in skipped:
            print(f"- {key}: {probes[key]['unavailable']}")


def print_workload(args, workload: str, available: list, label: dict, results: Results) -> None:
    """A workload's table: speed, time against the baseline, memory."""
    descriptions = {
        "large": f"compressed, at least {args.large:,} values each in ours",
        "small": f"uncompressed, fewer than {args.large:,} values each in ours",
        "corpus": "every message that every row decodes",
    }
    indices = results.chosen[workload]
    print(f"\n### {TITLES[workload]} ({len(indices)} messages: {descriptions[workload]})\n")
    base = results.timings.get((args.baseline, workload), {})
    base_seconds = median(base["seconds"]) if "seconds" in base else None
    print(
        f"| tool | messages/s | values/s | pass (ms) | time vs {args.baseline} "
        "| peak RSS (MiB) | values per pass |"
    )
    print("|---|---:|---:|---:|---:|---:|---:|")
    for key in available:
        print(speed_row(label[key], results.timings[key, workload], len(indices), base_seconds))
    if workload == "large" and indices:
        sizes = results.probes[SIZER]["values"]
        names = [f"{results.corpus[i][0]} ({sizes[i]:,} values)" for i in indices]
        print(f"\nMessages: {'; '.join(names)}.")


def speed_row(label: str, timing: dict, messages: int, base_seconds) -> str:
    if "seconds" not in timing:
        return f"| {label} | n/a ({timing.get('unavailable', 'failed')}) ||||||"
    seconds = median(timing["seconds"])
    if not messages or seconds <= 0:
        return f"| {label} | n/a (no message) ||||||"
    ratio = f"{seconds / base_seconds:.2f}×" if base_seconds else "n/a"
    return (
        f"| {label} | {messages / seconds:,.0f} "
        f"| {timing['values'] / seconds:,.0f} | {seconds * 1e3:,.1f} | {ratio} "
        f"| {timing['peak_kib'] / 1024:,.0f} | {timing['values']:,} |"
    )


def print_outcomes(args, available: list, label: dict, results: Results) -> None:
    """What each row decoded and failed over the whole corpus, and its failures by kind."""
    probes = results.probes
    baseline_ok = probes.get(args.baseline, {}).get("values")
    print(f"\n### Decoded and failed, over all {len(results.corpus)} edition-4 messages\n")
    print(f"| tool | versions | decoded | failed | failed where {args.baseline} decodes |")
    print("|---|---|---:|---:|---:|")
    for key in available:
        values = probes[key]["values"]
        failed = [i for i, n in enumerate(values) if n is None]
        theirs = sum(baseline_ok[i] is not None for i in failed) if baseline_ok else "n/a"
        print(
            f"| {label[key]} | {versions(key)} | {len(values) - len(failed)} | {len(failed)} "
            f"| {theirs} |"
        )
    print()
    for key in available:
        print(f"- {key}: {failure_kinds(probes[key]['failures'])}")


def failure_kinds(failures: dict) -> str:
    """The four commonest kinds of failure with their counts, and how many other kinds."""
    kinds = sorted(failures.items(), key=lambda kv: -kv[1])
    shown = "; ".join(f"{count} × {kind}" for kind, count in kinds[:4])
    more = f"; and {len(kinds) - 4} other kinds" if len(kinds) > 4 else ""
    return f"{shown}{more}"


def print_threads(label: dict, threads: dict) -> None:
    print("\n### Two threads decoding different messages, against one\n")
    print("| tool | workload | values/s, 1 thread | values/s, 2 threads | gain |")
    print("|---|---|---:|---:|---:|")
    for (key, workload), result in threads.items():
        if "one" not in result:
            print(f"| {label[key]} | {workload} | n/a ({result['unavailable']}) |||")
            continue
        one, two = median(result["one"]), median(result["two"])
        print(
            f"| {label[key]} | {workload} | {result['values'] / one:,.0f} "
            f"| {result['values'] / two:,.0f} | {one / two:.2f}× |"
        )


def print_floors(label: dict, results: Results) -> None:
    print("\n### The floor of the per-value path\n")
    if results.floor_skipped:
        print(f"Skipped: {results.floor_skipped}.")
        return
    print(
        "Creating and freeing as many value objects as the row gives, from ready records; "
        "share: the floor's time over the row's pass.\n"
    )
    for name, floor in FLOORS.items():
        print(f"- {name}: {floor.label}")
    print("\n| tool | workload | floor | values | floor (ms) | floor values/s | share |")
    print("|---|---|---|---:|---:|---:|---:|")
    for (key, workload, name), result in results.floors.items():
        print(floor_row(label[key], workload, name, result, results.timings[key, workload]))


def floor_row(label: str, workload: str, name: str, result: dict, timing: dict) -> str:
    if "seconds" not in result:
        return f"| {label} | {workload} | {name} | n/a ({result['unavailable']}) ||||"
    floor_seconds = median(result["seconds"])
    share = floor_seconds / median(timing["seconds"])
    return (
        f"| {label} | {workload} | {name} | {timing['values']:,} "
        f"| {floor_seconds * 1e3:,.1f} | {timing['values'] / floor_seconds:,.0f} "
        f"| {share:.0%} |"
    )
