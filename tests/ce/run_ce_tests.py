#!/usr/bin/env python3
"""End-to-end scenarios of the CE build under the CE loader: the Win32
backend's scenarios (tests/support/win32_scenarios.py, which the Win32 build
runs under Wine), then the paths only the CE build takes. Each scenario runs
the real build-ce/bin/skybridge.exe on a fresh CE device in
build-ce/ce-loader-work/, with a local HTTP server that the device's route
sends port 80 of 127.0.0.1 to. Every run of the loader must end with the
program's own exit, never stopped (an unserved call, a fault, a stack
overflow); at the end the figures of each mode are printed.

SKYBRIDGE_CE_BUILD names the build folder (default build-ce). Run it with
Debian's python3, which has python3-unicorn, python3-pefile and
python3-capstone (scripts/test-ce-loader.sh does)."""

import os
import pathlib
import socket
import sys
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[1] / "tests" / "support"))
import pefile  # noqa: E402

from ce_device import FILE_ATTRIBUTE_ARCHIVE, LOOKUP_RECORD  # noqa: E402
from ce_dialog import DIALOG_RECORD  # noqa: E402
from ce_test_device import CeTestDevice  # noqa: E402
from win32_scenarios import (CITY_FILE, CITY_URL_PATH, DEFAULT_SETTINGS, EXAMPLE_LINE, EXAMPLE_TAGS,  # noqa: E402
                             FRESH_LINE, FRESH_TAGS, IDCANCEL, IDOK, OWN_KEY, SCREEN_IDS, SCREEN_PREVIEW,
                             SCREEN_PROBLEM, SLEEPING, WeatherServer, Win32BackendScenarios, city_file_bytes,
                             install_weather, texts, wallpaper_folder)

BUILD = pathlib.Path(os.environ.get("SKYBRIDGE_CE_BUILD", HERE.parents[1] / "build-ce"))
EXE = BUILD / "bin" / "skybridge.exe"
SCREEN_EXE = BUILD / "bin" / "skybridge-settings.exe"
SCREEN = "\\skybridge\\skybridge-settings.exe"
WORK = BUILD / "ce-loader-work"

server = None
refusing = None   # a bound socket that never listens: connections to its port are refused
FIGURES = {}      # mode -> the loader's record of it, filled in by the scenarios that run it
MODES = ("resident first pass", "a wake's pass", "scheduled refresh", "closing start")


def setUpModule():
    global server, refusing
    if not EXE.exists():
        raise RuntimeError("missing %s: run scripts/build-ce.sh" % EXE)
    server = WeatherServer(0)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    refusing = socket.socket()
    refusing.bind(("127.0.0.1", 0))
    WORK.mkdir(parents=True, exist_ok=True)


def tearDownModule():
    if server:
        server.shutdown()
        server.server_close()
    if refusing:
        refusing.close()
    print_figures()


def device_routes():
    """Port 80 of 127.0.0.1 is the test server; nothing listens behind 127.0.0.2's."""
    return {"127.0.0.1:80": "127.0.0.1:%d" % server.server_address[1],
            "127.0.0.2:80": "127.0.0.1:%d" % refusing.getsockname()[1]}


def print_figures():
    if not FIGURES:
        return
    print("\nThe CE build under the loader, per mode:")
    for mode in MODES:
        run = FIGURES.get(mode)
        if run:
            print("  %-20s %7d ARM instructions, %4d calls, deepest stack use %5d bytes of %d" % (
                mode, run["instructions"], run["calls"], run["deepest_stack"], run["stack_reserve"]))
    sys.stdout.flush()


