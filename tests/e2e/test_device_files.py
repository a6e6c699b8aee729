"""The emulated device's files and folder watch under the whole program: a
copy over the cache file that fails midway (a fault, a full small file system)
leaves the old file whole and the lock screen shows whole data; the cache
folder deleted or swapped while the program is resident; a FIFO where the
city's file or the event log should be; links that lead out of the device,
which nothing reads or changes through; a change of permissions that is no
write; file times that follow the device clock."""

import os
import shutil
import stat
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from devicetool import PROGRAM, TempDevice, conditions_file  # noqa: E402
import expected_texts as texts  # noqa: E402
from http_test_server import Response, TestHttpServer  # noqa: E402

SETTINGS = (
    "[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"
    "\"Log\"=dword:00000001\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\n"
)
SLEEPING = texts.SLEEPING
WOKE = texts.WOKE
PASS_END = texts.PASS_LEFT
NOTHING_TO_UPDATE = texts.NOTHING_TO_UPDATE
READ_FAILED = texts.CACHE_READ_FAILED


def wait_until(condition, what, timeout=30.0):
    """Waits for condition; what() tells, when it never comes, what was awaited."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("never came: " + what())
        time.sleep(0.05)


class ResidentDevice(unittest.TestCase):
    """A device with the weather stand-in's city 7 and the lock screen key."""

    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)
        self.device.reg_import(SETTINGS)

    def set_weather(self, temp_c):
        self.device.weather("temp_c=%s" % temp_c, "sky_icon=5", city=7)

    def paths(self):
        shown = self.device.out("weather", "show").split("\n")[1].partition(": ")[2].strip()
        cache_file = self.device.host_path(shown)
        return cache_file.parent, cache_file

    def start_resident(self):
        resident = self.device.start()
        self.device.wait_sleeping()
        return resident

    def messages(self):
        return self.device.log_messages()

    def wait_for_count(self, line, count, timeout=30.0):
        wait_until(lambda: self.messages().count(line) >= count,
                   lambda: "%d times %r; log:\n%s" % (count, line, self.device.log()), timeout)

    def weather_line(self):
        return self.device.lockscreen().get("UserWeather", "")

    def wait_for_line(self, text, timeout=30.0, log_readable=True):
        wait_until(lambda: text in self.weather_line(),
                   lambda: "%r on the lock screen, which shows %r; log:\n%s"
                   % (text, self.weather_line(), self.device.log() if log_readable else "(a FIFO)"), timeout)


class RefreshDevice(ResidentDevice):
    """A device whose weather host is a test server, for scheduled refreshes."""

    def setUp(self):
        super().setUp()
        self.server = TestHttpServer()
        self.server.start()
        self.addCleanup(self.server.stop)
        self.device.tool("net", "route", "weather.example", "127.0.0.1:%d" % self.server.port)

    def scheduled_start(self, faults=None):
        env = dict(self.device.env)
        if faults:
            env["SKYBRIDGE_FAULTS"] = faults
        subprocess.run([str(PROGRAM), "AppRunAtTime"], env=env, timeout=60, check=True,
                       stdin=subprocess.DEVNULL, capture_output=True)


class InterruptedCopyTest(RefreshDevice):
    """A scheduled refresh whose copy over the cache file cannot finish."""

    def check_cache_file_whole_old(self, folder, cache_file, old_bytes):
        self.assertEqual(cache_file.read_bytes(), old_bytes)
        leftovers = sorted(p.name for p in folder.iterdir()
                           if p.name not in ("index.dat", cache_file.name, cache_file.name + ".tmp"))
        self.assertEqual(leftovers, [], "a partial copy stayed")

    def test_a_copy_failing_midway_keeps_the_old_file_and_the_pass_reads_the_whole_download(self):
        self.set_weather(1)
        folder, cache_file = self.paths()
        old_bytes = cache_file.read_bytes()
        self.start_resident()
        self.wait_for_line("1°C")

        self.server.set_response(Response(200, conditions_file("-5", sky_icon=5)))
        self.scheduled_start("FileCopyWrite:112:1")
        self.check_cache_file_whole_old(folder, cache_file, old_bytes)
        self.assertIn("-5°C", self.weather_line(), "the scheduled pass did not read the download")

        # The next refresh copies; the resident instance publishes the new file.
        self.server.set_response(Response(200, conditions_file("-7", sky_icon=5)))
        self.scheduled_start()
        self.assertIn(b"<\0t\0e\0m\0p\0_\0c\0>\0-\x007\0", cache_file.read_bytes())
        self.wait_for_line("-7°C")

    def test_a_full_file_system_keeps_the_old_file_whole(self):
        self.set_weather(1)
        folder, cache_file = self.paths()
        old = {p.name: p.read_bytes() for p in folder.iterdir()}
        # A tmpfs of five pages: the index and the city's file take one each,
        # a download of three pages fits once but not twice.
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=20k", "tmpfs", str(folder)],
                          capture_output=True).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", "-l", str(folder)], capture_output=True)
        for name, data in old.items():
            (folder / name).write_bytes(data)
        old_bytes = cache_file.read_bytes()
        self.start_resident()
        self.wait_for_line("1°C")

        padding = "<station_notes>%s</station_notes>\r\n" % ("x" * 4400)
        body = conditions_file("-5", sky_icon=5) + padding.encode("utf-16-le")
        self.assertGreater(len(body), 8192)
        self.assertLess(len(body), 10239)
        self.server.set_response(Response(200, body))
        self.scheduled_start()
        self.check_cache_file_whole_old(folder, cache_file, old_bytes)
        # The download fitted, its copy did not: the pass read the download whole.
        self.assertTrue((folder / (cache_file.name + ".tmp")).exists())
        self.assertIn("-5°C", self.weather_line())


