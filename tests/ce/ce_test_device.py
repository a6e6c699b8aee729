"""A CE device for the CE build's scenarios and benchmark: a device folder
with the program in \\skybridge, started under the CE loader, and what the
scenarios read back (the registry, the files, the log, the records, the
message box) and what the loader reports of each run (its instructions, its
calls, its deepest stack use). The interface is the one
tests/support/win32_scenarios.py describes."""

import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

from ce_device import MESSAGE_BOX_RECORD, CeDevice

LOADER = Path(__file__).resolve().parent / "ce_loader.py"
PROGRAM = "\\skybridge\\skybridge.exe"
ZONE = "<+03>-3"  # three hours ahead of UTC, without daylight saving; needs no zone database
REG_SZ, REG_BINARY, REG_DWORD = 1, 3, 4
EXIT_STOPPED = 99  # the loader stopped the run (ce_loader.py)
# The buttons a message box type shows, by their control ids (IDOK 1, IDCANCEL 2, ...).
BUTTONS = {0: "1", 1: "1,2", 2: "3,4,5", 3: "6,7,2", 4: "6,7", 5: "4,2"}


class CeTestDevice:
    drive = ""
    program = PROGRAM

    def __init__(self, folder, exe, libraries, routes=None, python=sys.executable):
        self.folder = Path(folder)
        if self.folder.exists():
            shutil.rmtree(self.folder)
        self.ce = CeDevice(self.folder).create(zone=ZONE, libraries=list(libraries) + ["wininet.dll"],
                                               routes=routes or {})
        installed = self.ce.host_path(PROGRAM)
        installed.parent.mkdir(parents=True)
        shutil.copy2(exe, installed)
        self.python = python
        self.processes = []  # (process, its standard error's file)
        self.report = self.folder / "runs.jsonl"

    # ---- processes -------------------------------------------------------------------

    def install(self, exe, device_path):
        """Another program of the package, beside the program."""
        shutil.copy2(exe, self.ce.host_path(device_path))

    def start(self, *arguments, faults="", program=PROGRAM, dialog_steps=None):
        """dialog_steps: what the person at the program's dialog does (ce_dialog.py)."""
        number = len(self.processes) + 1
        errors = self.folder / ("run-%d.stderr" % number)
        command = [self.python, str(LOADER), "--device", str(self.folder), "--report", str(self.report),
                   "--trace", str(self.folder / ("run-%d.trace" % number)), "--faults", faults]
        if dialog_steps is not None:
            steps = self.folder / ("run-%d.steps" % number)
            steps.write_text("".join(step + "\n" for step in dialog_steps), encoding="utf-8")
            command += ["--dialog-steps", str(steps)]
        command += [program, *arguments]
        with open(errors, "wb") as error_file:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=error_file)
        self.processes.append((process, errors))
        return process

    def run(self, *arguments, timeout=60, faults=""):
        """Runs the program to its end; returns its exit code."""
        process = self.start(*arguments, faults=faults)
        process.wait(timeout=timeout)
        return process.returncode

    def stop_with_message_box(self):
        """A second start: on the device its box is dismissed at once."""
        second = self.start()
        if second.wait(timeout=30) != 0:
            raise AssertionError("the second start ended with %d: %s" % (second.returncode, self.errors(second)))
        box = self.ce.recorded(MESSAGE_BOX_RECORD)[-1]
        match = re.match(r"^caption=(.*) text=(.*) type=(\d+)$", box)
        box_type = int(match.group(3))
        return "caption=%s\ntext=%s\nbuttons=%s\nicon=%d\n" % (
            match.group(1), match.group(2), BUTTONS.get(box_type & 0xF, "?"), 1 if box_type & 0xF0 else 0)

    def stop(self):
        for process, _ in self.processes:
            if process.poll() is None:
                process.terminate()
            process.wait(timeout=30)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def errors(self, process):
        for started, errors in self.processes:
            if started is process:
                return errors.read_text(encoding="utf-8", errors="replace")
        return ""

    def stopped_runs(self):
        """The standard error of every run that the loader stopped."""
        return [errors.read_text(encoding="utf-8", errors="replace") for process, errors in self.processes
                if process.returncode == EXIT_STOPPED]

    def trace(self, process):
        for number, (started, _) in enumerate(self.processes, 1):
            if started is process:
                return (self.folder / ("run-%d.trace" % number)).read_text(encoding="utf-8").splitlines()
        return []

    def runs(self):
        """What the loader reported: one record per phase of each run and one
        for the whole run ("phase": "total")."""
        try:
            lines = self.report.read_text(encoding="utf-8").splitlines()
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in lines]

    # ---- the device's state ---------------------------------------------------------

    def set_connection_status(self, status):
        self.ce.change_settings(connection_status=status)

    def path(self, device_path):
        return self.ce.host_path(device_path)

    def reg_import(self, keys):
        for key, values in keys.items():
            for name, value in values.items():
                if isinstance(value, str):
                    self.ce.reg_set(key, name, REG_SZ, (value + "\0").encode("utf-16-le"))
                elif isinstance(value, int):
                    self.ce.reg_set(key, name, REG_DWORD, (value & 0xFFFFFFFF).to_bytes(4, "little"))
                else:
                    self.ce.reg_set(key, name, REG_BINARY, value)

    def reg_export(self, key):
        values = self.ce.reg_values(key)
        if values is None:
            return None
        exported = {}
        for name, (value_type, data) in values.items():
            if value_type == REG_SZ:
                exported[name] = ("sz", data.decode("utf-16-le").rstrip("\0"))
            elif value_type == REG_DWORD:
                exported[name] = ("dword", int.from_bytes(data, "little"))
            else:
                exported[name] = ("hex", data)
        return exported

    def log_bytes(self):
        log = self.ce.host_path("\\skybridge.txt")
        return log.read_bytes() if log.exists() else None

    def recorded(self, record):
        return self.ce.recorded(record)

    def file_attributes(self, device_path):
        return self.ce.file_attributes(self.ce.host_path(device_path))