class CeScenario(Win32BackendScenarios, unittest.TestCase):
    """Each test runs on its own CE device."""

    def setUp(self):
        server.routes.clear()
        server.requests.clear()
        self.server = server
        self.device = CeTestDevice(WORK / self._testMethodName, EXE, self.libraries(), device_routes())
        self.addCleanup(self._finish)

    def _finish(self):
        self.device.stop()
        stopped = self.device.stopped_runs()
        self.assertEqual(len(stopped), getattr(self, "expected_stops", 0), "the loader stopped a run: %r" % stopped)
        self.assert_log_lines_known()
        # A failed scenario keeps its device in ce-loader-work for a look afterwards.
        if getattr(self._outcome, "success", False):
            self.device.remove()

    def note_figures(self, mode, run_number, phase):
        """Keeps the loader's record of one phase ("total": the whole run) of
        the scenario's run_number-th run."""
        pid = self.device.processes[run_number - 1][0].pid
        for run in self.device.runs():
            if run["pid"] == pid and run["phase"] == phase:
                FIGURES[mode] = run
                return run
        self.fail("no figures of phase %r of run %d: %r" % (phase, run_number, self.device.runs()))

    # ---- the figures of each mode, from the shared scenarios ---------------------------

    def test_startup_pass_publishes_the_example_line_and_the_wallpaper(self):
        super().test_startup_pass_publishes_the_example_line_and_the_wallpaper()
        self.note_figures("resident first pass", 1, 0)

    def test_change_of_the_city_file_wakes_the_resident_instance(self):
        super().test_change_of_the_city_file_wakes_the_resident_instance()
        self.note_figures("a wake's pass", 1, 1)

    def test_scheduled_start_downloads_the_city_file_over_the_cache_file(self):
        super().test_scheduled_start_downloads_the_city_file_over_the_cache_file()
        self.note_figures("scheduled refresh", 1, "total")

    def test_second_start_quits_the_first_with_its_message_box(self):
        super().test_second_start_quits_the_first_with_its_message_box()
        self.note_figures("closing start", 2, "total")
        # The box goes to standard error, and the start does not wait for it.
        second = self.device.processes[1][0]
        self.assertIn("message box 'DADODODERERO': 'DADODODERERO closed'", self.device.errors(second))

    # ---- what only the CE build does ---------------------------------------------------

    def scheduled_refresh(self, faults="", exit_code=0):
        """A scheduled start that downloads fresh weather; its process."""
        self.install_weather(EXAMPLE_TAGS)
        self.server.routes[CITY_URL_PATH] = (200, city_file_bytes(FRESH_TAGS))
        process = self.device.start("AppRunAtTime", faults=faults)
        self.assertEqual(process.wait(timeout=60), exit_code, self.device.errors(process))
        return process

    def file_calls(self, process):
        """The run's calls that move, copy or delete a file: name, arguments, result."""
        folder = "\\Spb\\Cache\\CurrentWeather\\"
        return [line.replace(folder, "") for line in self.device.trace(process)
                if line.startswith(("CopyFileW(", "DeleteAndRenameFile(", "MoveFileW(", "DeleteFileW("))]

    def cache_folder_files(self):
        return sorted(path.name for path in self.device.path(self.cache_folder).iterdir())

    def test_the_download_takes_the_cache_files_place_in_one_step(self):
        process = self.scheduled_refresh()
        self.assertEqual(self.file_calls(process), [
            'DeleteFileW("city7.xml.tmp") = 0x0',
            'CopyFileW("city7.xml.tmp", "city7.xml.new", 0x0) = 0x1',
            'DeleteAndRenameFile("city7.xml", "city7.xml.new") = 0x1',
            'DeleteFileW("city7.xml.tmp") = 0x1'])
        self.assertEqual(self.device.path(self.cache_folder + "\\" + CITY_FILE).read_bytes(),
                         city_file_bytes(FRESH_TAGS))
        # New content: the archive bit is set, so that the resident instance reads it.
        self.assertTrue(self.device.file_attributes(self.cache_folder + "\\" + CITY_FILE) & FILE_ATTRIBUTE_ARCHIVE)
        self.assertIn(("Host", "127.0.0.1"), self.server.requests[0][2])
        self.assertEqual(self.device.recorded("lookups.txt"), [
            "coredll.dll CeRunAppAtTime", "coredll.dll PowerPolicyNotify", "coredll.dll OpenEventW",
            "cellcore.dll #130", "cellcore.dll #122"])

    def test_outside_the_object_store_the_old_file_steps_aside_for_the_new_one(self):
        # DeleteAndRenameFile works in the object store only; elsewhere it fails.
        process = self.scheduled_refresh(faults="DeleteAndRenameFile@*city7.xml:50")
        self.assertEqual(self.file_calls(process), [
            'DeleteFileW("city7.xml.tmp") = 0x0',
            'CopyFileW("city7.xml.tmp", "city7.xml.new", 0x0) = 0x1',
            'DeleteAndRenameFile("city7.xml", "city7.xml.new") = 0x0 [fault 50]',
            'DeleteFileW("city7.xml.old") = 0x0',
            'MoveFileW("city7.xml", "city7.xml.old") = 0x1',
            'MoveFileW("city7.xml.new", "city7.xml") = 0x1',
            'DeleteFileW("city7.xml.old") = 0x1',
            'DeleteFileW("city7.xml.tmp") = 0x1'])
        self.assertEqual(self.device.path(self.cache_folder + "\\" + CITY_FILE).read_bytes(),
                         city_file_bytes(FRESH_TAGS), "the cache file ends whole, with the download")
        self.assertEqual(self.cache_folder_files(), ["city7.xml", "index.dat"])
        self.assertTrue(self.device.file_attributes(self.cache_folder + "\\" + CITY_FILE) & FILE_ATTRIBUTE_ARCHIVE)
        self.assertEqual(self.lock_screen(), ("old line", "old wallpaper"), "a replaced file is not published")

    def test_a_new_file_that_cannot_move_in_brings_the_old_one_back(self):
        process = self.scheduled_refresh(faults="DeleteAndRenameFile@*city7.xml:50,MoveFileW@*city7.xml.new:5")
        self.assertEqual(self.file_calls(process), [
            'DeleteFileW("city7.xml.tmp") = 0x0',
            'CopyFileW("city7.xml.tmp", "city7.xml.new", 0x0) = 0x1',
            'DeleteAndRenameFile("city7.xml", "city7.xml.new") = 0x0 [fault 50]',
            'DeleteFileW("city7.xml.old") = 0x0',
            'MoveFileW("city7.xml", "city7.xml.old") = 0x1',
            'MoveFileW("city7.xml.new", "city7.xml") = 0x0 [fault 5]',
            'MoveFileW("city7.xml.old", "city7.xml") = 0x1',
            'DeleteFileW("city7.xml.new") = 0x1'])
        self.assertEqual(self.device.path(self.cache_folder + "\\" + CITY_FILE).read_bytes(),
                         city_file_bytes(EXAMPLE_TAGS), "the old cache file is back, whole")
        # The pass reads the download under its temporary name, which stays until the next refresh.
        self.assertEqual(self.cache_folder_files(), ["city7.xml", "city7.xml.tmp", "index.dat"])
        self.assertEqual(self.lock_screen()[0], FRESH_LINE)

    def test_S2PFix_leaves_the_wallpaper_alone_while_the_S2P_window_is_there(self):
        for window, wallpaper in (([], self.wallpapers + "\\5.jpg"),
                                  (["S2P", "another title"], self.wallpapers + "\\5.jpg"),
                                  (["S2P", "S2P"], "old wallpaper")):
            with self.subTest(window=window):
                self.device.stop()
                self.device = CeTestDevice(WORK / self._testMethodName, EXE, self.libraries(), device_routes())
                self.device.ce.change_settings(windows=[window] if window else [])
                self.install_weather(EXAMPLE_TAGS, {"S2PFix": 1})
                self.device.start()
                messages = self.wait_for_log(SLEEPING)
                self.assertEqual(self.lock_screen(), (EXAMPLE_LINE, wallpaper))
                self.assertEqual(texts.S2P_RUNNING in messages, wallpaper == "old wallpaper", messages)

    def test_a_sleeping_resident_instance_never_wakes(self):
        self.install_weather(EXAMPLE_TAGS)
        resident = self.device.start()
        self.wait_for_log(SLEEPING)

        def voluntary_switches():
            status = pathlib.Path("/proc/%d/status" % resident.pid).read_text()
            return int(status.split("voluntary_ctxt_switches:")[1].split()[0])
        # The sleeping line comes just before the wait: on a busy machine the
        # loader may still be on its way into it. Measure once it stands still.
        deadline = time.monotonic() + 30
        before = voluntary_switches()
        while time.monotonic() < deadline:
            time.sleep(0.5)
            now = voluntary_switches()
            if now == before:
                break
            before = now
        time.sleep(2)
        self.assertEqual(voluntary_switches(), before, "the resident instance woke while it slept: it polls")

    # ---- the loader's own checks --------------------------------------------------------

    def install_patched_program(self, patch):
        """Puts a copy of the program, changed by patch(bytes) -> bytes, on the device."""
        installed = self.device.path(self.device.program)
        installed.write_bytes(patch(EXE.read_bytes()))

    def test_a_stack_reserve_below_the_deepest_use_stops_the_run_naming_the_instruction(self):
        def two_pages(program):
            image = pefile.PE(data=program)
            image.OPTIONAL_HEADER.SizeOfStackReserve = 0x2000  # one page usable, the guard below it
            return bytes(image.write())
        self.install_patched_program(two_pages)
        self.expected_stops = 1
        process = self.scheduled_refresh(exit_code=99)
        errors = self.device.errors(process)
        self.assertRegex(errors, r"ce-loader: stopped: stack overflow: write of \d+ bytes at 0x[0-9a-f]{8} by "
                                 r"\w+ [^\n]* at 0x[0-9a-f]{8}, in the guard page at 0x[0-9a-f]{8}, the reserve's "
                                 r"last \(the stack reserves 8192 bytes, committed 4096\)")
        self.assertIn("stopped, ", errors, "the run still reports its figures")

    def test_a_call_the_loader_does_not_serve_stops_the_run_and_names_itself(self):
        for old, new, named in (
                (b"OutputDebugStringW", b"OutputDebugStringX", "imports without a handler: "
                                                               "COREDLL.dll!OutputDebugStringX"),
                ("CeRunAppAtTime".encode("utf-16-le"), "CeRunAppAtTimX".encode("utf-16-le"),
                 "run-time look-up without a handler: coredll.dll CeRunAppAtTimX")):
            with self.subTest(named=named):
                self.install_patched_program(lambda program: program.replace(old, new))
                process = self.device.start()
                self.assertEqual(process.wait(timeout=60), 99)
                self.assertIn("ce-loader: stopped: " + named, self.device.errors(process))
        self.expected_stops = 2

    def test_the_fault_switch_refuses_a_call_it_does_not_know(self):
        process = self.device.start(faults="CreateFileX@*.tmp:5")
        self.assertEqual(process.wait(timeout=60), 2)
        self.assertIn("fault 'CreateFileX': the loader serves no function of that name", self.device.errors(process))


