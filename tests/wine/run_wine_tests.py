#!/usr/bin/env python3
"""End-to-end scenarios of the Win32 build under Wine: the real skybridge.exe
on a copied Wine prefix, with stand-ins of the two Windows CE libraries beside
it and a local HTTP server on port 80. Run by scripts/test-wine.sh inside a
private network namespace; SKYBRIDGE_WIN32_BUILD names the build folder
(bin/skybridge.exe and wine-fixtures/)."""

import datetime
import http.server
import os
import pathlib
import re
import shutil
import sys
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from wine_device import (CELLCORE_RECORD, COREDLL_RECORD, PROGRAM, WineDevice,  # noqa: E402
                         boot_prefix)
# The program's texts, typed once for every test: the end-to-end tests' module.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))
import expected_texts as texts  # noqa: E402

BUILD = pathlib.Path(os.environ.get("SKYBRIDGE_WIN32_BUILD",
                                    pathlib.Path(__file__).resolve().parents[2] / "build-win32"))
EXE = BUILD / "bin" / "skybridge.exe"
FIXTURES = BUILD / "wine-fixtures"
WORK = BUILD / "wine-work"
BASE_PREFIX = WORK / "base-prefix"
ZONE_OFFSET = datetime.timedelta(hours=3)  # wine_device.TIME_ZONE

OWN_KEY = "Software\\orvex\\skybridge"
SPB_KEY = "Software\\Spb Software House\\Spb Weather"
S2U2_KEY = "Software\\Z_U\\S2U2"
CACHE_FOLDER = "C:\\Spb\\Cache\\CurrentWeather"
CITY_FILE = "city7.xml"
CITY_URL_PATH = "/weather/city7.xml?id=7"
WALLPAPERS = "C:\\wwp"

DEFAULT_SETTINGS = {
    "UseCelsius": ("dword", 1), "S2PFix": ("dword", 0), "AutoUpdate": ("dword", 0),
    "ExclusiveConnect": ("dword", 0), "ShowDewPoint": ("dword", 1), "ShowWind": ("dword", 1),
    "ShowPressure": ("dword", 0), "ShowIcon": ("dword", 1), "AutoConnect": ("dword", 0),
    "Log": ("dword", 0), "UpdateDelay": ("dword", 30), "ShowWindChill": ("dword", 1),
    "ShowLastUpdateTime": ("dword", 0), "ShowObservationTime": ("dword", 0), "ShowHumidity": ("dword", 1),
    "wwpPath": ("sz", ""),
}

EXAMPLE_TAGS = {"temp_c": "-5", "sky_icon": "9", "wind_mps": "3", "windchill_c": "-9",
                "relative_humidity": "80", "dewpoint_c": "-7", "pressure_mm": "745",
                "observation_time": "20100305 1430"}
EXAMPLE_LINE = "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]"

ENTER_PASS = texts.PASS_ENTERED
LEAVE_PASS = texts.PASS_LEFT
SLEEPING = texts.SLEEPING  # logged with "\r\n", so an empty line follows
PUBLISHED = texts.PUBLISHED


def city_file_bytes(tags, ansi=False):
    """A current-conditions file as the weather application writes it: UTF-16LE
    with a mark, or single-byte text in the ANSI code page."""
    lines = ["<?xml version=\"1.0\"?>", "<current>"]
    lines += ["  <%s>%s</%s>" % (tag, value, tag) for tag, value in tags.items()]
    lines.append("</current>")
    text = "\r\n".join(lines)
    return text.encode("ascii") if ansi else b"\xff\xfe" + text.encode("utf-16-le")


def fields(moment):
    """Year, month, day, hour and minute, as the log's time lines take them."""
    return (moment.year, moment.month, moment.day, moment.hour, moment.minute)


def windows_weekday(moment):
    return (moment.weekday() + 1) % 7  # Sunday is 0


class WeatherServer(http.server.ThreadingHTTPServer):
    """The weather application's download server on 127.0.0.1:80: a table of
    path -> (status, body), and every request it was sent."""

    def __init__(self):
        super().__init__(("127.0.0.1", 80), WeatherRequestHandler)
        self.routes = {}
        self.requests = []


class WeatherRequestHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.server.requests.append((self.command, self.path, list(self.headers.items())))
        status, body = self.server.routes.get(self.path, (404, b"<html>no such page</html>"))
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = None


