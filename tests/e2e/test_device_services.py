"""The emulated device's services as the real programs meet them: requests
that outlive their wakers, the zone of programs a waker starts, runat clear
and reset, every tool command on an unusable device folder or on a folder
that is no device at all, and the code page shared by the tool and the
program."""

import os
import signal
import sqlite3
import subprocess
import time
import unittest
from datetime import datetime, timedelta

from devicetool import PROGRAM, TOOL, TempDevice
import expected_texts as texts

FINISHED = texts.UPDATE_FINISHED
SLEEPING = texts.SLEEPING
CACHE_FOLDER = r"\My Storage\Program Files\Spb Weather\Cache\CurrentWeather"
NOBODY = 65534


def with_logging(device):
    device.reg_import('[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"Log"=dword:00000001\n')


def device_now(device):
    return datetime.strptime(device.out("clock").strip(), "%Y-%m-%d %H:%M:%S")


def pending_time(device):
    line = device.out("runat").strip()
    if not line:
        return None
    date, clock, _ = line.split(" ", 2)
    return datetime.strptime(date + " " + clock, "%Y-%m-%d %H:%M:%S")


def move_clock(device, minutes):
    later = device_now(device) + timedelta(minutes=minutes)
    device.tool("clock", "set", later.strftime("%Y-%m-%d %H:%M:%S"))


