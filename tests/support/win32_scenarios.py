"""The end-to-end scenarios of the Win32 backend, written once and run by a
driver per build: tests/wine/run_wine_tests.py runs the Win32 build under
Wine, tests/ce/run_ce_tests.py the CE build under the CE loader.

A driver's test case mixes in Win32BackendScenarios and sets, in setUp,
self.device and self.server (a WeatherServer whose path /weather/city7.xml?id=7
the program reaches as http://127.0.0.1/...). The device gives:

    drive                   "C:" under Wine, "" on the CE device: how an absolute path starts
    program                 the program's path as the program itself sees it
    path(device_path)       the host path of a device path
    reg_import(keys)        {key under HKCU: {name: str (REG_SZ) | int (REG_DWORD) | bytes}}
    reg_export(key)         {name: (kind, value)}, kind "sz", "dword" or "hex"; None when missing
    start(*arguments)       a process of the program (its wait() returns the exit code)
    run(*arguments, timeout=60)   the exit code of a run to its end
    set_connection_status(status) what a later start's Connection Manager reports
    log_bytes()             the event log, None when there is none
    recorded(record)        the lines of RUN_AT_RECORD or CONNECTION_RECORD
    stop_with_message_box() a second start, to its end; its message box as
                            "caption=C\\ntext=T\\nbuttons=IDS\\nicon=0|1\\n"

A scenario that runs without the Connection Manager says so with
@without_connection_manager; the driver leaves cellcore.dll off that device.
"""

import datetime
import http.server
import pathlib
import re
import sys
import time

# The program's texts, typed once for every test: the end-to-end tests' module.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))
import expected_texts as texts  # noqa: E402

ZONE_OFFSET = datetime.timedelta(hours=3)  # the devices' zone: three hours ahead of UTC, no daylight saving
RUN_AT_RECORD = "coredll_requests.txt"     # "RUN PATH TIME dow=N", "REMOVE PATH", "POWER MESSAGE DATA"
CONNECTION_RECORD = "cellcore_requests.txt"
ALL_LIBRARIES = ("coredll.dll", "cellcore.dll")

OWN_KEY = "Software\\orvex\\skybridge"
SPB_KEY = "Software\\Spb Software House\\Spb Weather"
S2U2_KEY = "Software\\Z_U\\S2U2"
CITY_FILE = "city7.xml"
CITY_URL_PATH = "/weather/city7.xml?id=7"

DEFAULT_SETTINGS = {
    "UseCelsius": ("dword", 1), "S2PFix": ("dword", 0), "AutoUpdate": ("dword", 0),
    "ExclusiveConnect": ("dword", 0), "ShowDewPoint": ("dword", 1), "ShowWind": ("dword", 1),
    "ShowPressure": ("dword", 0), "ShowIcon": ("dword", 1), "AutoConnect": ("dword", 0),
    "Log": ("dword", 0), "UpdateDelay": ("dword", 30), "ShowWindChill": ("dword", 1),
    "ShowLastUpdateTime": ("dword", 0), "ShowObservationTime": ("dword", 0), "ShowHumidity": ("dword", 1),
    "wwpPath": ("sz", ""),
}

# The settings screen's controls (settings_screen/settings_screen_ids.h): a
# setting's is 1000 plus its row in the core's table, in the order above.
SCREEN_IDS = {name: number for number, name in enumerate(DEFAULT_SETTINGS, start=1000)}
IDOK, IDCANCEL, SCREEN_PREVIEW, SCREEN_PROBLEM = 1, 2, 1100, 1101

EXAMPLE_TAGS = {"temp_c": "-5", "sky_icon": "9", "wind_mps": "3", "windchill_c": "-9",
                "relative_humidity": "80", "dewpoint_c": "-7", "pressure_mm": "745",
                "observation_time": "20100305 1430"}
EXAMPLE_LINE = "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]"
FRESH_TAGS = {"temp_c": "1", "sky_icon": "3", "observation_time": "20100305 1630"}
FRESH_LINE = "C|30|1°C"  # sky icon 3 is icon code 30