def with_stand_ins(*names):
    """The stand-in libraries that a scenario places beside the program."""
    def mark(test):
        test.stand_ins = names
        return test
    return mark


def setUpModule():
    global server
    for required in (EXE, FIXTURES / "coredll.dll", FIXTURES / "cellcore.dll", FIXTURES / "msgbox_probe.exe"):
        if not required.exists():
            raise unittest.SkipTest("missing %s: run scripts/test-wine.sh" % required)
    try:
        server = WeatherServer()
    except OSError as error:
        raise RuntimeError("cannot serve on 127.0.0.1:80 (%s); run inside `unshare -n` as "
                           "scripts/test-wine.sh does" % error)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    if WORK.exists():
        shutil.rmtree(WORK)
    WORK.mkdir(parents=True)
    started = time.monotonic()
    boot_prefix(BASE_PREFIX)
    print("wine prefix booted in %.1f s" % (time.monotonic() - started), file=sys.stderr)


def tearDownModule():
    if server:
        server.shutdown()
        server.server_close()
    # Scenario prefixes that failed stay in WORK; the booted one is not needed again.
    shutil.rmtree(BASE_PREFIX, ignore_errors=True)


class DeviceScenario(unittest.TestCase):
    """Each test runs on its own copy of the booted prefix, with the program
    and both stand-in libraries in C:\\skybridge."""

    def __str__(self):
        # The scenario's name alone: the runner's lines stay short.
        return self._testMethodName

    def setUp(self):
        server.routes.clear()
        server.requests.clear()
        test = getattr(self, self._testMethodName)
        stand_ins = getattr(test, "stand_ins", ("coredll.dll", "cellcore.dll"))
        self.device = WineDevice(BASE_PREFIX, WORK / self._testMethodName, EXE,
                                 [FIXTURES / name for name in stand_ins])
        self.addCleanup(self._finish)

    def _finish(self):
        self.device.stop()
        # A failed scenario keeps its prefix in wine-work for a look afterwards.
        if getattr(self._outcome, "success", False):
            self.device.remove()

    def install_weather(self, tags, own_values=None, city_index_entry=None):
        """The weather application's keys, index and city file, the lock screen's
        key, the wallpaper folder and the given own settings."""
        index = city_index_entry or ("%s|Moscow|7|X|http://127.0.0.1%s" % (CITY_FILE, CITY_URL_PATH))
        folder = self.device.path(CACHE_FOLDER)
        folder.mkdir(parents=True)
        (folder / "index.dat").write_bytes(b"\xff\xfe" + (index + "\r\n").encode("utf-16-le"))
        (folder / CITY_FILE).write_bytes(city_file_bytes(tags))
        wallpapers = self.device.path(WALLPAPERS)
        wallpapers.mkdir()
        for image in ("5.jpg", "5.png", "32.png"):
            (wallpapers / image).write_bytes(b"image")
        keys = {
            SPB_KEY + "\\Settings": {"Cache Dir": "C:\\Spb\\Cache\\", "Current City Index": 1},
            SPB_KEY + "\\Cities": {"Order": bytes([3, 0, 0, 0, 7, 0, 0, 0])},
            S2U2_KEY: {"UserWeather": "old line", "Wallpaper": "old wallpaper"},
            OWN_KEY: dict({"Log": 1, "wwpPath": WALLPAPERS}, **(own_values or {})),
        }
        self.device.reg_import(keys)

    def lock_screen(self):
        values = self.device.reg_export(S2U2_KEY)
        return values.get("UserWeather", (None, None))[1], values.get("Wallpaper", (None, None))[1]

    def assert_in_order(self, messages, expected):
        position = 0
        for message in expected:
            self.assertIn(message, messages[position:], "in order after %r" % messages[:position])
            position = messages.index(message, position) + 1

    def stop_with_message_box(self):
        """A second start, whose message box the probe finds, records and dismisses."""
        second = self.device.start()
        shutil.copy2(FIXTURES / "msgbox_probe.exe", self.device.app_folder / "msgbox_probe.exe")
        probe = self.device.wine("C:\\skybridge\\msgbox_probe.exe", "DADODODERERO", "30", "C:\\probe.txt",
                                 check=False, timeout=60)
        self.assertEqual(probe.returncode, 0, "no message box captioned DADODODERERO appeared")
        self.assertEqual(second.wait(timeout=30), 0)

    # ---- start-up and settings -----------------------------------------------------

    def test_first_start_writes_the_16_settings_with_their_defaults(self):
        self.assertIsNone(self.device.reg_export(OWN_KEY))
        # No weather application: the default cache folder is missing, so the
        # resident instance ends after its first pass, as it cannot watch it.
        self.assertEqual(self.device.run(timeout=60), 0)
        self.assertEqual(self.device.reg_export(OWN_KEY), DEFAULT_SETTINGS)
        self.assertIsNone(self.device.log_bytes(), "Log is off by default: no log file")
        self.assertEqual(self.device.recorded(COREDLL_RECORD)[0], "REMOVE " + PROGRAM)

    def test_startup_pass_publishes_the_example_line_and_the_wallpaper(self):
        self.install_weather(EXAMPLE_TAGS)
        self.device.start()
        messages = self.device.wait_for_log(SLEEPING)
        self.assertEqual(self.lock_screen(), (EXAMPLE_LINE, WALLPAPERS + "\\5.jpg"))
        self.assertTrue(self.device.log_bytes().startswith(b"\xff\xfe"), "UTF-16LE log with its mark")
        self.assert_in_order(messages, [texts.PROGRAM_START, texts.CANCELLED, ENTER_PASS,
                                        texts.READING_CACHE, PUBLISHED, texts.WALLPAPER_SET, LEAVE_PASS,
                                        SLEEPING, ""])
        self.assertEqual(self.device.recorded(COREDLL_RECORD), ["REMOVE " + PROGRAM],
                         "AutoUpdate off: the removal is the only request")
        # The log lies in the current folder under its bare name, stamped in local time.
        now_local = datetime.datetime.now(datetime.timezone.utc) + ZONE_OFFSET
        stamp = self.device.log_bytes()[2:42].decode("utf-16-le")
        self.assertEqual(stamp[:11], now_local.strftime("%d.%m.%Y "))

    def test_change_of_the_city_file_wakes_the_resident_instance(self):
        self.install_weather(EXAMPLE_TAGS)
        self.device.start()
        self.device.wait_for_log(SLEEPING)
        new_tags = {"temp_c": "12", "sky_icon": "2", "wind_mps": "4", "windchill_c": "10",
                    "relative_humidity": "55", "dewpoint_c": "3", "observation_time": "20100305 1530"}
        (self.device.path(CACHE_FOLDER) / CITY_FILE).write_bytes(city_file_bytes(new_tags, ansi=True))
        woke = time.monotonic()
        messages = self.device.wait_for_log(SLEEPING, count=2, timeout=40)
        self.assertGreaterEqual(time.monotonic() - woke, 8, "the pass follows the 8-second pause")
        self.assertEqual(self.lock_screen(), ("C|32|12°C [ 4 m/s , 10°C ] 55% [ 3°C ]", WALLPAPERS + "\\32.png"))
        wake = messages.index(texts.WOKE)
        self.assert_in_order(messages[wake:], [ENTER_PASS, texts.READING_CACHE, PUBLISHED, LEAVE_PASS, SLEEPING])
        self.assertEqual(messages.count(ENTER_PASS), 2)

    def test_second_start_quits_the_first_with_its_message_box(self):
        self.install_weather(EXAMPLE_TAGS)
        first = self.device.start()
        self.device.wait_for_log(SLEEPING)
        self.stop_with_message_box()
        self.assertEqual(self.device.path("C:\\probe.txt").read_text(encoding="utf-8"),
                         "caption=DADODODERERO\ntext=DADODODERERO closed\nbuttons=1\nicon=0\n")
        self.assertEqual(first.wait(timeout=30), 0)
        messages = self.device.log_messages()
        self.assert_in_order(messages, [SLEEPING, texts.PROGRAM_START, texts.CANCELLED,
                                        texts.UNLOAD_REQUESTED, ""])
        # Stopped while it slept, when nothing can be pending: it removes nothing again.
        self.assertEqual(messages[-3:], [texts.WOKE, texts.PROGRAM_EXIT, ""])
        self.assertEqual(messages.count(ENTER_PASS), 1, "a quit request runs no pass")
        self.assertEqual(self.device.recorded(COREDLL_RECORD), ["REMOVE " + PROGRAM] * 2, "each start removes it")
        # With both gone the event is gone too: the next start is resident again.
        self.device.start()
        self.assertEqual(self.device.wait_for_log(SLEEPING, count=2).count(ENTER_PASS), 2)

    def test_a_stop_during_the_pause_removes_what_the_pass_after_it_requested(self):
        self.install_weather(EXAMPLE_TAGS, {"AutoUpdate": 1})
        first = self.device.start()
        self.device.wait_for_log(SLEEPING)
        tags = dict(EXAMPLE_TAGS, temp_c="12")
        (self.device.path(CACHE_FOLDER) / CITY_FILE).write_bytes(city_file_bytes(tags, ansi=True))
        self.device.wait_for_log(texts.WOKE)
        self.stop_with_message_box()
        self.assertEqual(first.wait(timeout=60), 0)
        messages = self.device.log_messages()
        self.assertEqual(messages[-4:], [texts.WOKE, texts.CANCELLED, texts.PROGRAM_EXIT, ""])
        self.assertEqual(messages.count(ENTER_PASS), 2, "the pass after the pause ran")
        requests = self.device.recorded(COREDLL_RECORD)
        self.assertTrue(any(request.startswith("RUN ") for request in requests), requests)
        self.assertEqual(requests[-1], "REMOVE " + PROGRAM, "the pass's request outlived the stop")
        self.assertFalse(any(request.startswith("POWER ") for request in requests), "a resident start keeps no one awake")

    # ---- the scheduled refresh -----------------------------------------------------

    def test_scheduled_start_downloads_the_city_file_over_the_cache_file(self):
        self.install_weather(EXAMPLE_TAGS, {"AutoConnect": 1, "ExclusiveConnect": 1})
        fresh = city_file_bytes({"temp_c": "1", "sky_icon": "3", "observation_time": "20100305 1630"})
        server.routes[CITY_URL_PATH] = (200, fresh)
        started = datetime.datetime.now(datetime.timezone.utc) + ZONE_OFFSET
        self.assertEqual(self.device.run("AppRunAtTime", extra_env={"CELLCORE_STANDIN_STATUS": "16"}), 0)

        folder = self.device.path(CACHE_FOLDER)
        self.assertEqual((folder / CITY_FILE).read_bytes(), fresh)
        self.assertFalse((folder / (CITY_FILE + ".tmp")).exists())
        self.assertEqual(server.requests[0][:2], ("GET", CITY_URL_PATH))
        self.assertEqual(len(server.requests), 1)
        self.assertIn(("User-Agent", "VOLTANE"), server.requests[0][2])
        self.assertEqual(self.lock_screen(), ("old line", "old wallpaper"), "a replaced file is not published")
        self.assert_in_order(self.device.log_messages(), [
            texts.UPDATE_STARTED, ENTER_PASS, texts.CONNECTION_UP,
            texts.WIN_INET_OPENED, "127.0.0.1", texts.SERVER_CONNECTED,
            CITY_URL_PATH, texts.REQUEST_READY, texts.SENT,
            texts.DOWNLOADED, texts.DOWNLOADED_BYTES_FORMAT % len(fresh), LEAVE_PASS,
            texts.UPDATE_FINISHED, ""])

        self.assertEqual(self.device.recorded(CELLCORE_RECORD), [
            "ESTABLISH size=64 mask=1 flags=0 priority=512 exclusive=1 disabled=0 "
            "destination={436EF144-B4FB-4863-A041-8F905A62C572} tail=0,0,0,0,0,0 handle_in=0 "
            "timeout=40000 status=16",
            "RELEASE handle=1456 cache=0"])
        # Unattended mode (PPN_UNATTENDEDMODE, 3) from the start to the end;
        # between them the fallback start in 900 seconds, which nothing replaced.
        requests = self.device.recorded(COREDLL_RECORD)
        self.assertEqual(len(requests), 3, requests)
        self.assertEqual((requests[0], requests[2]), ("POWER 3 1", "POWER 3 0"))
        requests = requests[1:2]
        match = re.match(r"^RUN (.*) (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.\d{3} dow=\d$", requests[0])
        self.assertTrue(match, requests[0])
        self.assertEqual(match.group(1), PROGRAM)
        requested = datetime.datetime.strptime(match.group(2), "%Y-%m-%d %H:%M:%S")
        expected = started.replace(tzinfo=None) + datetime.timedelta(seconds=900)
        self.assertLess(abs((requested - expected).total_seconds()), 30, requests[0])

    @with_stand_ins("coredll.dll")
    def test_scheduled_start_keeps_the_cache_file_on_a_404(self):
        # Without cellcore.dll, as on desktop Windows: the connection request
        # counts as not connected and the download goes ahead.
        self.install_weather(EXAMPLE_TAGS, {"AutoConnect": 1})
        old = (self.device.path(CACHE_FOLDER) / CITY_FILE).read_bytes()
        self.assertEqual(self.device.run("AppRunAtTime"), 0)

        folder = self.device.path(CACHE_FOLDER)
        self.assertEqual((folder / CITY_FILE).read_bytes(), old)
        self.assertFalse((folder / (CITY_FILE + ".tmp")).exists())
        self.assertEqual([request[:2] for request in server.requests], [("GET", CITY_URL_PATH)])
        messages = self.device.log_messages()
        self.assert_in_order(messages, [texts.CONNECTION_FAILED, texts.CONNECTION_STATUS_FORMAT % 36,
                                        texts.SENT, texts.STATUS_REJECTED_FORMAT % 404])
        self.assertNotIn(texts.DOWNLOADED, messages)
        # The pass goes on with the cache file as it was.
        self.assertEqual(self.lock_screen(), (EXAMPLE_LINE, WALLPAPERS + "\\5.jpg"))

    def test_scheduled_start_without_a_server_logs_the_system_error_code(self):
        # Nothing listens on 127.0.0.2: WinInet fails at the send with 12029,
        # for which the system's message table has no text.
        self.install_weather(EXAMPLE_TAGS, city_index_entry="%s|Moscow|7|X|http://127.0.0.2/weather/%s"
                             % (CITY_FILE, CITY_FILE))
        old = (self.device.path(CACHE_FOLDER) / CITY_FILE).read_bytes()
        self.assertEqual(self.device.run("AppRunAtTime"), 0)
        self.assertEqual((self.device.path(CACHE_FOLDER) / CITY_FILE).read_bytes(), old)
        self.assertFalse((self.device.path(CACHE_FOLDER) / (CITY_FILE + ".tmp")).exists())
        messages = self.device.log_messages()
        send_failed = texts.SEND_FAILED + " [" + texts.ERROR_NUMBER_FORMAT % 12029 + "]"
        self.assert_in_order(messages, [texts.REQUEST_READY, send_failed, texts.READING_CACHE, PUBLISHED])
        self.assertEqual(self.lock_screen(), (EXAMPLE_LINE, WALLPAPERS + "\\5.jpg"))

    # ---- the next update time --------------------------------------------------------

    def test_next_update_time_reaches_CeRunAppAtTime_in_a_zone_three_hours_ahead(self):
        # An observation ten minutes ago (UTC) puts the next update 80 minutes
        # ahead in local time: clear of the 300-second boot guard.
        observed = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=10)).replace(
            second=0, microsecond=0, tzinfo=None)
        tags = dict(EXAMPLE_TAGS, observation_time=observed.strftime("%Y%m%d %H%M"))
        self.install_weather(tags, {"AutoUpdate": 1, "UpdateDelay": 30, "ShowObservationTime": 1})
        self.device.start()
        messages = self.device.wait_for_log(SLEEPING)

        local_observed = observed + ZONE_OFFSET
        next_update = local_observed + datetime.timedelta(minutes=90)
        self.assertEqual(self.device.recorded(COREDLL_RECORD), [
            "REMOVE " + PROGRAM,
            "RUN %s %s dow=%d" % (PROGRAM, next_update.strftime("%Y-%m-%d %H:%M:00.000"),
                                  windows_weekday(next_update))])
        self.assert_in_order(messages, [
            texts.LOCAL_OBSERVATION_FORMAT % fields(local_observed),
            texts.UPDATE_DELAY_FORMAT % (1, 30),
            texts.NEXT_UPDATE_TIME_FORMAT % fields(next_update),
            texts.NEXT_UPDATE_AT_FORMAT % (next_update.hour, next_update.minute)])
        self.assertEqual(self.lock_screen()[0], EXAMPLE_LINE + local_observed.strftime(" %H:%M"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
