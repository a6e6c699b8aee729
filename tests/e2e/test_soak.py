"""Concurrency soak on a temporary device: the weather stand-in rewrites the
current city's file hundreds of times at random short intervals while
scheduled starts fire and a loopback server serves their refreshes, beside
the resident instance. Afterwards the lock screen shows exactly the last
weather written, no two passes overlapped in the log, no process is left and
the registry and the cache folder hold only what they should.

The default run takes about half a minute; SKYBRIDGE_SOAK_SECONDS=600 (or any
number of seconds) runs the stand-in that much longer.
"""

import os
import random
import re
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from devicetool import TempDevice, conditions_file, observed_now  # noqa: E402
import expected_texts as texts  # noqa: E402
from http_test_server import Response, TestHttpServer  # noqa: E402

SOAK_SECONDS = float(os.environ.get("SKYBRIDGE_SOAK_SECONDS", "25"))
REWRITE_PAUSE = (0.0, 0.06)      # seconds between two rewrites of the stand-in
FIRE_PAUSE = (1.0, 3.0)          # seconds between two scheduled starts
CITY = 7

ENTER = texts.PASS_ENTERED
LEAVE = texts.PASS_LEFT
SLEEPING = texts.SLEEPING
STAMPED = re.compile(r"^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d .*$")

OWN_VALUES = {"UseCelsius", "S2PFix", "AutoUpdate", "ExclusiveConnect", "ShowDewPoint", "ShowWind",
              "ShowPressure", "ShowIcon", "AutoConnect", "Log", "UpdateDelay", "ShowWindChill",
              "ShowLastUpdateTime", "ShowObservationTime", "ShowHumidity", "wwpPath"}




def export_values(export):
    """{key: set of value names} from `reg export` text."""
    keys = {}
    current = None
    for line in export.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1].split("\\", 1)[1] if "\\" in line else line[1:-1]
            keys[current] = set()
        elif current is not None and line.startswith('"'):
            keys[current].add(line[1:line.index('"', 1)])
        elif current is not None and line.startswith("@="):
            keys[current].add("@")
    return keys