def wait_until(condition, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("never came: " + what)
        time.sleep(0.05)


def is_ended(pid):
    """True when pid is gone or a zombie that nobody reaped."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rpartition(")")[2].split()[0] in ("Z", "X")
    except OSError:
        return True


class DeviceServicesCase(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)

    def finished_runs(self):
        return self.device.log_messages().count(FINISHED)

    def wait_for_runs(self, count):
        wait_until(lambda: self.finished_runs() >= count, "%d finished runs" % count)

    def kill_wakers(self):
        """Kills the device's processes and waits until each has ended: a
        process being killed already hides its environment while it still runs."""
        pids = self.running_pids()
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: all(is_ended(pid) for pid in pids), "the killed wakers' end")

    def running_pids(self):
        """The device's processes that still run (zombies left out)."""
        return [pid for pid in self.device._device_processes() if not is_ended(pid)]


class RunAtSurvivalTest(DeviceServicesCase):
    """A scheduled start with no weather yet asks for another start in 60 s:
    a pending request and its waker, made by a process that has ended."""

    def setUp(self):
        super().setUp()
        with_logging(self.device)
        self.assertEqual(self.device.run("AppRunAtTime").returncode, 0)
        self.assertEqual(self.finished_runs(), 1)
        wait_until(lambda: len(self.running_pids()) == 1, "the waker")

    def assert_fires_once_after(self, lose_the_wakers):
        lose_the_wakers()
        wait_until(lambda: not self.running_pids(), "no waker left")
        # The request's time passes while nothing carries it out; the clock
        # command is the next start on the device, and takes the request up.
        move_clock(self.device, 5)
        self.wait_for_runs(2)
        # The started program asked for its own next start: once only its
        # waker runs, whatever else could start the old request has ended.
        wait_until(lambda: len(self.running_pids()) == 1, "the new request's waker")
        self.device.out("runat")  # one more start on the device takes nothing up
        self.assertEqual(len(self.running_pids()), 1)
        self.assertEqual(self.finished_runs(), 2)
        self.assertGreater(pending_time(self.device), device_now(self.device))

    def test_a_killed_waker_is_replaced_by_the_next_device_command(self):
        self.assert_fires_once_after(self.kill_wakers)

    def test_wakers_lost_with_a_host_restart_are_replaced(self):
        def restart_host():
            self.kill_wakers()
            # What the waker wrote down belongs to an earlier boot of the host.
            with sqlite3.connect(str(self.device.root / "state.db")) as db:
                db.execute("UPDATE run_at SET waker_boot = 'an earlier boot'")
        self.assert_fires_once_after(restart_host)

    def test_a_start_of_the_program_takes_the_request_up_too(self):
        self.kill_wakers()
        # Five minutes on, written past the tool, which would take the request up itself.
        with sqlite3.connect(str(self.device.root / "state.db")) as db:
            db.execute("INSERT OR REPLACE INTO device (name, value) VALUES ('clock_offset', 300)")
        # A start of the program: the overdue request starts at once beside it.
        self.assertEqual(self.device.run("AppRunAtTime").returncode, 0)
        self.wait_for_runs(3)

    def test_runat_clear_removes_the_request_and_its_waker(self):
        waker = self.running_pids()[0]
        self.device.tool("runat", "clear")
        self.assertEqual(self.device.out("runat"), "")
        wait_until(lambda: is_ended(waker), "the waker's end")
        self.device.tool("runat", "clear")  # nothing pending is no failure


class ZoneTest(DeviceServicesCase):
    def test_tz_then_tz_host_across_a_wakers_start(self):
        """A program that a waker starts while the device zone is set must not
        take that zone for the host's: after `tz host` its own requests and
        those of the programs it leads to are in the host's zone."""
        with_logging(self.device)
        self.device.tool("tz", "Pacific/Kiritimati")  # UTC+14, no host's zone
        self.assertEqual(self.device.run("AppRunAtTime").returncode, 0)
        move_clock(self.device, 5)  # its waker starts the second run, in the device zone
        self.wait_for_runs(2)
        self.device.tool("tz", "host")
        # The second run's request keeps its local time, now read in the host's
        # zone; a day on, it is due and its waker starts the third run.
        move_clock(self.device, 24 * 60)
        self.wait_for_runs(3)
        wait_until(lambda: pending_time(self.device) is not None, "the third run's request")
        # The third run asked for a start 60 s after its own reading of the clock.
        ahead = (pending_time(self.device) - device_now(self.device)).total_seconds()
        # In the zone it followed before, it would be hours off.
        self.assertLessEqual(ahead, 60)
        self.assertGreater(ahead, -600)


class ResetTest(DeviceServicesCase):
    def test_reset_stops_the_resident_instance_and_the_wakers_and_empties_the_device(self):
        with_logging(self.device)
        self.device.weather("temp_c=1")
        self.assertEqual(self.device.run("AppRunAtTime").returncode, 0)  # a request and its waker
        resident = self.device.start()
        self.device.wait_sleeping()
        self.device.tool("reset")
        resident.wait(timeout=30)
        self.assertEqual(self.running_pids(), [])
        self.assertEqual(list(self.device.root.iterdir()), [])
        self.assertEqual(self.device.out("runat"), "")
        self.assertEqual(self.device.out("log"), "")
        self.assertEqual(self.device.reg_export(), "Windows Registry Editor Version 5.00\n\n")

    def test_reset_mends_a_damaged_store_but_leaves_a_folder_that_is_no_device(self):
        self.device.tool("clock")
        (self.device.root / "state.db").write_bytes(b"x" * 4096)
        self.device.tool("reset")
        self.assertEqual(self.device.out("acp"), "1252\n")

        (self.device.root / "photos").mkdir()
        result = self.device.tool("reset", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(str(self.device.root), result.stderr)
        self.assertIn("photos", result.stderr)
        self.assertTrue((self.device.root / "registry.db").exists())

    def test_reset_takes_the_device_folder_through_a_link_as_every_command_does(self):
        with_logging(self.device)
        self.device.weather("temp_c=1")
        link = self.device.folder / "linked-device"
        link.symlink_to(self.device.root)
        self.device.env["SKYBRIDGE_DEVICE"] = str(link)
        self.assertIn("temp_c=1", self.device.out("weather", "show"))
        self.device.tool("reset")
        self.assertEqual(list(self.device.root.iterdir()), [])
        self.assertTrue(link.is_symlink())


# One call of every command; each would act on the device if it could.
EVERY_COMMAND = [
    ["reg", "import", "-"], ["reg", "export"], ["log"], ["lockscreen"],
    ["runat"], ["runat", "fire"], ["runat", "clear"],
    ["clock"], ["clock", "set", "2030-01-01 00:00:00"], ["clock", "host"],
    ["tz"], ["tz", "UTC"], ["tz", "host"], ["boot"],
    ["window", "list"], ["window", "add", "C", "T"], ["window", "remove", "C", "T"],
    ["acp"], ["acp", "1251"],
    ["net", "route"], ["net", "route", "h.example", "127.0.0.1:8080"], ["net", "status"], ["net", "status", "0"],
    ["net", "events"], ["weather", "set", "temp_c=1"], ["weather", "show"],
]


class UnusableDeviceTest(DeviceServicesCase):
    def spoil(self, how):
        root = self.device.root
        self.device.tool("clock")  # a device with both stores
        if how == "file in its place":
            for entry in sorted(root.rglob("*"), reverse=True):
                entry.rmdir() if entry.is_dir() else entry.unlink()
            root.rmdir()
            root.write_text("not a device")
        elif how == "damaged registry":
            (root / "registry.db").write_bytes(b"x" * 4096)
        elif how == "damaged state":
            (root / "state.db").write_bytes(b"x" * 4096)
        elif how == "unwritable folder":
            for entry in [self.device.folder, *root.rglob("*")]:
                os.chmod(entry, 0o755 if entry.is_dir() else 0o644)
            os.chmod(root, 0o555)
            self.addCleanup(os.chmod, root, 0o700)

    def run_tool(self, args, how):
        # Root writes through any mode: the unwritable folder is tried as another user.
        as_other_user = how == "unwritable folder" and os.geteuid() == 0
        def become_nobody():
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        return subprocess.run([str(TOOL), *args], input=b"Windows Registry Editor Version 5.00\n",
                              capture_output=True, env=self.device.env, timeout=60,
                              preexec_fn=become_nobody if as_other_user else None)

    def test_every_command_fails_with_one_line_naming_the_folder(self):
        for how in ("file in its place", "damaged registry", "damaged state", "unwritable folder"):
            with self.subTest(how):
                self.tearDown_device()
                self.spoil(how)
                for args in EVERY_COMMAND + ([["reset"]] if how in ("file in its place", "unwritable folder") else []):
                    with self.subTest(args=" ".join(args)):
                        result = self.run_tool(args, how)
                        stderr = result.stderr.decode("utf-8", "replace")
                        self.assertEqual(result.returncode, 1, stderr)
                        self.assertEqual(result.stdout, b"")
                        self.assertEqual(len(stderr.splitlines()), 1, stderr)
                        self.assertIn("device folder " + str(self.device.root), stderr)

    def tearDown_device(self):
        """A fresh device for the next spoiled form."""
        self.device.cleanup()
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)


class NotADeviceFolderTest(DeviceServicesCase):
    def test_a_folder_that_holds_what_no_device_holds_is_refused_and_never_made_a_device(self):
        home = self.device.folder / "home"
        (home / "Documents").mkdir(parents=True)
        (home / ".profile").write_text("a home folder\n")
        env = dict(self.device.env, SKYBRIDGE_DEVICE=str(home))
        expected = 'device folder %s: holds ".profile", which no device folder holds' % home
        for args in EVERY_COMMAND + [["reset"]]:
            with self.subTest(args=" ".join(args)):
                result = subprocess.run([str(TOOL), *args], input=b"Windows Registry Editor Version 5.00\n",
                                        capture_output=True, env=env, timeout=60)
                stderr = result.stderr.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 1, stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(len(stderr.splitlines()), 1, stderr)
                self.assertIn(expected, stderr)
        for args in ([], ["AppRunAtTime"]):
            with self.subTest(program=args):
                result = subprocess.run([str(PROGRAM), *args], capture_output=True, text=True, env=env, timeout=60,
                                        stdin=subprocess.DEVNULL)
                self.assertEqual((result.returncode, result.stderr), (1, "skybridge: %s\n" % expected))
        self.assertEqual(sorted(entry.name for entry in home.iterdir()), [".profile", "Documents"])

        # An empty folder is made a device, and one is recognised by what it holds.
        empty = self.device.folder / "empty"
        empty.mkdir()
        env["SKYBRIDGE_DEVICE"] = str(empty)
        for args in (["clock"], ["acp"]):
            result = subprocess.run([str(TOOL), *args], capture_output=True, text=True, env=env, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue({"fs", "sync", "registry.db"} <= {entry.name for entry in empty.iterdir()})


class CodePageTest(DeviceServicesCase):
    def test_acp_65001_with_weather_set_ansi(self):
        """The tool writes with the code-page table the program reads with."""
        with_logging(self.device)
        self.device.reg_import("[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\n")
        self.device.tool("acp", "65001")
        cloudy = "\u041e\u0431\u043b\u0430\u0447\u043d\u043e"
        self.device.weather("condition=" + cloudy, "temp_c=-3", "sky_icon=5",
                            "observation_time=" + datetime.utcnow().strftime("%Y%m%d %H%M"), ansi=True)
        written = self.device.read_file(CACHE_FOLDER + r"\city1.xml")
        self.assertTrue(written.startswith(("<condition>" + cloudy + "</condition>\r\n").encode("utf-8")))
        self.assertIn("condition=" + cloudy + "\n", self.device.out("weather", "show"))
        # The program reads the same file through the device's code page.
        self.device.start()
        self.device.wait_sleeping()
        self.assertIn("-3\u00b0C", self.device.lockscreen()["UserWeather"])


if __name__ == "__main__":
    unittest.main()
