"""Leaks and open handles, end to end under Valgrind: a resident start,
passes after changes in the cache folder, a scheduled refresh from a loopback
server that the resident instance then publishes, and the quit. Every process
of the program must end with no memory error, nothing lost and no file
descriptor open beyond the standard three. Skipped when valgrind is missing.
"""

import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from devicetool import PROGRAM, TempDevice, conditions_file, observed_now  # noqa: E402
import expected_texts as texts  # noqa: E402
from http_test_server import Response, TestHttpServer  # noqa: E402

VALGRIND = shutil.which("valgrind")
ERROR_EXIT = 99
VALGRIND_OPTIONS = ["--leak-check=full", "--show-leak-kinds=definite,indirect,possible",
                    "--errors-for-leak-kinds=definite,indirect", "--error-exitcode=%d" % ERROR_EXIT,
                    "--track-fds=yes"]
SLEEPING = texts.SLEEPING
# The backend's registry and state stores: connections it keeps for the process's life.
STORE_FILES = ("registry.db", "state.db")




class ValgrindReport:
    """What one process's Valgrind log says at its exit."""

    def __init__(self, path):
        self.path = path
        self.text = path.read_text(errors="replace")
        self.pid = int(re.search(r"vg\.(\d+)\.log$", path.name).group(1))
        self.complete = "ERROR SUMMARY" in self.text
        summary = re.search(r"ERROR SUMMARY: (\d+) errors", self.text)
        self.errors = int(summary.group(1)) if summary else None
        # A process ended by a signal (a waker stopped when its request is replaced) is
        # checked at an arbitrary point of its work: what it holds then is not lost.
        self.killed = re.search(r"Process terminating with default action of signal", self.text) is not None
        # With --errors-for-leak-kinds, each definite or indirect loss record counts as an error too.
        self.leak_records = len(re.findall(r"are (?:definitely|indirectly) lost in loss record", self.text))
        self.lost = {}
        for kind in ("definitely", "indirectly", "possibly"):
            found = re.search(r"%s lost: ([\d,]+) bytes" % kind, self.text)
            self.lost[kind] = int(found.group(1).replace(",", "")) if found else 0
        self.open_fds = []  # (fd, what) opened by the process itself, beyond 0, 1 and 2
        lines = [re.sub(r"^==\d+== ?", "", line) for line in self.text.splitlines()]
        for number, line in enumerate(lines):
            found = re.match(r"Open (?:file descriptor|AF_\w+ socket) (\d+): ?(.*)", line)
            if not found or int(found.group(1)) <= 2:
                continue
            following = lines[number + 1] if number + 1 < len(lines) else ""
            if "<inherited from parent>" in following:
                continue
            self.open_fds.append((int(found.group(1)), found.group(2)))

    def describe(self):
        return "%s:\n%s" % (self.path, self.text[-4000:])


@unittest.skipIf(VALGRIND is None, "valgrind is not installed: the leak and handle check needs it "
                                   "(scripts/install-deps.sh installs it)")
class LeakTest(unittest.TestCase):
    """One scenario under Valgrind for the whole class; the tests read its reports."""

    @classmethod
    def setUpClass(cls):
        cls.logs = Path(tempfile.mkdtemp(prefix="skybridge-valgrind-"))
        cls.device = TempDevice()
        cls.server = TestHttpServer(Response(200, conditions_file(3)))
        cls.server.start()
        cls.main_pids = []
        cls.exit_codes = []
        try:
            cls.run_scenario()
        finally:
            cls.server.stop()
            cls.device.cleanup()
        cls.reports = [ValgrindReport(path) for path in sorted(cls.logs.glob("vg.*.log"))]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.logs, ignore_errors=True)

    @classmethod
    def valgrind_command(cls, *args):
        return [VALGRIND, *VALGRIND_OPTIONS, "--log-file=%s" % (cls.logs / "vg.%p.log"), str(PROGRAM), *args]

    @classmethod
    def run_program(cls, *args):
        process = subprocess.Popen(cls.valgrind_command(*args), env=cls.device.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        cls.main_pids.append(process.pid)
        stdout, stderr = process.communicate(timeout=180)
        cls.exit_codes.append((" ".join(args) or "(closing start)", process.returncode))
        return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)

    @classmethod
    def wait_for(cls, condition, what, timeout=90.0):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("never saw %s; log:\n%s" % (what, cls.device.log()))
            time.sleep(0.2)

    @classmethod
    def run_scenario(cls):
        device = cls.device
        device.reg_import('[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"Log"=dword:00000001\n\n'
                          '[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\n')
        device.weather("temp_c=1", "sky_icon=9", "observation_time=" + observed_now())
        device.tool("net", "route", "weather.example", "127.0.0.1:%d" % cls.server.port)

        def shows(text):
            return lambda: text in device.lockscreen().get("UserWeather", "")

        def sleeps(count):
            return lambda: device.log_messages().count(SLEEPING) >= count

        resident = subprocess.Popen(cls.valgrind_command(), env=device.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        device._processes.append(resident)
        cls.main_pids.append(resident.pid)
        cls.wait_for(sleeps(1), "the resident instance asleep")
        cls.wait_for(shows("1°C"), "the first pass published")

        # Two passes after changes in the folder.
        for temperature, sleep_count in ((-4, 2), (6, 3)):
            device.weather("temp_c=%d" % temperature, "sky_icon=9", "observation_time=" + observed_now())
            cls.wait_for(shows("%d°C" % temperature), "the pass for %d°C" % temperature)
            cls.wait_for(sleeps(sleep_count), "the resident instance asleep again")

        # A scheduled refresh, run as the system starts it; its copy wakes the resident instance.
        cls.run_program("AppRunAtTime")
        cls.wait_for(shows("3°C"), "the refreshed weather published")
        cls.wait_for(sleeps(4), "the resident instance asleep after the refresh")

        closing = cls.run_program()
        assert texts.CLOSED_MESSAGE in closing.stderr, closing.stderr
        resident.communicate(timeout=60)
        cls.exit_codes.append(("(resident start)", resident.returncode))

    # ---- the checks ---------------------------------------------------------------

    def main_reports(self):
        """The reports of the programs started here, not of the processes they forked (the waker)."""
        return [report for report in self.reports if report.pid in self.main_pids]

    def test_every_process_ends_without_memory_errors_or_lost_blocks(self):
        self.assertEqual(len(self.main_reports()), 3, [r.path.name for r in self.reports])
        for report in self.main_reports():
            self.assertTrue(report.complete, report.describe())
        for what, code in self.exit_codes:
            self.assertEqual(code, 0, "%s ended with %d" % (what, code))
        for report in self.reports:
            if not report.complete:
                continue  # a waker still sleeping when the device was cleaned up
            if report.killed and report.pid not in self.main_pids:
                self.assertEqual(report.errors - report.leak_records, 0, report.describe())
                continue
            self.assertEqual(report.errors, 0, report.describe())
            self.assertEqual(report.lost["definitely"], 0, report.describe())
            self.assertEqual(report.lost["indirectly"], 0, report.describe())

    def test_every_handle_of_the_program_is_closed_at_its_end(self):
        for report in self.main_reports():
            own = [fd for fd in report.open_fds if not fd[1].endswith(STORE_FILES)]
            self.assertEqual(own, [], report.describe())

    def test_nothing_but_the_standard_three_is_open_and_nothing_possibly_lost(self):
        for report in self.main_reports():
            self.assertEqual(report.open_fds, [], report.describe())
            self.assertEqual(report.lost["possibly"], 0, report.describe())


if __name__ == "__main__":
    unittest.main()
