#!/usr/bin/env python3
"""The settings screen (skybridge-settings.exe, Win32 build) under Wine on a
virtual X display (Xvfb), driven through its controls as a person would: the
values it opens with, the weather line it previews against the one the program
itself then publishes, OK, Cancel and refused values with the registry before
and after, and a screenshot of the dialog. Run by scripts/test-wine.sh;
SKYBRIDGE_WIN32_BUILD names the build folder (bin/ and wine-fixtures/)."""

import os
import pathlib
import shutil
import subprocess
import sys
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "support"))
import screenshot  # noqa: E402
from wine_device import WineDevice, boot_prefix, wine_environment  # noqa: E402
from win32_scenarios import (DEFAULT_SETTINGS, EXAMPLE_LINE, EXAMPLE_TAGS, IDCANCEL, IDOK, OWN_KEY,  # noqa: E402
                             S2U2_KEY, SCREEN_IDS as IDS, SCREEN_PREVIEW as PREVIEW, SCREEN_PROBLEM as PROBLEM,
                             install_weather, wallpaper_folder)

BUILD = pathlib.Path(os.environ.get("SKYBRIDGE_WIN32_BUILD", HERE.parents[1] / "build-win32"))
PROGRAM_EXE = BUILD / "bin" / "skybridge.exe"
SCREEN_EXE = BUILD / "bin" / "skybridge-settings.exe"
FIXTURES = BUILD / "wine-fixtures"
DRIVER_EXE = FIXTURES / "settings_driver.exe"
WORK = BUILD / "wine-settings-work"
BASE_PREFIX = WORK / "base-prefix"
SCREENSHOT = BUILD / "settings-screen.png"

FLAGS = [name for name, (kind, _) in DEFAULT_SETTINGS.items() if kind == "dword" and name != "UpdateDelay"]

xvfb = None
display = None


def setUpModule():
    global xvfb, display
    for required in (PROGRAM_EXE, SCREEN_EXE, DRIVER_EXE, FIXTURES / "coredll.dll"):
        if not required.exists():
            raise unittest.SkipTest("missing %s: run scripts/test-wine.sh" % required)
    if shutil.which("Xvfb") is None or shutil.which("xwd") is None:
        raise unittest.SkipTest("Xvfb or xwd missing: run scripts/test-wine.sh")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-dpi", "96",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as displays:
        number = displays.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    display = ":" + number
    if WORK.exists():
        shutil.rmtree(WORK)
    WORK.mkdir(parents=True)
    boot_prefix(BASE_PREFIX)
    # The X11 driver on the virtual display in place of the null one, drawing
    # its own captions (there is no window manager); set before any scenario
    # starts a session, which keeps the driver it started with.
    env = wine_environment(BASE_PREFIX)
    # 96 dots an inch on both sides, so that a window's rectangle is its pixels.
    for key, name, kind, value in (("Software\\Wine\\Drivers", "Graphics", "REG_SZ", "x11"),
                                   ("Software\\Wine\\X11 Driver", "Managed", "REG_SZ", "N"),
                                   ("Control Panel\\Desktop", "LogPixels", "REG_DWORD", "96")):
        subprocess.run(["wine", "reg", "add", "HKCU\\" + key, "/v", name, "/t", kind, "/d", value, "/f"],
                       env=env, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=60)


def tearDownModule():
    if xvfb:
        xvfb.terminate()
        xvfb.wait(timeout=30)
    shutil.rmtree(BASE_PREFIX, ignore_errors=True)


def parse_notes(text):
    """The driver's notes as (name, value) pairs, in the order written."""
    return [tuple(line.split("=", 1)) for line in text.splitlines() if "=" in line]