class CeSettingsScreenTest(unittest.TestCase):
    """The settings screen's CE build, its dialog served by the loader
    (ce_dialog.py) and driven by steps as a person would drive it."""

    def make_device(self, libraries):
        self.device = CeTestDevice(WORK / self._testMethodName, EXE, libraries)
        self.device.install(SCREEN_EXE, SCREEN)
        self.addCleanup(self._finish)
        install_weather(self.device, EXAMPLE_TAGS)

    def _finish(self):
        self.device.stop()
        if getattr(self._outcome, "success", False):
            self.device.remove()

    def open_screen(self, *steps):
        """Its exit code and what the dialog recorded, as (name, value) pairs."""
        process = self.device.start(program=SCREEN, dialog_steps=steps)
        code = process.wait(timeout=120)
        self.assertNotEqual(code, 99, self.device.errors(process))
        notes = [tuple(line.split("=", 1)) for line in self.device.recorded(DIALOG_RECORD)]
        return code, notes

    def test_without_aygshell_a_plain_dialog_previews_the_line_and_ok_writes_every_value(self):
        self.make_device(["coredll.dll"])
        before = self.device.reg_export(OWN_KEY)
        code, notes = self.open_screen(
            "read:%d" % SCREEN_PREVIEW, "click:%d" % SCREEN_IDS["ShowPressure"], "read:%d" % SCREEN_PREVIEW,
            "type:%d:45" % SCREEN_IDS["UpdateDelay"], "view", "click:%d" % IDOK)
        self.assertEqual(code, 0)
        self.assertEqual(notes[0], ("open caption", "skybridge settings"))
        self.assertEqual(notes[-1], ("closed", str(IDOK)))
        self.assertNotIn("SHInitDialog flags", dict(notes))
        # The previews are the line the program publishes for these tags, the pressure added by the tick.
        previews = [value for name, value in notes if name == str(SCREEN_PREVIEW)]
        self.assertEqual(previews, [EXAMPLE_LINE, EXAMPLE_LINE + " 745"])
        self.assertEqual(dict(notes)["view"], "426,0", "the page at its own size, no scroll bar")
        self.assertEqual(before, {"Log": ("dword", 1), "wwpPath": ("sz", wallpaper_folder(self.device))})
        self.assertEqual(self.device.reg_export(OWN_KEY),
                         dict(DEFAULT_SETTINGS, Log=("dword", 1), wwpPath=("sz", wallpaper_folder(self.device)),
                              ShowPressure=("dword", 1), UpdateDelay=("dword", 45)))

    def test_with_aygshell_a_full_screen_page_that_scrolls_and_refuses_a_bad_delay(self):
        self.make_device(["coredll.dll", "aygshell.dll"])
        before = self.device.reg_export(OWN_KEY)
        first, log = SCREEN_IDS["UseCelsius"], SCREEN_IDS["Log"]
        code, notes = self.open_screen(
            "view", "place:%d" % IDOK,
            "scroll:7", "place:%d" % IDOK, "place:%d" % first,  # SB_BOTTOM
            "scroll:6", "focus:%d" % log, "place:%d" % log,     # SB_TOP, then the keys to the log's box
            "type:%d:soon" % SCREEN_IDS["UpdateDelay"], "click:%d" % IDOK, "read:%d" % SCREEN_PROBLEM,
            "click:%d" % IDCANCEL)
        self.assertEqual(code, 1)
        self.assertEqual(self.device.reg_export(OWN_KEY), before, "nothing written")
        self.assertIn("aygshell.dll SHInitDialog", self.device.recorded(LOOKUP_RECORD))
        # SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN
        self.assertEqual(notes[1], ("SHInitDialog flags", "0xd"))
        readings = [(name, tuple(int(part) for part in value.split(",")))
                    for name, value in notes if name == "view" or name.startswith("place:")]
        print("\n  full-screen page: %s" % readings, file=sys.stderr)
        (_, (height, bar)), (_, ok_top) = readings[0:2]
        self.assertEqual((height, bar), (268, 1), "a QVGA page, with its scroll bar")
        self.assertGreater(ok_top[0], height, "OK starts out of view")
        (_, ok_bottom), (_, first_bottom) = readings[2:4]
        self.assertLessEqual(ok_bottom[1], height)
        self.assertGreaterEqual(ok_bottom[0], 0)
        self.assertLess(first_bottom[1], 0)
        (_, log_place), = readings[4:5]
        self.assertGreaterEqual(log_place[0], 0)
        self.assertLessEqual(log_place[1], height)
        problem = dict(notes)[str(SCREEN_PROBLEM)]
        self.assertIn("Nothing written", problem)
        self.assertIn("(UpdateDelay)", problem)
        self.assertEqual(notes[-1], ("closed", str(IDCANCEL)))


if __name__ == "__main__":
    unittest.main(verbosity=2)
