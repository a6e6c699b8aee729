"""The timed cache refresh end to end, on a temporary device with a loopback
HTTP server: the scheduled start downloads and replaces the city's cache file
without publishing, the resident instance then publishes the new weather and
asks for the next start from the new observation time; an error page, or a
page with status 200 that holds no weather (a captive portal's), changes
nothing, while a body with the weather among other text is taken."""

import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from devicetool import AUTO_UPDATE_SETTINGS as SETTINGS, PROGRAM, TempDevice, conditions_file  # noqa: E402
import expected_texts as texts  # noqa: E402
from http_test_server import Response, TestHttpServer  # noqa: E402

PASS_END = texts.PASS_LEFT


class RefreshTest(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)
        self.server = TestHttpServer()
        self.server.start()
        self.addCleanup(self.server.stop)

        device = self.device
        device.tool("tz", "UTC")
        device.tool("clock", "set", "2024-03-10 12:00:00")
        device.reg_import(SETTINGS)
        device.weather("temp_c=1", "sky_icon=5", "observation_time=20240310 1100", city=7)
        device.tool("net", "route", "weather.example", "127.0.0.1:%d" % self.server.port)
        self.cache_file = device.out("weather", "show").split("\n")[1].partition(": ")[2].strip()

        self.resident = device.start()
        device.wait_for_log(PASS_END)
        self.assertIn("1°C", self.wait_for_lockscreen("1°C"))
        self.assertEqual(self.runat_time(), "2024-03-10 12:30:00")

    def wait_for_lockscreen(self, text, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            line = self.device.lockscreen().get("UserWeather", "")
            if text in line:
                return line
            if time.monotonic() > deadline:
                self.fail("the lock screen never showed %r; it shows %r; log:\n%s"
                          % (text, line, self.device.log()))
            time.sleep(0.1)

    def runat_time(self):
        line = self.device.out("runat").strip()
        self.assertTrue(line.endswith(" " + str(PROGRAM)), line)
        return line[:19]

    def cache_bytes(self):
        return self.device.host_path(self.cache_file).read_bytes()

    def test_scheduled_start_replaces_the_cache_and_the_resident_instance_publishes_it(self):
        new_file = conditions_file("-5", sky_icon=5, observation_time="20240310 1150")
        self.server.set_response(Response(200, new_file))
        line_before = self.device.lockscreen()["UserWeather"]

        self.device.tool("runat", "fire")

        self.assertEqual(self.cache_bytes(), new_file)
        self.assertFalse(self.device.host_path(self.cache_file + ".tmp").exists())
        self.assertEqual(self.device.lockscreen()["UserWeather"], line_before,
                         "the scheduled start published by itself")
        self.assertEqual(len(self.server.requests), 1)
        request = self.server.requests[0]
        self.assertEqual((request.method, request.path), ("GET", "/city7.xml"))
        self.assertEqual(request.header("User-Agent"), "VOLTANE")
        log = self.device.log()
        self.assertIn(texts.SENT, log)
        self.assertIn(texts.DOWNLOADED_BYTES_FORMAT % len(new_file), log)

        self.wait_for_lockscreen("-5°C")
        deadline = time.monotonic() + 10
        while self.runat_time() != "2024-03-10 13:20:00" and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.runat_time(), "2024-03-10 13:20:00")

    def test_an_error_page_changes_neither_the_cache_nor_the_lock_screen(self):
        self.server.set_response(Response(404, b"<html>Not Found</html>"))
        cache_before = self.cache_bytes()
        line_before = self.device.lockscreen()["UserWeather"]

        self.device.tool("runat", "fire")

        self.assertEqual(self.cache_bytes(), cache_before)
        self.assertFalse(self.device.host_path(self.cache_file + ".tmp").exists())
        self.assertIn(texts.STATUS_REJECTED_FORMAT % 404, self.device.log())
        self.assertEqual(self.device.lockscreen()["UserWeather"], line_before)
        self.assertEqual(self.resident.poll(), None)

    def test_a_captive_portal_page_changes_neither_the_cache_nor_the_lock_screen(self):
        portal = (b"<!DOCTYPE html>\r\n<html><head><title>Hotel Wi-Fi</title></head>\r\n"
                  b"<body><form action=\"/login\">Accept the terms to go online</form></body></html>\r\n")
        self.server.set_response(Response(200, portal))
        cache_before = self.cache_bytes()
        line_before = self.device.lockscreen()["UserWeather"]

        self.device.tool("runat", "fire")

        self.assertEqual(self.cache_bytes(), cache_before)
        self.assertFalse(self.device.host_path(self.cache_file + ".tmp").exists())
        self.assertIn(texts.NO_WEATHER_BODY, self.device.log())
        # The temporary file woke the resident instance: its pass after the
        # pause (the third of the log) still finds the old weather.
        self.device.wait_for_passes(3)
        self.assertEqual(self.device.lockscreen()["UserWeather"], line_before)
        self.assertEqual(self.resident.poll(), None)

    def test_a_body_with_the_weather_among_other_text_replaces_the_cache(self):
        body = (b"<html><body>\r\n<p>Weather for city 7</p>\r\n<temp_c>-3</temp_c>\r\n<sky_icon>5</sky_icon>\r\n"
                b"<observation_time>20240310 1150</observation_time>\r\n</body></html>\r\n")
        self.server.set_response(Response(200, body))

        self.device.tool("runat", "fire")

        self.assertEqual(self.cache_bytes(), body)
        self.assertFalse(self.device.host_path(self.cache_file + ".tmp").exists())
        self.wait_for_lockscreen("-3°C")

    def test_the_resident_instance_maps_no_http_library(self):
        maps = Path("/proc/%d/maps" % self.resident.pid).read_text()
        self.assertNotIn("libcurl", maps, "only a start that downloads loads the HTTP library")

    def test_a_start_that_cannot_load_the_http_library_fails_at_its_first_step(self):
        self.server.set_response(Response(200, conditions_file("-5", sky_icon=5, observation_time="20240310 1150")))
        cache_before = self.cache_bytes()
        folder = Path(tempfile.mkdtemp(prefix="skybridge-nocurl-"))
        self.addCleanup(shutil.rmtree, folder, True)
        # Found first on the library path: a file that is no library, and a
        # library without curl's functions (when a C compiler is at hand).
        cases = [("no library", folder / "empty")]
        (folder / "empty").mkdir()
        (folder / "empty" / "libcurl.so.4").write_bytes(b"")
        compiler = shutil.which("cc")
        if compiler:
            (folder / "stub").mkdir()
            subprocess.run([compiler, "-shared", "-o", str(folder / "stub" / "libcurl.so.4"), "-x", "c", "/dev/null"],
                           check=True)
            cases.append(("no curl functions", folder / "stub"))
        for name, library_path in cases:
            with self.subTest(name):
                before = len(self.device.log_messages())
                self.device.env["LD_LIBRARY_PATH"] = str(library_path)
                try:
                    result = self.device.run("AppRunAtTime")
                finally:
                    del self.device.env["LD_LIBRARY_PATH"]
                self.assertEqual(result.returncode, 0)
                lines = self.device.log_messages()[before:]
                failures = [line for line in lines if line.startswith(texts.WIN_INET_OPEN_FAILED + " [")]
                self.assertEqual(len(failures), 1, lines)
                self.assertNotIn(texts.WIN_INET_OPENED, lines)
                self.assertEqual(self.cache_bytes(), cache_before)
                self.assertFalse(self.device.host_path(self.cache_file + ".tmp").exists())
                self.assertEqual(self.server.requests, [])
        self.assertEqual(self.resident.poll(), None)


if __name__ == "__main__":
    unittest.main()