class SoakTest(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)
        self.server = TestHttpServer(Response(200, conditions_file(100)))
        self.server.start()
        self.addCleanup(self.server.stop)
        device = self.device
        device.reg_import('[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"Log"=dword:00000001\n\n'
                          '[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\n')
        device.weather("temp_c=0", "sky_icon=9", "observation_time=" + observed_now(), city=CITY)
        device.tool("net", "route", "weather.example", "127.0.0.1:%d" % self.server.port)
        show = device.out("weather", "show").split("\n")
        self.cache_file = show[1].partition(": ")[2].strip()
        self.cache_folder = device.host_path(self.cache_file).parent

    def test_rewrites_refreshes_and_passes_under_load(self):
        device = self.device
        resident = device.start()
        device.wait_sleeping()

        failures = []
        rewrites = [0]
        fires = [0]
        stop = threading.Event()

        def rewrite_loop():
            rng = random.Random(1)
            while not stop.is_set():
                result = device.tool("weather", "set", "temp_c=%d" % rng.randint(-30, 30), "sky_icon=9",
                                     "observation_time=" + observed_now(), check=False)
                if result.returncode != 0:
                    failures.append("weather set: " + result.stderr.strip())
                rewrites[0] += 1
                time.sleep(rng.uniform(*REWRITE_PAUSE))

        def fire_loop():
            rng = random.Random(2)
            while not stop.wait(rng.uniform(*FIRE_PAUSE)):
                fires[0] += 1
                self.server.set_response(Response(200, conditions_file(100 + fires[0])))
                if device.out("runat").strip():
                    result = device.tool("runat", "fire", check=False, timeout=120)
                else:  # the resident start removed the request: start as the system would
                    result = device.run("AppRunAtTime", timeout=120)
                if result.returncode != 0:
                    failures.append("scheduled start: " + result.stderr.strip())

        # The soak lasts SOAK_SECONDS and then on until the load it promises has run: on a
        # loaded machine a scheduled start waits longer for the mutex, so fewer fit in the time.
        least_rewrites, least_fires = (100, 3) if SOAK_SECONDS >= 20 else (1, 1)
        threads = [threading.Thread(target=rewrite_loop), threading.Thread(target=fire_loop)]
        for thread in threads:
            thread.start()
        time.sleep(SOAK_SECONDS)
        deadline = time.monotonic() + 300
        while (rewrites[0] < least_rewrites or fires[0] < least_fires) and not failures \
                and time.monotonic() < deadline:
            time.sleep(0.2)
        stop.set()
        for thread in threads:
            thread.join(timeout=180)
        self.assertEqual(failures, [])
        self.assertGreaterEqual(rewrites[0], least_rewrites)
        self.assertGreaterEqual(fires[0], least_fires)
        self.assertIsNone(resident.poll(), "the resident instance survived the soak")

        # The resident instance settles to sleep; the last weather written then reaches the lock screen.
        self.wait_until_sleeping()
        device.weather("temp_c=-42", "sky_icon=9", "observation_time=" + observed_now())
        self.wait_for_lockscreen("C|5|-42°C")

        closing = device.run(timeout=60)
        self.assertIn(texts.CLOSED_MESSAGE, closing.stderr)
        resident.wait(timeout=30)
        self.assertEqual(resident.returncode, 0)

        self.assertEqual(device.lockscreen(), {"UserWeather": "C|5|-42°C", "Wallpaper": ""})
        self.assert_log_whole_and_passes_serial()
        self.assert_no_process_left()
        self.assertEqual(device.out("runat"), "", "stopping the program leaves no pending start")
        self.assertEqual(sorted(p.name for p in self.cache_folder.iterdir()),
                         sorted(["index.dat", Path(self.cache_file.replace("\\", "/")).name]))
        self.assert_registry_holds_nothing_unexpected()
        self.assertEqual(len(self.server.requests), fires[0], "one download per scheduled start")

    # ---- helpers --------------------------------------------------------------------

    def wait_until_sleeping(self, timeout=60.0):
        """Until the resident instance's last line is its sleep line and stays so."""
        deadline = time.monotonic() + timeout
        while True:
            messages = self.device.log_messages()
            if messages[-2:] == [SLEEPING, ""]:
                time.sleep(0.5)
                if self.device.log_messages() == messages:
                    return
            if time.monotonic() > deadline:
                self.fail("the resident instance never settled; log tail:\n%s" % "\n".join(messages[-20:]))
            time.sleep(0.2)

    def wait_for_lockscreen(self, line, timeout=30.0):
        deadline = time.monotonic() + timeout
        while self.device.lockscreen().get("UserWeather") != line:
            if time.monotonic() > deadline:
                self.fail("the lock screen never showed %r; log tail:\n%s"
                          % (line, "\n".join(self.device.log_messages()[-20:])))
            time.sleep(0.1)

    def assert_log_whole_and_passes_serial(self):
        raw = self.device.log()
        for line in raw.split("\n")[:-1]:
            self.assertTrue(line == "" or STAMPED.match(line), "a broken log line: %r" % line)
        in_pass = False
        passes = 0
        for number, message in enumerate(self.device.log_messages()):
            if message == ENTER:
                self.assertFalse(in_pass, "two passes overlap at log line %d" % (number + 1))
                in_pass = True
                passes += 1
            elif message == LEAVE:
                in_pass = False
        self.assertFalse(in_pass)
        self.assertGreater(passes, 2)

    def assert_no_process_left(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while self.device._device_processes():
            if time.monotonic() > deadline:
                self.fail("processes left on the device: %s" % self.device._device_processes())
            time.sleep(0.1)

    def assert_registry_holds_nothing_unexpected(self):
        keys = export_values(self.device.reg_export())
        weather = "Software\\Spb Software House\\Spb Weather"
        allowed = {"Software", "Software\\orvex", "Software\\orvex\\skybridge", "Software\\Z_U",
                   "Software\\Z_U\\S2U2", "Software\\Spb Software House", weather,
                   weather + "\\Settings", weather + "\\Cities"}
        self.assertLessEqual(set(keys), allowed, keys)
        self.assertEqual(keys["Software\\orvex\\skybridge"], OWN_VALUES)
        self.assertEqual(keys["Software\\Z_U\\S2U2"], {"UserWeather"})


if __name__ == "__main__":
    unittest.main()