class SettingsScreenTest(unittest.TestCase):

    def setUp(self):
        self.device = WineDevice(BASE_PREFIX, WORK / self._testMethodName, PROGRAM_EXE,
                                 [FIXTURES / "coredll.dll"], FIXTURES / "msgbox_probe.exe")
        self.addCleanup(self._finish)
        self.device.env["DISPLAY"] = display
        for program in (SCREEN_EXE, DRIVER_EXE):
            shutil.copy2(program, self.device.app_folder / program.name)

    def _finish(self):
        self.device.stop()
        if getattr(self._outcome, "success", False):
            self.device.remove()

    def start(self, program, *arguments):
        """A process of a program in C:\\skybridge, as the device starts the program itself."""
        with open(self.device.console, "ab") as console:
            process = subprocess.Popen(["wine", "C:\\skybridge\\" + program, *arguments],
                                       cwd=self.device.app_folder, env=self.device.env, stdin=subprocess.DEVNULL,
                                       stdout=console, stderr=console)
        self.device.processes.append(process)
        return process

    def open_screen(self, *steps, sync=None):
        """Starts the screen and the driver with steps; returns the screen's
        exit code and the driver's notes as (name, value) pairs in order.
        sync(notes) runs at a "sync:shot" step, with the notes up to it."""
        screen = self.start("skybridge-settings.exe")
        notes_path = self.device.path("C:\\notes.txt")
        driver = self.start("settings_driver.exe", "C:\\notes.txt", "find:60", *steps)
        if sync:
            ready = self.device.path("C:\\shot.ready")
            deadline = time.monotonic() + 90
            while not ready.exists() and driver.poll() is None and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertTrue(ready.exists(), notes_path.read_text(encoding="utf-8") if notes_path.exists() else "")
            sync(dict(parse_notes(notes_path.read_text(encoding="utf-8"))))
            self.device.path("C:\\shot.go").write_bytes(b"")
        driver.wait(timeout=120)
        text = notes_path.read_text(encoding="utf-8") if notes_path.exists() else ""
        self.assertEqual(driver.returncode, 0, text)
        notes = parse_notes(text)
        if ("closed", "1") not in notes:
            self.start("settings_driver.exe", "C:\\close.txt", "find:5", "click:%d" % IDCANCEL).wait(timeout=60)
        return screen.wait(timeout=60), notes

    def own_key(self):
        return self.device.reg_export(OWN_KEY)

    def show(self, title, before, after):
        """The registry before and after, for the record of the run."""
        print("\n%s\n  before: %s\n  after:  %s" % (title, before, after), file=sys.stderr)

    def test_ok_writes_every_value_and_the_program_publishes_the_previewed_line(self):
        install_weather(self.device, EXAMPLE_TAGS)
        before = self.own_key()
        shots = []

        def take_screenshot(notes):
            # The whole screen, cut to what is drawn on it: the dialog alone should be.
            screen = screenshot.grab(display, (0, 0, 800, 600))
            box = screenshot.drawn_box(screen)
            shots.append((tuple(int(part) for part in notes["rect"].split(",")), box, screen))
            if box:
                screenshot.write_png(SCREENSHOT, [row[box[0]:box[2]] for row in screen[box[1]:box[3]]])

        code, notes = self.open_screen(
            "read:%d" % PREVIEW, "click:%d" % IDS["ShowPressure"], "read:%d" % PREVIEW,
            "type:%d:45" % IDS["UpdateDelay"], "rect", "sync:shot", "click:%d" % IDOK, "closed:30",
            sync=take_screenshot)
        after = self.own_key()
        self.show("OK (ShowPressure ticked, UpdateDelay 45)", before, after)
        self.assertEqual(code, 0)
        self.assertIn(("closed", "1"), notes)

        expected = dict(DEFAULT_SETTINGS, Log=("dword", 1), wwpPath=("sz", wallpaper_folder(self.device)),
                        ShowPressure=("dword", 1), UpdateDelay=("dword", 45))
        self.assertEqual(after, expected)
        self.assertEqual(before, {"Log": ("dword", 1), "wwpPath": ("sz", wallpaper_folder(self.device))})

        # The line before and after the tick, and the program's own line for the settings written.
        previews = [value for name, value in notes if name == str(PREVIEW)]
        self.assertEqual(previews, [EXAMPLE_LINE, EXAMPLE_LINE + " 745"])
        previewed = previews[-1]
        self.device.start()
        published = None
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            published = (self.device.reg_export(S2U2_KEY) or {}).get("UserWeather")
            if published and published[1] != "old line":
                break
            time.sleep(0.5)
        self.assertEqual(published, ("sz", previewed))

        # A real window on the screenshot: drawn where Windows has it, as tall,
        # and more than a blank face (text and frames in the system's colours).
        rect, box, screen = shots[0]
        self.assertIsNotNone(box, "nothing drawn on the screen")
        left, top, right, bottom = box
        print("  screenshot: window %s as Windows has it, drawn at %s" % (rect, box), file=sys.stderr)
        self.assertLessEqual(abs(top - rect[1]), 2)
        self.assertLessEqual(abs((bottom - top) - (rect[3] - rect[1])), 2)
        self.assertGreater(right - left, 200)
        face = [pixel for row in screen[top:bottom] for pixel in row[left:right]]
        self.assertGreater(len(set(face)), 8)
        dark = sum(1 for pixel in face if sum(pixel) < 200)
        self.assertGreater(dark, len(face) // 100, "no text drawn")

    def test_it_opens_with_the_values_as_the_program_reads_them_and_cancel_writes_nothing(self):
        install_weather(self.device, EXAMPLE_TAGS, own_values={
            "ShowPressure": 7, "ShowWind": "not a number", "UseCelsius": 0, "UpdateDelay": 90})
        before = self.own_key()
        steps = ["state:%d" % IDS[name] for name in FLAGS]
        steps += ["read:%d" % IDS["UpdateDelay"], "read:%d" % IDS["wwpPath"], "read:%d" % PREVIEW]
        steps += ["click:%d" % IDS["ShowWind"], "type:%d:99" % IDS["UpdateDelay"], "click:%d" % IDCANCEL,
                  "closed:30"]
        code, pairs = self.open_screen(*steps)
        notes = dict(pairs)
        after = self.own_key()
        self.show("Cancel (ShowWind unticked, UpdateDelay 99 typed)", before, after)
        self.assertEqual(code, 1)
        self.assertEqual(after, before)

        shown = {name: int(notes[str(IDS[name])]) for name in FLAGS}
        expected = {name: value for name, (_, value) in DEFAULT_SETTINGS.items() if name in FLAGS}
        expected.update(ShowPressure=1, ShowWind=1, UseCelsius=0, Log=1)  # 7 is on; text reads as the default
        self.assertEqual(shown, expected)
        self.assertEqual(notes[str(IDS["UpdateDelay"])], "90")
        self.assertEqual(notes[str(IDS["wwpPath"])], wallpaper_folder(self.device))
        # In °F the file has no temperatures: the line says so, as the program's would.
        self.assertEqual(notes[str(PREVIEW)], "C|-1|N/A°F [ 3 m/s ] 80% 745")

    def test_a_refused_value_is_named_and_nothing_is_written(self):
        install_weather(self.device, EXAMPLE_TAGS)
        before = self.own_key()
        cases = [  # the edit box, what is put into it, the setting the refusal names
            ("UpdateDelay", "type:%d:soon", "UpdateDelay"),
            ("UpdateDelay", "type:%d:1441", "UpdateDelay"),
            ("UpdateDelay", "type:%d:-5", "UpdateDelay"),
            ("UpdateDelay", "type:%d:", "UpdateDelay"),
            ("wwpPath", "repeat:%d:w:261", "wwpPath"),
        ]
        steps = ["click:%d" % IDS["ShowPressure"]]
        for control, typing, _ in cases:
            steps += ["type:%d:30" % IDS["UpdateDelay"], "type:%d:C:\\wwp" % IDS["wwpPath"]]
            steps += [typing % IDS[control], "click:%d" % IDOK, "closed:1", "read:%d" % PROBLEM]
        code, notes = self.open_screen(*steps, "click:%d" % IDCANCEL, "closed:30")
        after = self.own_key()
        self.show("Refused (delay 'soon', '1441', '-5', ''; a folder of 261 characters), then Cancel",
                  before, after)
        self.assertEqual(code, 1)
        self.assertEqual(after, before)
        closed = [value for name, value in notes if name == "closed"]
        self.assertEqual(closed, ["0"] * len(cases) + ["1"])
        refusals = [value for name, value in notes if name == str(PROBLEM)]
        self.assertEqual(len(refusals), len(cases))
        for (_, typing, named), refusal in zip(cases, refusals):
            self.assertIn("Nothing written", refusal, typing)
            self.assertIn("(%s)" % named, refusal, typing)
        print("  refusals shown: %s" % refusals, file=sys.stderr)

    def test_on_a_screen_shorter_than_the_page_it_scrolls_to_every_control(self):
        install_weather(self.device, EXAMPLE_TAGS)
        first, log = IDS["UseCelsius"], IDS["Log"]
        code, notes = self.open_screen(
            "view", "place:%d" % IDOK,
            # about a QVGA phone's full-screen page: 240 pixels by some 270 of client area
            "size:240:300", "view", "place:%d" % first, "place:%d" % IDOK,
            "scroll:7", "view", "place:%d" % first, "place:%d" % IDOK,  # SB_BOTTOM
            "scroll:6", "place:%d" % first,  # SB_TOP
            "scroll:1", "place:%d" % first,  # SB_LINEDOWN
            "scroll:6", "focus:%d" % log, "place:%d" % log,
            "focus:%d" % first, "place:%d" % first,
            "click:%d" % IDCANCEL, "closed:30")
        self.assertEqual(code, 1)

        def numbers(value):
            return tuple(int(part) for part in value.split(","))

        readings = [(name, numbers(value)) for name, value in notes if name == "view" or name.startswith("place:")]
        print("  scrolling: %s" % readings, file=sys.stderr)
        (_, (full_height, full_bar)), (_, ok_at_full) = readings[0:2]
        self.assertEqual(full_bar, 0, "the bar shows though the page fits")
        self.assertLessEqual(ok_at_full[1], full_height)

        (_, (height, bar)), (_, first_top), (_, ok_top) = readings[2:5]
        self.assertEqual(bar, 1, "no scroll bar on a screen shorter than the page")
        self.assertLess(height, ok_top[0], "OK should start out of view")
        self.assertGreaterEqual(first_top[0], 0)

        (_, (_, bar_at_bottom)), (_, first_at_bottom), (_, ok_at_bottom) = readings[5:8]
        self.assertEqual(bar_at_bottom, 1)
        self.assertLess(first_at_bottom[1], 0, "the first box should be scrolled out of view")
        self.assertGreaterEqual(ok_at_bottom[0], 0)
        self.assertLessEqual(ok_at_bottom[1], height, "OK in full view at the bottom")

        (_, first_at_top), (_, first_after_line) = readings[8:10]
        self.assertEqual(first_at_top, first_top)
        self.assertLess(first_after_line[0], first_top[0])

        (_, log_focused), (_, first_focused) = readings[10:12]
        for place in (log_focused, first_focused):
            self.assertGreaterEqual(place[0], 0)
            self.assertLessEqual(place[1], height)


if __name__ == "__main__":
    unittest.main(verbosity=2)
