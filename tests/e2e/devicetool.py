"""Temporary emulated devices for end-to-end tests.

TempDevice makes a device folder of its own, runs `skybridge-device` and
`skybridge` on it (SKYBRIDGE_DEVICE set), reads the event log, and on cleanup
ends every process still running on that device and removes the folder.
The built programs are found in $SKYBRIDGE_BIN.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
from datetime import datetime
from pathlib import Path

import expected_texts as texts

BIN = Path(os.environ.get("SKYBRIDGE_BIN", Path(__file__).resolve().parents[2] / "build" / "bin"))
TOOL = BIN / "skybridge-device"
PROGRAM = BIN / "skybridge"

# The program's own key with AutoUpdate and the log on, and the lock screen's key.
AUTO_UPDATE_SETTINGS = (
    "[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"
    "\"AutoUpdate\"=dword:00000001\n"
    "\"Log\"=dword:00000001\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\n"
)
_LOG_STAMP = re.compile(r"^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d ")


def observed_now():
    """An observation time of now as the weather application writes it: "YYYYMMDD HHMM", UTC."""
    return datetime.utcnow().strftime("%Y%m%d %H%M")


def conditions_file(temp_c, sky_icon=9, observation_time=None):
    """A current-conditions file as the weather application writes it: UTF-16LE with a mark."""
    text = ("<temp_c>%s</temp_c>\r\n<sky_icon>%s</sky_icon>\r\n"
            "<observation_time>%s</observation_time>\r\n"
            % (temp_c, sky_icon, observation_time or observed_now()))
    return b"\xff\xfe" + text.encode("utf-16-le")


class TempDevice:
    """One emulated device in a temporary folder; use as a context manager."""

    def __init__(self, extra_env=None):
        self.folder = Path(tempfile.mkdtemp(prefix="skybridge-e2e-"))
        self.root = self.folder / "device"
        self.env = dict(os.environ)
        self.env["SKYBRIDGE_DEVICE"] = str(self.root)
        self.env.pop("SKYBRIDGE_FAULTS", None)
        if extra_env:
            self.env.update(extra_env)
        self._processes = []

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.cleanup()

    # ---- the device tool ----------------------------------------------------------

    def tool(self, *args, input=None, check=True, timeout=60):
        """Runs skybridge-device; with check, a non-zero exit raises AssertionError.

        input may be str (sent as UTF-8) or bytes. Returns the CompletedProcess
        with stdout and stderr decoded from UTF-8.
        """
        data = input.encode("utf-8") if isinstance(input, str) else input
        result = subprocess.run([str(TOOL), *map(str, args)], input=data, capture_output=True,
                                env=self.env, timeout=timeout)
        result.stdout = result.stdout.decode("utf-8", errors="replace")
        result.stderr = result.stderr.decode("utf-8", errors="replace")
        if check and result.returncode != 0:
            raise AssertionError("skybridge-device %s failed (%d): %s"
                                 % (" ".join(map(str, args)), result.returncode, result.stderr.strip()))
        return result

    def out(self, *args, **kwargs):
        """stdout of a successful skybridge-device run."""
        return self.tool(*args, **kwargs).stdout

    def reg_import(self, text):
        """Imports .reg text; the header is added when text has none."""
        if not text.lstrip().startswith(("Windows Registry Editor", "REGEDIT4")):
            text = "Windows Registry Editor Version 5.00\n\n" + text
        self.tool("reg", "import", "-", input=text)

    def reg_export(self, key=None):
        return self.out("reg", "export", *([key] if key else []))

    def weather(self, *pairs, city=None, ansi=False):
        """`weather set` with TAG=VALUE pairs given as strings or (tag, value) tuples."""
        args = ["weather", "set"]
        if city is not None:
            args += ["--city", str(city)]
        if ansi:
            args.append("--ansi")
        args += [p if isinstance(p, str) else "%s=%s" % p for p in pairs]
        self.tool(*args)

    def lockscreen(self):
        """{"UserWeather": ..., "Wallpaper": ...} as the lock screen shows it."""
        values = {}
        for line in self.out("lockscreen").splitlines():
            name, _, value = line.partition(": ")
            values[name] = value
        return values

    # ---- the program ------------------------------------------------------------

    def run(self, *args, timeout=60, input=None):
        """Runs skybridge to its end; returns the CompletedProcess (text)."""
        return subprocess.run([str(PROGRAM), *map(str, args)], capture_output=True, text=True,
                              env=self.env, timeout=timeout, input=input)

    def start(self, *args):
        """Starts skybridge in the background; cleanup ends it if still running."""
        process = subprocess.Popen([str(PROGRAM), *map(str, args)], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=self.env)
        self._processes.append(process)
        return process

    # ---- the device's files -----------------------------------------------------

    def host_path(self, device_path):
        """Host path of a device path such as r"\\My Storage\\x.txt"."""
        parts = [p for p in device_path.split("\\") if p]
        return self.root.joinpath("fs", *parts)

    def write_file(self, device_path, data):
        path = self.host_path(device_path)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))
        return path

    def read_file(self, device_path):
        return self.host_path(device_path).read_bytes()

    def log(self):
        """The event log as text (LF line ends), "" when there is none."""
        return self.out("log")

    def log_messages(self):
        """The log's lines with their "DD.MM.YYYY HH:MM:SS " stamps cut off."""
        log = self.log()
        if log.endswith("\n"):
            log = log[:-1]
        return [_LOG_STAMP.sub("", line) for line in log.split("\n")] if log else []

    def wait(self, *moment, timeout=60):
        """`skybridge-device wait MOMENT...`: returns once the moment is reached;
        raises with the tool's message and the log when the time runs out."""
        result = self.tool("wait", *moment, "--timeout", timeout, check=False, timeout=timeout + 30)
        if result.returncode != 0:
            raise AssertionError("%s; log:\n%s" % (result.stderr.strip(), self.log()))

    def wait_for_log(self, text, timeout=30):
        """Waits until a line of the log holds text; returns the log."""
        self.wait("log", text, timeout=timeout)
        return self.log()

    def wait_sleeping(self, timeout=30):
        """Waits until the resident instance sleeps: the log ends with its sleeping line."""
        self.wait("sleeping", timeout=timeout)

    def wait_for_passes(self, count, timeout=60):
        """Waits until the log shows count passes ended."""
        self.wait("passes", count, timeout=timeout)

    # ---- cleanup ----------------------------------------------------------------

    def _device_processes(self):
        """Pids of processes that run on this device (by environment or command line)."""
        marker = ("SKYBRIDGE_DEVICE=%s" % self.root).encode()
        root = str(self.root).encode()
        pids = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit() or int(entry.name) == os.getpid():
                continue
            try:
                environ = (entry / "environ").read_bytes().split(b"\0")
                cmdline = (entry / "cmdline").read_bytes()
            except OSError:
                continue
            if marker in environ or root in cmdline:
                pids.append(int(entry.name))
        return pids

    def cleanup(self):
        for process in self._processes:
            if process.poll() is None:
                process.kill()
            try:
                process.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        self._processes = []
        for pid in self._device_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(self.folder, ignore_errors=True)