ENTER_PASS = texts.PASS_ENTERED
LEAVE_PASS = texts.PASS_LEFT
SLEEPING = texts.SLEEPING  # logged with "\r\n", so an empty line follows
PUBLISHED = texts.PUBLISHED
UNATTENDED_ON = "POWER 3 1"   # PowerPolicyNotify(PPN_UNATTENDEDMODE, TRUE)
UNATTENDED_OFF = "POWER 3 0"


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


def log_messages(raw):
    """The messages of a UTF-16 event log, timestamps stripped. A message whose
    own text ends with CR LF shows without it, followed by an empty one."""
    if not raw:
        return []
    raw = raw[:len(raw) // 2 * 2]  # a line may be half written while a test looks
    text = raw[2:].decode("utf-16-le") if raw.startswith(b"\xff\xfe") else raw.decode("utf-16-le")
    messages = []
    for line in text.split("\r\n")[:-1]:
        match = re.match(r"^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d (.*)$", line, re.S)
        messages.append(match.group(1) if match else line)
    return messages


def _text_pattern(text):
    """A regular expression for one of the program's texts; a format's
    conversions (%d, %02d, %u, %s) match what they print."""
    parts = re.split(r"(%0?\d*[dus])", text)
    return "".join({"s": ".*", "u": "\\d+"}.get(part[-1], "-?\\d+") if index % 2 else re.escape(part)
                   for index, part in enumerate(parts))


# Every text the tests know the program to log, with or without an error's " [TEXT]" after it.
KNOWN_LINE = re.compile("^(?:%s)(?: \\[.*\\])?$" % "|".join(
    _text_pattern(value) for name, value in sorted(vars(texts).items()) if name.isupper() and
    isinstance(value, str)))
# The lines logged as they stand: the server's name and the request's path.
AS_THEY_STAND_AFTER = (texts.WIN_INET_OPENED, texts.SERVER_CONNECTED)


def unknown_log_lines(messages):
    """The messages that are none of the program's texts the tests know."""
    return [message for index, message in enumerate(messages)
            if message and not KNOWN_LINE.match(message) and
            not (index > 0 and messages[index - 1] in AS_THEY_STAND_AFTER)]


def probe_text(caption, text, buttons, icon):
    """A message box as the Wine tests' probe writes it down."""
    return "caption=%s\ntext=%s\nbuttons=%s\nicon=%d\n" % (caption, text, buttons, icon)


def install_weather(device, tags, own_values=None, city_index_entry=None):
    """The weather application's keys, index and city file, the lock screen's
    key, the wallpaper folder and the given own settings."""
    drive = device.drive
    index = city_index_entry or ("%s|Moscow|7|X|http://127.0.0.1%s" % (CITY_FILE, CITY_URL_PATH))
    folder = device.path(cache_folder(device))
    folder.mkdir(parents=True)
    (folder / "index.dat").write_bytes(b"\xff\xfe" + (index + "\r\n").encode("utf-16-le"))
    (folder / CITY_FILE).write_bytes(city_file_bytes(tags))
    wallpapers = device.path(wallpaper_folder(device))
    wallpapers.mkdir()
    for image in ("5.jpg", "5.png", "32.png"):
        (wallpapers / image).write_bytes(b"image")
    keys = {
        SPB_KEY + "\\Settings": {"Cache Dir": drive + "\\Spb\\Cache\\", "Current City Index": 1},
        SPB_KEY + "\\Cities": {"Order": bytes([3, 0, 0, 0, 7, 0, 0, 0])},
        S2U2_KEY: {"UserWeather": "old line", "Wallpaper": "old wallpaper"},
        OWN_KEY: dict({"Log": 1, "wwpPath": wallpaper_folder(device)}, **(own_values or {})),
    }
    device.reg_import(keys)


def cache_folder(device):
    return device.drive + "\\Spb\\Cache\\CurrentWeather"


def wallpaper_folder(device):
    return device.drive + "\\wwp"


def without_connection_manager(test):
    """A scenario on a device without cellcore.dll, as desktop Windows is."""
    test.libraries = ("coredll.dll",)
    return test


class WeatherServer(http.server.ThreadingHTTPServer):
    """The weather application's download server on 127.0.0.1 (port 80 under
    Wine; any port on the CE device, which routes port 80 to it): a table of
    path -> (status, body), and every request it was sent."""

    def __init__(self, port):
        super().__init__(("127.0.0.1", port), WeatherRequestHandler)
        self.routes = {}
        self.requests = []

    def handle_error(self, request, client_address):
        # A client that closes without reading the whole answer (a 404's body)
        # resets the connection; that is no error of the scenario.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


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


class Win32BackendScenarios:
    """The scenarios; mixed into a driver's unittest.TestCase."""

    def __str__(self):
        # The scenario's name alone: the runner's lines stay short.
        return self._testMethodName

    def libraries(self):
        """The stand-in libraries this scenario's device has."""
        return getattr(getattr(self, self._testMethodName), "libraries", ALL_LIBRARIES)

    # ---- what the scenarios share --------------------------------------------------

    def install_weather(self, tags, own_values=None, city_index_entry=None):
        install_weather(self.device, tags, own_values, city_index_entry)

    @property
    def cache_folder(self):
        return cache_folder(self.device)

    @property
    def wallpapers(self):
        return wallpaper_folder(self.device)

    def lock_screen(self):
        values = self.device.reg_export(S2U2_KEY)
        return values.get("UserWeather", (None, None))[1], values.get("Wallpaper", (None, None))[1]

    def log_messages(self):
        return log_messages(self.device.log_bytes())

    def wait_for_log(self, message, count=1, timeout=30):
        """Waits until message has been logged count times; returns the log."""
        deadline = time.monotonic() + timeout
        while True:
            messages = self.log_messages()
            if messages.count(message) >= count:
                return messages
            if time.monotonic() > deadline:
                raise AssertionError("%r not logged %d times; log: %r" % (message, count, messages))
            time.sleep(0.05)

    def assert_in_order(self, messages, expected):
        position = 0
        for message in expected:
            self.assertIn(message, messages[position:], "in order after %r" % messages[:position])
            position = messages.index(message, position) + 1

    def assert_log_lines_known(self):
        """Every line of the event log is one of the texts the host build's
        tests expect (tests/support/expected_texts.h), filled in."""
        self.assertEqual(unknown_log_lines(self.log_messages()), [], "lines the host build's tests do not know")

    def assert_fallback_start_between_unattended_mode(self, started):
        """A scheduled start's requests: unattended mode on (PPN_UNATTENDEDMODE, 3)
        from its start to its end, and between them the fallback start in 900
        seconds, which nothing replaced."""
        requests = self.device.recorded(RUN_AT_RECORD)
        self.assertEqual(len(requests), 3, requests)
        self.assertEqual((requests[0], requests[2]), (UNATTENDED_ON, UNATTENDED_OFF))
        match = re.match(r"^RUN (.*) (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.\d{3} dow=\d$", requests[1])
        self.assertTrue(match, requests[1])
        self.assertEqual(match.group(1), self.device.program)
        requested = datetime.datetime.strptime(match.group(2), "%Y-%m-%d %H:%M:%S")
        expected = started.replace(tzinfo=None) + datetime.timedelta(seconds=900)
        self.assertLess(abs((requested - expected).total_seconds()), 30, requests[1])

    def assert_unattended_mode_from_start_to_end(self):
        """A scheduled start keeps the device awake once, from its first
        request to its last."""
        power = [request for request in self.device.recorded(RUN_AT_RECORD) if request.startswith("POWER ")]
        self.assertEqual(power, [UNATTENDED_ON, UNATTENDED_OFF])
        requests = self.device.recorded(RUN_AT_RECORD)
        self.assertEqual((requests[0], requests[-1]), (UNATTENDED_ON, UNATTENDED_OFF), requests)

    def assert_no_unattended_mode(self):
        requests = self.device.recorded(RUN_AT_RECORD)
        self.assertFalse(any(request.startswith("POWER ") for request in requests),
                         "a resident start keeps no one awake: %r" % requests)

    # ---- start-up and settings -----------------------------------------------------

    def test_first_start_writes_the_16_settings_with_their_defaults(self):
        self.assertIsNone(self.device.reg_export(OWN_KEY))
        # No weather application: the default cache folder is missing, so the
        # resident instance ends after its first pass, as it cannot watch it.
        self.assertEqual(self.device.run(timeout=60), 0)
        self.assertEqual(self.device.reg_export(OWN_KEY), DEFAULT_SETTINGS)
        self.assertIsNone(self.device.log_bytes(), "Log is off by default: no log file")
        self.assertEqual(self.device.recorded(RUN_AT_RECORD)[0], "REMOVE " + self.device.program)
        self.assert_no_unattended_mode()

    def test_startup_pass_publishes_the_example_line_and_the_wallpaper(self):
        self.install_weather(EXAMPLE_TAGS)
        self.device.start()
        messages = self.wait_for_log(SLEEPING)
        self.assertEqual(self.lock_screen(), (EXAMPLE_LINE, self.wallpapers + "\\5.jpg"))
        self.assertTrue(self.device.log_bytes().startswith(b"\xff\xfe"), "UTF-16LE log with its mark")
        self.assert_in_order(messages, [texts.PROGRAM_START, texts.CANCELLED, ENTER_PASS,
                                        texts.READING_CACHE, PUBLISHED, texts.WALLPAPER_SET, LEAVE_PASS,
                                        SLEEPING, ""])
        self.assertEqual(self.device.recorded(RUN_AT_RECORD), ["REMOVE " + self.device.program],
                         "AutoUpdate off: the removal is the only request")
        # The log is stamped in local time.
        now_local = datetime.datetime.now(datetime.timezone.utc) + ZONE_OFFSET
        stamp = self.device.log_bytes()[2:42].decode("utf-16-le")
        self.assertEqual(stamp[:11], now_local.strftime("%d.%m.%Y "))

    def test_change_of_the_city_file_wakes_the_resident_instance(self):
        self.install_weather(EXAMPLE_TAGS)
        self.device.start()
        self.wait_for_log(SLEEPING)
        new_tags = {"temp_c": "12", "sky_icon": "2", "wind_mps": "4", "windchill_c": "10",
                    "relative_humidity": "55", "dewpoint_c": "3", "observation_time": "20100305 1530"}
        (self.device.path(self.cache_folder) / CITY_FILE).write_bytes(city_file_bytes(new_tags, ansi=True))
        woke = time.monotonic()
        messages = self.wait_for_log(SLEEPING, count=2, timeout=40)
        self.assertGreaterEqual(time.monotonic() - woke, 8, "the pass follows the 8-second pause")
        self.assertEqual(self.lock_screen(), ("C|32|12°C [ 4 m/s , 10°C ] 55% [ 3°C ]",
                                              self.wallpapers + "\\32.png"))
        wake = messages.index(texts.WOKE)
        self.assert_in_order(messages[wake:], [ENTER_PASS, texts.READING_CACHE, PUBLISHED, LEAVE_PASS, SLEEPING])
        self.assertEqual(messages.count(ENTER_PASS), 2)

    def test_second_start_quits_the_first_with_its_message_box(self):
        self.install_weather(EXAMPLE_TAGS)
        first = self.device.start()
        self.wait_for_log(SLEEPING)
        self.assertEqual(self.device.stop_with_message_box(),
                         probe_text("DADODODERERO", texts.CLOSED_MESSAGE, "1", 0))
        self.assertEqual(first.wait(timeout=30), 0)
        messages = self.log_messages()
        self.assert_in_order(messages, [SLEEPING, texts.PROGRAM_START, texts.CANCELLED,
                                        texts.UNLOAD_REQUESTED, ""])
        # Stopped while it slept, when nothing can be pending: it removes nothing again.
        self.assertEqual(messages[-3:], [texts.WOKE, texts.PROGRAM_EXIT, ""])
        self.assertEqual(messages.count(ENTER_PASS), 1, "a quit request runs no pass")
        self.assertEqual(self.device.recorded(RUN_AT_RECORD), ["REMOVE " + self.device.program] * 2,
                         "each start removes it")
        # With both gone the event is gone too: the next start is resident again.
        self.device.start()
        self.assertEqual(self.wait_for_log(SLEEPING, count=2).count(ENTER_PASS), 2)

    def test_a_stop_during_the_pause_removes_what_the_pass_after_it_requested(self):
        self.install_weather(EXAMPLE_TAGS, {"AutoUpdate": 1})
        first = self.device.start()
        self.wait_for_log(SLEEPING)
        tags = dict(EXAMPLE_TAGS, temp_c="12")
        (self.device.path(self.cache_folder) / CITY_FILE).write_bytes(city_file_bytes(tags, ansi=True))
        self.wait_for_log(texts.WOKE)
        self.device.stop_with_message_box()
        self.assertEqual(first.wait(timeout=60), 0)
        messages = self.log_messages()
        self.assertEqual(messages[-4:], [texts.WOKE, texts.CANCELLED, texts.PROGRAM_EXIT, ""])
        self.assertEqual(messages.count(ENTER_PASS), 2, "the pass after the pause ran")
        requests = self.device.recorded(RUN_AT_RECORD)
        self.assertTrue(any(request.startswith("RUN ") for request in requests), requests)
        self.assertEqual(requests[-1], "REMOVE " + self.device.program, "the pass's request outlived the stop")
        self.assert_no_unattended_mode()

    # ---- the scheduled refresh -----------------------------------------------------

    def test_scheduled_start_downloads_the_city_file_over_the_cache_file(self):
        self.install_weather(EXAMPLE_TAGS, {"AutoConnect": 1, "ExclusiveConnect": 1})
        fresh = city_file_bytes(FRESH_TAGS)
        self.server.routes[CITY_URL_PATH] = (200, fresh)
        started = datetime.datetime.now(datetime.timezone.utc) + ZONE_OFFSET
        self.device.set_connection_status(16)
        self.assertEqual(self.device.run("AppRunAtTime"), 0)

        folder = self.device.path(self.cache_folder)
        self.assertEqual((folder / CITY_FILE).read_bytes(), fresh)
        self.assertEqual(sorted(path.name for path in folder.iterdir()), ["city7.xml", "index.dat"],
                         "no download or copy left beside the cache file")
        self.assertEqual(self.server.requests[0][:2], ("GET", CITY_URL_PATH))
        self.assertEqual(len(self.server.requests), 1)
        self.assertIn(("User-Agent", "VOLTANE"), self.server.requests[0][2])
        self.assertEqual(self.lock_screen(), ("old line", "old wallpaper"), "a replaced file is not published")
        self.assert_in_order(self.log_messages(), [
            texts.UPDATE_STARTED, ENTER_PASS, texts.CONNECTION_UP,
            texts.WIN_INET_OPENED, "127.0.0.1", texts.SERVER_CONNECTED,
            CITY_URL_PATH, texts.REQUEST_READY, texts.SENT,
            texts.DOWNLOADED, texts.DOWNLOADED_BYTES_FORMAT % len(fresh), LEAVE_PASS,
            texts.UPDATE_FINISHED, ""])

        self.assertEqual(self.device.recorded(CONNECTION_RECORD), [
            "ESTABLISH size=64 mask=1 flags=0 priority=512 exclusive=1 disabled=0 "
            "destination={436EF144-B4FB-4863-A041-8F905A62C572} tail=0,0,0,0,0,0 handle_in=0 "
            "timeout=40000 status=16",
            "RELEASE handle=1456 cache=0"])
        self.assert_fallback_start_between_unattended_mode(started)

    @without_connection_manager
    def test_scheduled_start_keeps_the_cache_file_on_a_404(self):
        # Without cellcore.dll, as on desktop Windows: the connection request
        # counts as not connected and the download goes ahead.
        self.install_weather(EXAMPLE_TAGS, {"AutoConnect": 1})
        old = (self.device.path(self.cache_folder) / CITY_FILE).read_bytes()
        self.assertEqual(self.device.run("AppRunAtTime"), 0)

        folder = self.device.path(self.cache_folder)
        self.assertEqual((folder / CITY_FILE).read_bytes(), old)
        self.assertFalse((folder / (CITY_FILE + ".tmp")).exists())
        self.assertEqual([request[:2] for request in self.server.requests], [("GET", CITY_URL_PATH)])
        messages = self.log_messages()
        self.assert_in_order(messages, [texts.CONNECTION_FAILED, texts.CONNECTION_STATUS_FORMAT % 36,
                                        texts.SENT, texts.STATUS_REJECTED_FORMAT % 404])
        self.assertNotIn(texts.DOWNLOADED, messages)
        # The pass goes on with the cache file as it was.
        self.assertEqual(self.lock_screen(), (EXAMPLE_LINE, self.wallpapers + "\\5.jpg"))
        self.assert_unattended_mode_from_start_to_end()

    def test_scheduled_start_without_a_server_logs_the_system_error_code(self):
        # Nothing listens on 127.0.0.2: WinInet fails at the send with 12029,
        # for which the system's message table has no text.
        self.install_weather(EXAMPLE_TAGS, city_index_entry="%s|Moscow|7|X|http://127.0.0.2/weather/%s"
                             % (CITY_FILE, CITY_FILE))
        old = (self.device.path(self.cache_folder) / CITY_FILE).read_bytes()
        self.assertEqual(self.device.run("AppRunAtTime"), 0)
        self.assertEqual((self.device.path(self.cache_folder) / CITY_FILE).read_bytes(), old)
        self.assertFalse((self.device.path(self.cache_folder) / (CITY_FILE + ".tmp")).exists())
        messages = self.log_messages()
        send_failed = texts.SEND_FAILED + " [" + texts.ERROR_NUMBER_FORMAT % 12029 + "]"
        self.assert_in_order(messages, [texts.REQUEST_READY, send_failed, texts.READING_CACHE, PUBLISHED])
        self.assertEqual(self.lock_screen(), (EXAMPLE_LINE, self.wallpapers + "\\5.jpg"))
        self.assert_unattended_mode_from_start_to_end()

    # ---- the next update time --------------------------------------------------------

    def test_next_update_time_reaches_CeRunAppAtTime_in_a_zone_three_hours_ahead(self):
        # An observation ten minutes ago (UTC) puts the next update 80 minutes
        # ahead in local time: clear of the 300-second boot guard.
        observed = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=10)).replace(
            second=0, microsecond=0, tzinfo=None)
        tags = dict(EXAMPLE_TAGS, observation_time=observed.strftime("%Y%m%d %H%M"))
        self.install_weather(tags, {"AutoUpdate": 1, "UpdateDelay": 30, "ShowObservationTime": 1})
        self.device.start()
        messages = self.wait_for_log(SLEEPING)

        local_observed = observed + ZONE_OFFSET
        next_update = local_observed + datetime.timedelta(minutes=90)
        self.assertEqual(self.device.recorded(RUN_AT_RECORD), [
            "REMOVE " + self.device.program,
            "RUN %s %s dow=%d" % (self.device.program, next_update.strftime("%Y-%m-%d %H:%M:00.000"),
                                  windows_weekday(next_update))])
        self.assert_in_order(messages, [
            texts.LOCAL_OBSERVATION_FORMAT % fields(local_observed),
            texts.UPDATE_DELAY_FORMAT % (1, 30),
            texts.NEXT_UPDATE_TIME_FORMAT % fields(next_update),
            texts.NEXT_UPDATE_AT_FORMAT % (next_update.hour, next_update.minute)])
        self.assertEqual(self.lock_screen()[0], EXAMPLE_LINE + local_observed.strftime(" %H:%M"))
