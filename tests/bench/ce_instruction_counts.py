#!/usr/bin/env python3
"""ARM instructions of the CE build, per mode, as the CE loader counts them.

Runs build-ce/bin/skybridge.exe under the CE loader (tests/ce/ce_loader.py) on
a fresh CE device: a resident start to its first sleep (its first pass), a
change of the city's file (a wake's pass), a second start that stops it (the
closing start) and, on another device, a scheduled start that downloads the
city's file from a local HTTP server (the scheduled refresh). Prints each
mode's instructions, calls and deepest stack use as a Markdown table and
appends them, with the commit and the executable's size, as one JSON line to
the record file. The counts are the program's own instructions, start-up code
included, not the host's time; they move a little with the clock, as the
program formats dates and times.

Usage: tests/bench/ce_instruction_counts.py [--exe PATH] [--record FILE]
       (defaults: build-ce/bin/skybridge.exe, build-ce/ce-instruction-counts.jsonl)
Run it with Debian's /usr/bin/python3, which has python3-unicorn.
"""

import argparse
import datetime
import json
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "tests" / "ce"))
sys.path.insert(0, str(REPOSITORY / "tests" / "support"))
from ce_test_device import CeTestDevice  # noqa: E402
from win32_scenarios import (ALL_LIBRARIES, CITY_FILE, CITY_URL_PATH, EXAMPLE_TAGS, FRESH_TAGS, SLEEPING,  # noqa: E402
                             WeatherServer, cache_folder, city_file_bytes, install_weather, log_messages)

MODES = ("resident first pass", "a wake's pass", "closing start", "scheduled refresh")


def wait_for_sleeps(device, count, timeout=60):
    deadline = time.monotonic() + timeout
    while log_messages(device.log_bytes()).count(SLEEPING) < count:
        if time.monotonic() > deadline:
            raise RuntimeError("the resident instance did not sleep %d times: %s" % (
                count, device.errors(device.processes[0][0])))
        time.sleep(0.05)


def phase_of(device, run_number, phase):
    pid = device.processes[run_number - 1][0].pid
    for run in device.runs():
        if run["pid"] == pid and run["phase"] == phase:
            return run
    raise RuntimeError("the loader reported no phase %r of run %d" % (phase, run_number))


def resident_modes(exe, folder):
    """The resident instance's first pass and a wake's pass, and the closing start."""
    device = CeTestDevice(folder / "resident", exe, ALL_LIBRARIES)
    try:
        install_weather(device, EXAMPLE_TAGS)
        resident = device.start()
        wait_for_sleeps(device, 1)
        changed = dict(EXAMPLE_TAGS, temp_c="12", sky_icon="2")
        (device.path(cache_folder(device)) / CITY_FILE).write_bytes(city_file_bytes(changed))
        wait_for_sleeps(device, 2)
        if device.run() != 0 or resident.wait(timeout=30) != 0:
            raise RuntimeError("a run failed: %s" % device.errors(resident))
        return {"resident first pass": phase_of(device, 1, 0), "a wake's pass": phase_of(device, 1, 1),
                "closing start": phase_of(device, 2, "total")}
    finally:
        device.stop()


def scheduled_mode(exe, folder):
    server = WeatherServer(0)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    server.routes[CITY_URL_PATH] = (200, city_file_bytes(FRESH_TAGS))
    device = CeTestDevice(folder / "scheduled", exe, ALL_LIBRARIES,
                          {"127.0.0.1:80": "127.0.0.1:%d" % server.server_address[1]})
    try:
        install_weather(device, EXAMPLE_TAGS, {"AutoConnect": 1})
        if device.run("AppRunAtTime") != 0:
            raise RuntimeError("the scheduled start failed: %s" % device.errors(device.processes[0][0]))
        return {"scheduled refresh": phase_of(device, 1, "total")}
    finally:
        device.stop()
        server.shutdown()
        server.server_close()


def commit():
    result = subprocess.run(["git", "-C", str(REPOSITORY), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True)
    return result.stdout.strip() or None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", type=pathlib.Path, default=REPOSITORY / "build-ce" / "bin" / "skybridge.exe")
    parser.add_argument("--record", type=pathlib.Path,
                        default=REPOSITORY / "build-ce" / "ce-instruction-counts.jsonl")
    options = parser.parse_args()
    if not options.exe.exists():
        parser.error("no %s: run scripts/build-ce.sh" % options.exe)
    with tempfile.TemporaryDirectory(prefix="ce-bench-") as folder:
        figures = resident_modes(options.exe, pathlib.Path(folder))
        figures.update(scheduled_mode(options.exe, pathlib.Path(folder)))

    print("| mode | ARM instructions | calls | deepest stack use (bytes) |")
    print("|---|---|---|---|")
    for mode in MODES:
        run = figures[mode]
        print("| %s | %d | %d | %d of %d |" % (mode, run["instructions"], run["calls"], run["deepest_stack"],
                                              run["stack_reserve"]))
    record = {"date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
              "commit": commit(), "exe_bytes": options.exe.stat().st_size,
              "modes": {mode: {key: figures[mode][key] for key in ("instructions", "calls", "deepest_stack")}
                        for mode in MODES}}
    options.record.parent.mkdir(parents=True, exist_ok=True)
    with open(options.record, "a", encoding="utf-8") as record_file:
        record_file.write(json.dumps(record, sort_keys=True) + "\n")
    print("recorded in %s" % options.record)


if __name__ == "__main__":
    main()
