#!/usr/bin/env python3
"""The update pass against the floors of its own I/O, on each file system named.

Runs build/bin/skybridge_bench once per folder, with the emulated device in
that folder (TMPDIR), its repetitions interleaved at random so that a busy
moment of the machine falls on every benchmark alike, and prints the medians
and the ratios of the pass to the two floors as a Markdown table.

Usage: tests/bench/update_pass_ratios.py [--bench PATH] [--repetitions N] FOLDER...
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


def file_system(folder):
    result = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", folder], capture_output=True, text=True,
                            check=True)
    return result.stdout.split()[-1]  # the mount on top


def medians(bench, folder, repetitions):
    """Median wall time per iteration (microseconds) of each benchmark."""
    env = dict(os.environ, TMPDIR=folder)
    result = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
                             "--benchmark_enable_random_interleaving=true"],
                            capture_output=True, text=True, env=env, check=True)
    times = {}
    for run in json.loads(result.stdout)["benchmarks"]:
        if run.get("run_type") == "iteration":
            times.setdefault(run["run_name"], []).append(run["real_time"])
    return {name: statistics.median(values) for name, values in times.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=str(Path(__file__).resolve().parents[2] / "build/bin/skybridge_bench"))
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("folders", nargs="*", default=["/tmp", "/dev/shm"])
    args = parser.parse_args()

    print("| file system (folder) | pass | pass, changing value | floor, unchanged value "
          "| floor, changing value | pass / unchanged floor | pass / changing floor "
          "| changing pass / changing floor |")
    print("|---|---|---|---|---|---|---|---|")
    for folder in args.folders:
        m = medians(args.bench, folder, args.repetitions)
        print("| %s (`%s`) | %.0f µs | %.0f µs | %.0f µs | %.0f µs | %.2f | %.2f | %.2f |" % (
            file_system(folder), folder, m[PASS], m[PASS_CHANGING], m[FLOOR_UNCHANGED], m[FLOOR_CHANGING],
            m[PASS] / m[FLOOR_UNCHANGED], m[PASS] / m[FLOOR_CHANGING], m[PASS_CHANGING] / m[FLOOR_CHANGING]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
