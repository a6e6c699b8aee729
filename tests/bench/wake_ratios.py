#!/usr/bin/env python3
"""A wake of the resident instance against the floors of its own work, on each file system named.

Runs build/bin/skybridge_bench once per folder, with the emulated device in
that folder (TMPDIR), in paired rounds: each round runs every benchmark once,
in random order, so that a busy moment of the machine falls on a benchmark
and its floor alike. Prints, as Markdown tables: the update pass against its
two floors, the wake's settings read against the same values read in one
read transaction (each ratio the median of the rounds' ratios), and the
change-to-publish time of a cycle of the resident loop (the change delay left
out) with its tail.

Usage: tests/bench/wake_ratios.py [--bench PATH] [--rounds N] FOLDER...
       (default folders: /tmp and /dev/shm)
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

PASS = "BM_UpdatePass"
PASS_CHANGING = "BM_UpdatePassChangingValue"
FLOOR_UNCHANGED = "BM_FloorUnchangedValue"
FLOOR_CHANGING = "BM_FloorChangingValue"
SETTINGS = "BM_WakeSettingsRead"
SETTINGS_FLOOR = "BM_SettingsInOneReadTransaction"
CHANGE_TO_PUBLISH = "BM_ChangeToPublish/iterations:200"


def file_system(folder):
    result = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", folder], capture_output=True, text=True,
                            check=True)
    return result.stdout.split()[-1]  # the mount on top


def rounds(bench, folder, count):
    """{benchmark: {round: run}}, a run being its JSON record (real_time in microseconds)."""
    env = dict(os.environ, TMPDIR=folder)
    result = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=%d" % count,
                             "--benchmark_enable_random_interleaving=true"],
                            capture_output=True, text=True, env=env, check=True)
    runs = {}
    for run in json.loads(result.stdout)["benchmarks"]:
        if run.get("run_type") == "iteration":
            runs.setdefault(run["run_name"], {})[run["repetition_index"]] = run
    return runs


def median_time(runs, name):
    return statistics.median(run["real_time"] for run in runs[name].values())


def paired_ratio(runs, name, floor):
    """The median over the rounds of each round's ratio."""
    return statistics.median(runs[name][r]["real_time"] / runs[floor][r]["real_time"] for r in runs[name])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=str(Path(__file__).resolve().parents[2] / "build/bin/skybridge_bench"))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("folders", nargs="*", default=["/tmp", "/dev/shm"])
    args = parser.parse_args()

    measured = [(folder, rounds(args.bench, folder, args.rounds)) for folder in args.folders]
    names = {folder: "%s (`%s`)" % (file_system(folder), folder) for folder, _ in measured}

    print("| file system (folder) | pass | pass, changing value | floor, unchanged value "
          "| floor, changing value | pass / unchanged floor | pass / changing floor "
          "| changing pass / changing floor |")
    print("|---|---|---|---|---|---|---|---|")
    for folder, runs in measured:
        print("| %s | %.0f µs | %.0f µs | %.0f µs | %.0f µs | %.2f | %.2f | %.2f |" % (
            names[folder], median_time(runs, PASS), median_time(runs, PASS_CHANGING),
            median_time(runs, FLOOR_UNCHANGED), median_time(runs, FLOOR_CHANGING),
            paired_ratio(runs, PASS, FLOOR_UNCHANGED), paired_ratio(runs, PASS, FLOOR_CHANGING),
            paired_ratio(runs, PASS_CHANGING, FLOOR_CHANGING)))
    print()
    print("| file system (folder) | settings read of a wake | the same values in one read transaction | ratio |")
    print("|---|---|---|---|")
    for folder, runs in measured:
        print("| %s | %.0f µs | %.0f µs | %.2f |" % (
            names[folder], median_time(runs, SETTINGS), median_time(runs, SETTINGS_FLOOR),
            paired_ratio(runs, SETTINGS, SETTINGS_FLOOR)))
    print()
    print("| file system (folder) | change to publish: median | 95th percentile | slowest | cycles over 20 ms |")
    print("|---|---|---|---|---|")
    for folder, runs in measured:
        cycles = list(runs[CHANGE_TO_PUBLISH].values())
        print("| %s | %.2f ms | %.2f ms | %.2f ms | %d of %d |" % (
            names[folder], statistics.median(run["median_ms"] for run in cycles),
            statistics.median(run["p95_ms"] for run in cycles), max(run["max_ms"] for run in cycles),
            sum(run["over_20ms"] for run in cycles), sum(run["iterations"] for run in cycles)))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