class CacheFolderGoneTest(ResidentDevice):
    def test_the_cache_folder_deleted_or_swapped_and_then_a_change_published(self):
        self.set_weather(1)
        folder, cache_file = self.paths()
        resident = self.start_resident()
        self.wait_for_line("1°C")
        spare = folder.parent / (folder.name + ".new")

        def delete_and_make_anew():
            shutil.rmtree(folder)
            self.set_weather(2)

        def swap_for_a_copy():
            shutil.copytree(folder, spare)
            (spare / cache_file.name).write_bytes(conditions_file("3", sky_icon=5))
            os.rename(folder, folder.parent / (folder.name + ".old"))
            os.rename(spare, folder)

        sleeps = self.messages().count(SLEEPING)
        for change, temp in ((delete_and_make_anew, 2), (swap_for_a_copy, 3)):
            change()
            self.wait_for_line("%d°C" % temp)
            sleeps += 1
            self.wait_for_count(SLEEPING, sleeps)  # the watch is armed again on the new folder
            self.set_weather(temp + 10)
            self.wait_for_line("%d°C" % (temp + 10))
            sleeps += 1
            self.wait_for_count(SLEEPING, sleeps)
        self.assertIsNone(resident.poll())

    def test_a_cache_folder_that_stays_away_ends_the_resident_instance(self):
        self.set_weather(1)
        folder, _ = self.paths()
        resident = self.start_resident()
        shutil.rmtree(folder)
        resident.wait(timeout=30)
        self.assertEqual(self.messages()[-2:], [texts.PROGRAM_EXIT, ""])


class FifoTest(ResidentDevice):
    def test_a_fifo_as_the_city_file_is_a_file_that_cannot_be_read(self):
        self.set_weather(1)
        _, cache_file = self.paths()
        cache_file.unlink()
        os.mkfifo(cache_file)
        resident = self.start_resident()
        self.assertIn(READ_FAILED, self.messages())
        self.assertEqual(self.weather_line(), "")
        self.device.run(timeout=30)
        resident.wait(timeout=30)

    def test_a_fifo_as_the_event_log_stops_nothing(self):
        self.set_weather(1)
        log = self.device.host_path("skybridge.txt")
        os.mkfifo(log)
        resident = self.device.start()
        self.wait_for_line("1°C", log_readable=False)
        self.set_weather(4)
        self.wait_for_line("4°C", log_readable=False)
        self.device.run(timeout=30)
        resident.wait(timeout=30)
        self.assertTrue(stat.S_ISFIFO(log.stat().st_mode))
        # The tool does not block on it either: no log to print.
        self.assertEqual(self.device.out("log", timeout=10), "")


class LinkOutOfTheDeviceTest(RefreshDevice):
    """A phone has no links: one under fs/ that leads out of the device is a
    file that cannot be opened, and nothing outside is read or changed."""

    def host_file(self, name, data):
        path = self.device.folder / name
        path.write_bytes(data)
        return path

    def test_a_city_file_linked_to_a_host_file_is_not_read_made_writable_marked_or_replaced(self):
        self.set_weather(1)
        _, cache_file = self.paths()
        host = self.host_file("host-city.xml", cache_file.read_bytes())
        host.chmod(0o444)
        before = host.stat()
        cache_file.unlink()
        cache_file.symlink_to(host)
        resident = self.start_resident()  # its pass finds no city file to read
        self.assertEqual(self.weather_line(), "")
        self.server.set_response(Response(200, conditions_file("-5", sky_icon=5)))
        self.scheduled_start()  # its copy would replace the city's file
        after = host.stat()
        self.assertEqual((after.st_ino, stat.S_IMODE(after.st_mode), after.st_mtime_ns),
                         (before.st_ino, 0o444, before.st_mtime_ns))
        self.assertEqual(os.listxattr(host), [])
        self.assertTrue(cache_file.is_symlink())
        self.device.run(timeout=30)
        resident.wait(timeout=30)

    def test_an_event_log_linked_to_a_host_file_is_not_written(self):
        host = self.host_file("host-log.txt", b"")
        self.device.host_path("skybridge.txt").symlink_to(host)
        self.set_weather(1)
        resident = self.device.start()
        self.wait_for_line("1°C", log_readable=False)
        self.device.run(timeout=30)
        resident.wait(timeout=30)
        self.assertEqual(host.read_bytes(), b"")
        # The tool does not read it either, and says why.
        result = self.device.tool("log", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("a link there leads outside the device folder", result.stderr)


class AttributeAndTimeTest(ResidentDevice):
    def test_a_change_of_permissions_is_no_write(self):
        self.set_weather(1)
        _, cache_file = self.paths()
        self.start_resident()
        self.wait_for_line("1°C")
        cache_file.chmod(0o600)
        self.wait_for_count(WOKE, 1)
        self.wait_for_count(PASS_END, 2)
        self.assertEqual(self.messages().count(NOTHING_TO_UPDATE), 1, self.device.log())

    def test_file_times_follow_the_device_clock(self):
        self.device.reg_import("[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"
                               "\"ShowLastUpdateTime\"=dword:00000001\n")
        self.device.tool("tz", "UTC")
        self.device.tool("clock", "set", "2024-03-10 03:07:00")
        self.set_weather(1)
        self.start_resident()
        wait_until(lambda: "1°C" in self.weather_line(), lambda: "the first pass")
        self.assertTrue(self.weather_line().endswith((" 03:07", " 03:08")), self.weather_line())

        self.device.tool("clock", "set", "2024-03-10 15:41:00")
        self.set_weather(2)
        self.wait_for_line("2°C")
        self.assertTrue(self.weather_line().endswith((" 15:41", " 15:42")), self.weather_line())


if __name__ == "__main__":
    unittest.main()
