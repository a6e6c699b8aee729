"""skybridge-device on temporary devices: every command's main path, its
errors (non-zero exit, one line on stderr, nothing changed), and the weather
stand-in's files as the program reads them, written in one step and never
through a link out of the device."""

import datetime
import os
import resource
import signal
import subprocess
import unittest

from pathlib import Path

from devicetool import PROGRAM, TOOL, TempDevice
import expected_texts as texts

HEADER = "Windows Registry Editor Version 5.00\n\n"
WEATHER_BASE = r"HKEY_CURRENT_USER\Software\Spb Software House\Spb Weather"
CACHE_FOLDER = r"\My Storage\Program Files\Spb Weather\Cache\CurrentWeather"

SAMPLE_REG = HEADER + (
    "[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"
    "\"Log\"=dword:00000001\n"
    "\"UpdateDelay\"=dword:fffffff1\n"
    "\"wwpPath\"=\"\\\\My Storage\\\\Wallpapers \\\"new\\\"\"\n"
    "@=\"default\"\n"
    "\n"
    "[HKCU\\Software\\Spb Software House\\Spb Weather\\Cities]\n"
    "\"Order\"=hex:07,00,00,00,\\\n"
    "  2a,00,00,00\n"
    "\"Multi\"=hex(7):41,00,00,00,00,00\n"
    "\"Name\"=\"\u041c\u043e\u0441\u043a\u0432\u0430\"\n"
)


class DeviceToolCase(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)

    def assertFails(self, *args, input=None):
        """The command fails with one line on stderr and prints nothing."""
        result = self.device.tool(*args, input=input, check=False)
        self.assertNotEqual(result.returncode, 0, args)
        self.assertEqual(result.stdout, "", args)
        self.assertEqual(len(result.stderr.splitlines()), 1, (args, result.stderr))
        self.assertTrue(result.stderr.endswith("\n"), args)
        return result.stderr.strip()


class RegistryTest(DeviceToolCase):
    def test_import_then_export_shows_every_value(self):
        self.device.reg_import(SAMPLE_REG)
        exported = self.device.reg_export(r"HKCU\Software\orvex\skybridge")
        self.assertEqual(exported, HEADER +
                         "[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"
                         "@=\"default\"\n"
                         "\"Log\"=dword:00000001\n"
                         "\"UpdateDelay\"=dword:fffffff1\n"
                         "\"wwpPath\"=\"\\\\My Storage\\\\Wallpapers \\\"new\\\"\"\n"
                         "\n")
        cities = self.device.reg_export(WEATHER_BASE + r"\Cities")
        self.assertIn("\"Order\"=hex(3):07,00,00,00,2a,00,00,00\n", cities)
        self.assertIn("\"Multi\"=hex(7):41,00,00,00,00,00\n", cities)
        self.assertIn("\"Name\"=\"\u041c\u043e\u0441\u043a\u0432\u0430\"\n", cities)

    def test_export_imports_back_to_the_same_registry(self):
        self.device.reg_import(SAMPLE_REG)
        first = self.device.reg_export()
        with TempDevice() as other:
            other.tool("reg", "import", "-", input=first)
            self.assertEqual(other.reg_export(), first)

    def test_import_reads_a_file_in_utf16_with_names_in_any_case(self):
        path = self.device.folder / "utf16.reg"
        path.write_bytes(b"\xff\xfe" + (HEADER + "[HKEY_CURRENT_USER\\A\\B]\r\n\"T\"=\"\u0416\"\r\n").encode("utf-16-le"))
        self.device.tool("reg", "import", path)
        self.device.reg_import("[hkcu\\a\\b]\n\"t\"=dword:2\n")
        self.assertEqual(self.device.reg_export(r"HKCU\A\B"),
                         HEADER + "[HKEY_CURRENT_USER\\A\\B]\n\"T\"=dword:00000002\n\n")

    def test_deletions(self):
        self.device.reg_import(SAMPLE_REG)
        self.device.reg_import("[HKCU\\Software\\orvex\\skybridge]\n\"Log\"=-\n@=-\n"
                               "[-HKCU\\Software\\Spb Software House]\n")
        self.assertNotIn("Log", self.device.reg_export(r"HKCU\Software\orvex\skybridge"))
        self.assertNotIn("@=", self.device.reg_export(r"HKCU\Software\orvex\skybridge"))
        self.assertFails("reg", "export", WEATHER_BASE)

    def test_a_bad_file_changes_nothing(self):
        self.device.reg_import(SAMPLE_REG)
        before = self.device.reg_export()
        bad_files = {
            "line 5: malformed value": HEADER + "[HKCU\\New]\n\"A\"=dword:1\n\"B\"=dword:123456789\n",
            "line 4: key outside HKEY_CURRENT_USER": HEADER + "[-HKCU\\Software]\n[HKEY_LOCAL_MACHINE\\X]\n",
            "line 1: missing header": "[HKCU\\New]\n",
            "line 3: value before any key": HEADER + "\"A\"=dword:1\n",
        }
        for message, text in bad_files.items():
            with self.subTest(message):
                error = self.assertFails("reg", "import", "-", input=text)
                self.assertTrue(error.startswith("reg import: " + message), error)
                self.assertEqual(self.device.reg_export(), before)

    def test_errors(self):
        self.assertIn("no such key", self.assertFails("reg", "export", r"HKCU\Missing"))
        self.assertFails("reg", "export", r"HKEY_LOCAL_MACHINE\Software")
        self.assertFails("reg", "import", self.device.folder / "missing.reg")
        for args in (["reg"], ["reg", "import"], ["reg", "export", "a", "b"], ["reg", "delete"]):
            with self.subTest(args):
                self.assertIn("usage: skybridge-device reg", self.assertFails(*args))


class LogAndLockScreenTest(DeviceToolCase):
    def test_log_is_printed_in_utf8_with_lf(self):
        self.assertEqual(self.device.out("log"), "")
        text = "01.02.2024 03:04:05 \u0417\u0430\u043f\u0443\u0441\u043a\r\n01.02.2024 03:04:06 two\r\n\r\n"
        self.device.write_file("skybridge.txt", b"\xff\xfe" + text.encode("utf-16-le"))
        self.assertEqual(self.device.out("log"),
                         "01.02.2024 03:04:05 \u0417\u0430\u043f\u0443\u0441\u043a\n01.02.2024 03:04:06 two\n\n")
        self.assertEqual(self.device.log_messages(), ["\u0417\u0430\u043f\u0443\u0441\u043a", "two", ""])

    def test_a_lone_surrogate_shows_as_a_replacement_character_and_the_rest_stays_readable(self):
        # A path from a "Cache Dir" value that holds one lone surrogate, U+D800.
        before = ("01.02.2024 03:04:05 Запуск программы\r\n"
                  "01.02.2024 03:04:06 Ошибка чтения файла: \\My Storage\\")
        after = "x\\city1.xml\r\n01.02.2024 03:04:07 Чтение кэша...\r\n"
        self.device.write_file("skybridge.txt", b"\xff\xfe" + before.encode("utf-16-le") + b"\x00\xd8" +
                               after.encode("utf-16-le"))
        self.assertEqual(self.device.out("log"), (before + "\ufffd" + after).replace("\r\n", "\n"))
        self.assertEqual(self.device.out("log", "--english").splitlines(),
                         ["01.02.2024 03:04:05 Program started",
                          "01.02.2024 03:04:06 Error reading the file: \\My Storage\\\ufffdx\\city1.xml",
                          "01.02.2024 03:04:07 Reading the cache..."])

    def test_a_log_that_cannot_be_read_fails_with_the_cause(self):
        log = self.device.write_file("skybridge.txt", b"\xff\xfe" + "01.02.2024 03:04:05 x\r\n".encode("utf-16-le"))
        # Root reads through any mode: the device is another user's, who may not read the log.
        nobody = 65534
        as_root = os.geteuid() == 0
        if as_root:
            self.device.folder.chmod(0o755)
            for entry in [self.device.root, *self.device.root.rglob("*")]:
                os.chown(entry, nobody, nobody)
            os.chown(log, 0, 0)
        log.chmod(0o000)

        def become_nobody():
            os.setgid(nobody)
            os.setuid(nobody)
        for args in (["log"], ["log", "--english"], ["log", "--follow"]):
            with self.subTest(args=args):
                result = subprocess.run([str(TOOL), *args], capture_output=True, text=True, env=self.device.env,
                                        timeout=30, preexec_fn=become_nobody if as_root else None)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, "%s: cannot read %s (Permission denied)\n"
                                 % ("log --follow" if "--follow" in args else "log", log))

    def test_lockscreen_shows_the_values_as_held(self):
        self.assertEqual(self.device.out("lockscreen"), "UserWeather: \nWallpaper: \n")
        self.device.reg_import("[HKCU\\Software\\Z_U\\S2U2]\n"
                               "\"UserWeather\"=\"C|5|-5\u00b0C [ 3 m/s ]\"\n"
                               "\"Wallpaper\"=\"\\\\My Storage\\\\Wallpapers\\\\5.jpg\"\n")
        self.assertEqual(self.device.out("lockscreen"),
                         "UserWeather: C|5|-5\u00b0C [ 3 m/s ]\nWallpaper: \\My Storage\\Wallpapers\\5.jpg\n")
        self.assertEqual(self.device.lockscreen()["Wallpaper"], r"\My Storage\Wallpapers\5.jpg")


class ClockTest(DeviceToolCase):
    def device_time(self):
        return datetime.datetime.strptime(self.device.out("clock").strip(), "%Y-%m-%d %H:%M:%S")

    def test_set_runs_on_and_host_goes_back(self):
        self.device.tool("tz", "Asia/Tokyo")
        self.device.tool("clock", "set", "2031-12-31 23:59:58")
        shown = self.device_time()
        self.assertGreaterEqual(shown, datetime.datetime(2031, 12, 31, 23, 59, 58))
        self.assertLess(shown, datetime.datetime(2032, 1, 1, 0, 0, 30))
        self.device.tool("clock", "host")
        tokyo = datetime.datetime.now(datetime.timezone(datetime.timedelta(hours=9))).replace(tzinfo=None)
        self.assertLess(abs((self.device_time() - tokyo).total_seconds()), 30)

    def test_the_zone_moves_the_shown_time(self):
        self.device.tool("tz", "UTC")
        utc = self.device_time()
        self.device.tool("tz", "Asia/Kolkata")  # UTC+05:30, no daylight saving
        delta = (self.device_time() - utc).total_seconds()
        self.assertLess(abs(delta - 5.5 * 3600), 30)

    def test_bad_times_change_nothing(self):
        self.device.tool("clock", "set", "2030-06-01 12:00:00")
        for text in ("2030-02-30 00:00:00", "2030-1-01 00:00:00", "2030-01-01T00:00:00", "2030-01-01 24:00:00", "now"):
            with self.subTest(text):
                self.assertIn("clock set", self.assertFails("clock", "set", text))
        self.assertEqual(self.device_time().date(), datetime.date(2030, 6, 1))
        self.assertFails("clock", "set")
        self.assertFails("clock", "later")

    def test_time_zone(self):
        self.assertNotEqual(self.device.out("tz").strip(), "")
        self.device.tool("tz", "Europe/Moscow")
        self.assertEqual(self.device.out("tz"), "Europe/Moscow\n")
        self.assertIn("Mars/Olympus", self.assertFails("tz", "Mars/Olympus"))
        self.assertEqual(self.device.out("tz"), "Europe/Moscow\n")
        self.device.tool("tz", "host")
        self.assertEqual(self.device.out("tz").strip(), self._host_zone())
        self.assertFails("tz", "a", "b")

    def _host_zone(self):
        with TempDevice() as fresh:
            return fresh.out("tz").strip()

    def test_boot(self):
        self.device.tool("boot")
        self.assertFails("boot", "now")


class DeviceStateTest(DeviceToolCase):
    def test_windows(self):
        self.assertEqual(self.device.out("window", "list"), "")
        self.device.tool("window", "add", "S2P", "S2P main")
        self.device.tool("window", "add", "Dialog", "")
        self.assertEqual(self.device.out("window", "list"), "S2P\tS2P main\nDialog\t\n")
        self.assertIn("no window", self.assertFails("window", "remove", "S2P", "other title"))
        self.device.tool("window", "remove", "S2P", "S2P main")
        self.assertEqual(self.device.out("window", "list"), "Dialog\t\n")
        self.assertFails("window", "add", "OnlyClass")

    def test_code_page(self):
        self.assertEqual(self.device.out("acp"), "1252\n")
        self.device.tool("acp", "1251")
        self.assertEqual(self.device.out("acp"), "1251\n")
        self.assertIn("99999", self.assertFails("acp", "99999"))
        self.assertFails("acp", "cp1250")
        self.assertEqual(self.device.out("acp"), "1251\n")

    def test_routes(self):
        self.assertEqual(self.device.out("net", "route"), "")
        self.device.tool("net", "route", "weather.example", "127.0.0.1:8080")
        self.device.tool("net", "route", "other.example", "127.0.0.1:9090")
        self.device.tool("net", "route", "weather.example", "127.0.0.1:8081")
        self.assertEqual(sorted(self.device.out("net", "route").splitlines()),
                         ["other.example 127.0.0.1:9090", "weather.example 127.0.0.1:8081"])
        self.device.tool("net", "route", "other.example", "-")
        self.assertIn("other.example", self.assertFails("net", "route", "other.example", "-"))
        self.assertFails("net", "route", "x.example", "127.0.0.1")
        self.assertFails("net", "route", "x.example", "127.0.0.1:0")
        self.assertEqual(self.device.out("net", "route"), "weather.example 127.0.0.1:8081\n")

    def test_connection_status(self):
        self.assertEqual(self.device.out("net", "status"), "16\n")
        self.device.tool("net", "status", "0")
        self.assertEqual(self.device.out("net", "status"), "0\n")
        self.assertFails("net", "status", "-1")
        self.assertEqual(self.device.out("net", "status"), "0\n")

    def test_run_at_time_when_none_is_pending(self):
        self.assertEqual(self.device.out("runat"), "")
        self.assertIn("no run-at-time request", self.assertFails("runat", "fire"))
        self.assertFails("runat", "later")

    def test_run_at_time_request_of_the_program_is_shown_and_fired(self):
        # A scheduled start asks for its fallback start; that request is what runat shows.
        self.device.reg_import("[HKCU\\Software\\orvex\\skybridge]\n\"Log\"=dword:1\n")
        self.device.tool("tz", "UTC")
        self.device.tool("clock", "set", "2030-05-06 07:08:09")
        self.assertEqual(self.device.run("AppRunAtTime").returncode, 0)
        when, _, program = self.device.out("runat").strip().rpartition(" ")
        self.assertEqual(program, str(PROGRAM))
        when = datetime.datetime.strptime(when, "%Y-%m-%d %H:%M:%S")
        self.assertGreater(when, datetime.datetime(2030, 5, 6, 7, 8, 9))
        self.assertLess(when, datetime.datetime(2030, 5, 6, 7, 24, 0))

        finished = texts.UPDATE_FINISHED
        self.assertEqual(self.device.log_messages().count(finished), 1)
        self.device.tool("runat", "fire")
        # fire waits for the started program, so its run is complete in the log now.
        self.assertEqual(self.device.log_messages().count(finished), 2)

    def test_usage_errors(self):
        for args in ([], ["bogus"], ["window"], ["window", "list", "x"], ["net"], ["net", "route", "a"],
                     ["weather"], ["weather", "show", "x"], ["log", "x"], ["lockscreen", "x"]):
            with self.subTest(args):
                result = self.device.tool(*args, check=False)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.strip())


class ExitStatusTest(DeviceToolCase):
    """Every refusal: its exit status (2 usage, 1 could not act), its one line naming the cause."""

    CASES = [
        # (arguments, status, a piece of the message)
        (["bogus"], 2, 'unknown command "bogus"'),
        (["wether", "show"], 2, 'unknown command "wether" (did you mean "weather"?)'),
        (["weather", "shwo"], 2, 'unknown subcommand "shwo" (did you mean "show"?)'),
        (["reg", "exprot"], 2, 'did you mean "export"'),
        (["runat", "fier"], 2, 'did you mean "fire"'),
        (["net", "rout", "x"], 2, 'did you mean "route"'),
        (["window", "lst"], 2, 'did you mean "list"'),
        (["log", "--englsh"], 2, 'unknown option "--englsh" (did you mean "--english"?)'),
        (["log", "english"], 2, 'did you mean "--english"'),
        (["lockscreen", "--htm", "page.html"], 2, 'did you mean "--html"'),
        (["lockscreen", "--html"], 2, "usage: skybridge-device lockscreen"),
        (["weather", "set", "--rplace", "temp_c=1"], 2, 'did you mean "--replace"'),
        (["weather", "set", "no pair"], 2, "not a TAG=VALUE pair"),
        (["weather", "set"], 2, "no TAG=VALUE pair"),
        (["weather", "set", "--city", "x", "temp_c=1"], 2, "--city takes a city identifier"),
        (["clock", "set", "2026-02-30 10:00:00"], 2, "30 February does not exist"),
        (["clock", "set", "2027-02-29 10:00:00"], 2, "2027 is not a leap year"),
        (["clock", "set", "2026-13-01 00:00:00"], 2, "there is no month 13"),
        (["clock", "set", "2026-01-01 24:00:00"], 2, "there is no hour 24"),
        (["clock", "set", "1969-12-31 23:59:59"], 2, "cannot be set before 1970"),
        (["clock", "set", "2026-02-30"], 2, 'not a time of the form "YYYY-MM-DD HH:MM:SS"'),
        (["reg", "export", "HKCU\\A\\\\B"], 2, "reg export: malformed key: HKCU\\A\\\\B"),
        (["reg", "export", "HKLM\\Software"], 2, "key outside HKEY_CURRENT_USER: HKLM\\Software"),
        (["acp", "cp1250"], 2, 'acp: "cp1250" is not a code page number such as 1251; usage: skybridge-device acp'),
        (["acp", "abc"], 2, 'acp: "abc" is not a code page number such as 1251'),
        (["net", "status", "-1"], 2, 'net status: "-1" is not a connection status such as 16 (connected) or 0; '
                                     "usage: skybridge-device net"),
        (["net", "status", "abc"], 2, 'net status: "abc" is not a connection status'),
        (["net", "route", "x.example", "127.0.0.1"], 2, "ADDRESS:PORT"),
        (["net", "route", "x.example", "127.0.0.1:0"], 2, "ADDRESS:PORT"),
        (["acp", "99999"], 1, "code page 99999 cannot be converted"),
        (["tz", "Mars/Olympus"], 2, 'tz: unknown time zone "Mars/Olympus"; usage: skybridge-device tz'),
        (["tz", "Europe/Moscw"], 2, 'tz: unknown time zone "Europe/Moscw" (did you mean "Europe/Moscow"?)'),
        (["reg", "import", "/nonexistent-folder/x.reg"], 1,
         "reg import: cannot read /nonexistent-folder/x.reg (No such file or directory)"),
        (["reg", "import", "/"], 1, "reg import: cannot read / (Is a directory)"),
        (["net", "route", "x.example", "-"], 1, "no route for x.example"),
        (["window", "remove", "A", "B"], 1, "no window"),
        (["runat", "fire"], 1, "no run-at-time request"),
        (["reg", "export", "HKCU\\Missing"], 1, "no such key"),
        (["weather", "show"], 1, "no current city"),
        (["lockscreen", "--html", "/nonexistent-folder/page.html"], 1,
         "cannot write /nonexistent-folder/page.html (No such file or directory)"),
    ]

    def test_each_refusal_exits_with_its_status_and_names_its_cause(self):
        self.device.tool("clock", "set", "2030-06-01 12:00:00")
        registry = self.device.reg_export()
        for args, status, message in self.CASES:
            with self.subTest(args):
                result = self.device.tool(*args, check=False)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(message, result.stderr)
        self.assertEqual(self.device.reg_export(), registry)
        self.assertTrue(self.device.out("clock").startswith("2030-06-01 12:"))

    def test_help_of_one_command_and_its_usage_errors_come_from_one_table(self):
        weather = self.device.out("help", "weather")
        self.assertTrue(weather.startswith("skybridge-device weather: the stand-in for the weather application\n"))
        forms = [line.split()[0:2] for line in weather.splitlines()[1:] if line.startswith("  weather ")]
        self.assertEqual(forms, [["weather", "set"], ["weather", "show"], ["weather", "tags"]])
        self.assertEqual(self.device.out("weather", "--help"), weather)
        # Every command of the whole list has help of its own, and each of its forms is in the list.
        listed = self.device.out("help")
        names = sorted({line.split()[0] for line in listed.splitlines() if line.startswith("  ") and line[2] != " "})
        self.assertIn("wait", names)
        for name in names:
            with self.subTest(name):
                own = self.device.out(name, "--help")
                self.assertEqual(own, self.device.out("help", name))
                for line in own.splitlines()[1:]:
                    self.assertIn(line, listed)
        # A usage error names the forms the help lists.
        usage = self.assertFails("weather", "shwo")
        self.assertEqual(usage, 'weather: unknown subcommand "shwo" (did you mean "show"?); usage: skybridge-device '
                                "weather set [--city ID] [--ansi] [--replace] TAG=VALUE ... | weather show | weather tags")
        self.assertIn('unknown command "wether" (did you mean "weather"?)', self.assertFails("help", "wether"))

    def test_help_names_the_device_folder_and_what_chose_it(self):
        base = self.device.folder
        cases = [
            ({"SKYBRIDGE_DEVICE": str(base / "named")}, base / "named", "named by SKYBRIDGE_DEVICE"),
            ({"XDG_STATE_HOME": str(base / "state")}, base / "state" / "skybridge" / "device",
             "$XDG_STATE_HOME/skybridge/device, as SKYBRIDGE_DEVICE is not set"),
            ({"HOME": str(base / "home")}, base / "home" / ".local" / "state" / "skybridge" / "device",
             "~/.local/state/skybridge/device, as neither SKYBRIDGE_DEVICE nor XDG_STATE_HOME is set"),
        ]
        for variables, folder, how in cases:
            with self.subTest(how):
                env = {k: v for k, v in self.device.env.items()
                       if k not in ("SKYBRIDGE_DEVICE", "XDG_STATE_HOME")}
                env.update(variables)
                result = subprocess.run([str(TOOL), "help"], capture_output=True, text=True, env=env, timeout=60)
                self.assertEqual(result.returncode, 0)
                self.assertIn("Device folder: %s (%s)\n" % (folder, how), result.stdout)
                self.assertFalse(folder.exists(), "help made the device folder")


def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


class WeatherTest(DeviceToolCase):
    def test_set_creates_everything_then_show_reads_it(self):
        self.device.weather("temp_c=-5", "sky_icon=26", ("observation_time", "2024-01-31 10:00:00"))
        settings = self.device.reg_export(WEATHER_BASE + r"\Settings")
        self.assertIn("\"Cache Dir\"=\"\\\\My Storage\\\\Program Files\\\\Spb Weather\\\\Cache\\\\\"\n", settings)
        self.assertIn("\"Current City Index\"=dword:00000000\n", settings)
        self.assertIn("\"Order\"=hex(3):01,00,00,00\n", self.device.reg_export(WEATHER_BASE + r"\Cities"))
        self.assertEqual(self.device.read_file(CACHE_FOLDER + r"\index.dat"),
                         utf16("city1.xml|City 1|1|0|http://weather.example/city1.xml\r\n"))
        self.assertEqual(self.device.read_file(CACHE_FOLDER + r"\city1.xml"),
                         utf16("<temp_c>-5</temp_c>\r\n<sky_icon>26</sky_icon>\r\n"
                               "<observation_time>2024-01-31 10:00:00</observation_time>\r\n"))
        self.assertEqual(self.device.out("weather", "show"),
                         "City: 1\nFile: " + CACHE_FOLDER + "\\city1.xml\n"
                         "temp_c=-5\nsky_icon=26\nobservation_time=2024-01-31 10:00:00\n")

    def test_a_new_city_joins_the_order_and_the_index(self):
        self.device.weather("temp_c=1")
        self.device.weather("temp_c=7", city=7)
        self.assertIn("\"Order\"=hex(3):01,00,00,00,07,00,00,00\n", self.device.reg_export(WEATHER_BASE + r"\Cities"))
        self.assertIn("\"Current City Index\"=dword:00000001\n", self.device.reg_export(WEATHER_BASE + r"\Settings"))
        self.assertEqual(self.device.read_file(CACHE_FOLDER + r"\index.dat"),
                         utf16("city1.xml|City 1|1|0|http://weather.example/city1.xml\r\n"
                               "city7.xml|City 7|7|0|http://weather.example/city7.xml\r\n"))
        # Without --city the current city (now 7) is rewritten; city 1's file stays.
        self.device.weather("temp_c=8")
        self.assertIn("temp_c=8", self.device.out("weather", "show"))
        self.assertEqual(self.device.read_file(CACHE_FOLDER + r"\city1.xml"), utf16("<temp_c>1</temp_c>\r\n"))
        self.device.weather("temp_c=2", city=1)
        self.assertTrue(self.device.out("weather", "show").startswith("City: 1\n"))
        self.assertEqual(self.device.read_file(CACHE_FOLDER + r"\index.dat").count(b"c\0i\0t\0y\0"), 4)

    def test_existing_keys_and_index_lines_are_followed(self):
        self.device.reg_import("[%s\\Settings]\n\"Cache Dir\"=\"\\\\Storage\\\\Weather\"\n"
                               "\"Current City Index\"=dword:1\n"
                               "[%s\\Cities]\n\"Order\"=hex:05,00,00,00,2a,00,00,00\n" % (WEATHER_BASE, WEATHER_BASE))
        folder = r"\Storage\Weather\CurrentWeather"
        self.device.write_file(folder + r"\index.dat", "  moscow.txt|Moscow|x|42|0|http://w.example/42\r\n")
        self.device.weather("temp_c=-20")
        self.assertEqual(self.device.read_file(folder + r"\moscow.txt"), utf16("<temp_c>-20</temp_c>\r\n"))
        self.assertEqual(self.device.read_file(folder + r"\index.dat"),
                         b"  moscow.txt|Moscow|x|42|0|http://w.example/42\r\n")
        self.assertEqual(self.device.out("weather", "show"),
                         "City: 42\nFile: " + folder + "\\moscow.txt\ntemp_c=-20\n")

    def test_ansi_files_use_the_device_code_page(self):
        self.device.tool("acp", "1251")
        self.device.weather("condition=\u041e\u0431\u043b\u0430\u0447\u043d\u043e", "temp_c=3", ansi=True)
        self.assertEqual(self.device.read_file(CACHE_FOLDER + r"\city1.xml"),
                         "<condition>\u041e\u0431\u043b\u0430\u0447\u043d\u043e</condition>\r\n<temp_c>3</temp_c>\r\n"
                         .encode("cp1251"))
        self.assertIn("condition=\u041e\u0431\u043b\u0430\u0447\u043d\u043e\n", self.device.out("weather", "show"))

    def test_set_keeps_the_tags_it_is_not_given_and_replace_writes_only_those(self):
        self.device.weather("temp_c=-5", "sky_icon=9", "observation_time=20240131 1000")
        self.device.weather("temp_c=2", "wind_mps=4")
        self.assertEqual(self.device.read_file(CACHE_FOLDER + r"\city1.xml"),
                         utf16("<temp_c>2</temp_c>\r\n<sky_icon>9</sky_icon>\r\n"
                               "<observation_time>20240131 1000</observation_time>\r\n<wind_mps>4</wind_mps>\r\n"))
        self.device.tool("weather", "set", "--replace", "temp_c=7")
        self.assertEqual(self.device.read_file(CACHE_FOLDER + r"\city1.xml"), utf16("<temp_c>7</temp_c>\r\n"))

    def test_set_keeps_the_lines_of_a_file_the_weather_application_wrote(self):
        self.device.weather("temp_c=1")
        self.device.write_file(CACHE_FOLDER + r"\city1.xml",
                               "<?xml version=\"1.0\"?>\r\n<weather>\r\n  <temp_c>1</temp_c>\r\n"
                               "  <condition>Cloudy</condition>\r\n</weather>\r\n".encode("cp1252"))
        self.device.weather("temp_c=3", ansi=True)
        self.assertEqual(self.device.read_file(CACHE_FOLDER + r"\city1.xml"),
                         b"<?xml version=\"1.0\"?>\r\n<weather>\r\n  <temp_c>3</temp_c>\r\n"
                         b"  <condition>Cloudy</condition>\r\n</weather>\r\n")

    def test_set_warns_of_a_tag_the_program_does_not_read_and_writes_it(self):
        cases = [
            # (pairs, the warning lines, each by a piece of it)
            (["temp_c=1", "sky_icon=2"], []),
            (["condition=Cloudy"], ['the program does not read the tag "condition"; written all the same '
                                    "(skybridge-device weather tags lists the tags it reads)"]),
            (["Temp_c=1", "x=1"], ['the tag "Temp_c" (did you mean "temp_c"?)', 'the tag "x";']),
            (["temp_f=30"], ['reads "temp_f" only when UseCelsius is off, and it is on']),
            # A numeric tag's value as the program's TextToLong reads it.
            (["temp_c=abc"], ["temp_c=abc is not a whole number such as 12 or -5: the program reads it as 0; "
                              "written all the same"]),
            (["temp_c=12.5", "wind_mps=+3", "relative_humidity=-0"], ["temp_c=12.5 is not a whole number such as "
                                                                       "12 or -5: the program reads it as 12"]),
            (["sky_icon=99999999999"], ["the program reads it as 2147483647"]),
            (["observation_time=abc", "pressure_mm="], []),
        ]
        for pairs, warnings in cases:
            with self.subTest(pairs):
                result = self.device.tool("weather", "set", "--replace", *pairs)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), len(warnings), result.stderr)
                for line, warning in zip(lines, warnings):
                    self.assertIn(warning, line)
                    self.assertTrue(line.startswith("weather set: warning: "), line)
                tag = pairs[0].partition("=")[0]
                self.assertIn(tag + "=", self.device.out("weather", "show"))
        self.device.reg_import("[HKCU\\Software\\orvex\\skybridge]\n\"UseCelsius\"=dword:0\n")
        self.assertIn('reads "temp_c" only when UseCelsius is on, and it is off',
                      self.device.tool("weather", "set", "temp_c=1").stderr)

    def test_tags_lists_what_the_program_reads_by_the_unit_setting(self):
        listing = self.device.out("weather", "tags")
        rows = listing.split("\nTAG ", 1)[1].split("\n\n", 1)[0].splitlines()[1:]
        names = [row.split()[0] for row in rows]
        self.assertEqual(names, ["temp_c", "dewpoint_c", "windchill_c", "temp_f", "dewpoint_f", "windchill_f",
                                 "wind_mps", "pressure_mm", "relative_humidity", "sky_icon", "observation_time"])
        self.assertRegex(listing, r"temp_c +UseCelsius on +°C +air temperature")
        self.assertRegex(listing, r"wind_mps +always +m/s +wind speed")
        self.assertRegex(listing, r'observation_time +always +UTC, "YYYYMMDD HHMM"')
        self.assertIn("UseCelsius is on on this device", listing)
        self.device.reg_import("[HKCU\\Software\\orvex\\skybridge]\n\"UseCelsius\"=dword:0\n")
        self.assertIn("UseCelsius is off on this device: the _f temperatures are read",
                      self.device.out("weather", "tags"))

    def test_failures_change_nothing(self):
        self.device.tool("acp", "1252")
        self.assertIn("code page 1252",
                      self.assertFails("weather", "set", "--ansi", "condition=\u041e\u0431\u043b\u0430\u0447\u043d\u043e"))
        self.assertFails("weather", "set", "no pair")
        self.assertFails("weather", "set", "=5")
        self.assertFails("weather", "set", "--city", "x", "temp_c=1")
        self.assertFails("weather", "show")
        self.assertFalse(self.device.host_path(CACHE_FOLDER).exists())
        self.assertFails("reg", "export", WEATHER_BASE)

    def test_a_cache_folder_linked_out_of_the_device_is_not_written(self):
        outside = self.device.folder / "outside"
        outside.mkdir()
        for target in (outside, Path("/")):
            with self.subTest(target=str(target)):
                written = [target / "index.dat", target / "city1.xml"]
                if any(path.exists() for path in written):
                    self.skipTest("%s already holds index.dat or city1.xml" % target)
                folder = self.device.host_path(CACHE_FOLDER)
                folder.parent.mkdir(parents=True, exist_ok=True)
                folder.symlink_to(target)
                self.addCleanup(lambda paths=written: [path.unlink() for path in paths if path.exists()])
                registry = self.device.reg_export()
                self.assertIn("cannot write %s\\index.dat (a link there leads outside the device folder)" % CACHE_FOLDER,
                              self.assertFails("weather", "set", "temp_c=1"))
                self.assertEqual([path for path in written if path.exists()], [])
                self.assertEqual(self.device.reg_export(), registry)
                self.assertFails("weather", "show")
                folder.unlink()
        self.assertEqual(list(outside.iterdir()), [])

    def test_a_fifo_in_a_files_place_is_refused_at_once_and_changes_nothing(self):
        self.device.weather("temp_c=1")
        for name in ("city1.xml", "index.dat"):
            with self.subTest(name):
                path = self.device.host_path(CACHE_FOLDER + "\\" + name)
                saved = path.read_bytes()
                path.unlink()
                os.mkfifo(path)
                registry = self.device.reg_export()
                result = self.device.tool("weather", "set", "temp_c=2", check=False, timeout=20)
                self.assertEqual(result.returncode, 1)
                self.assertIn("cannot write " + CACHE_FOLDER + "\\" + name + " (not a regular file)", result.stderr)
                self.assertEqual(self.device.reg_export(), registry)
                path.unlink()
                path.write_bytes(saved)
        self.assertEqual(sorted(p.name for p in self.device.host_path(CACHE_FOLDER).iterdir()),
                         ["city1.xml", "index.dat"])

    def test_a_kill_midway_through_a_write_leaves_the_city_file_whole(self):
        self.device.weather("temp_c=1")
        city = self.device.host_path(CACHE_FOLDER + r"\city1.xml")
        notes = "".join("<note%d>%s</note%d>\r\n" % (i, "x" * 200, i) for i in range(500))
        city.write_bytes(utf16("<temp_c>1</temp_c>\r\n" + notes))
        old = city.read_bytes()
        limit = 64 << 10
        self.assertGreater(len(old), 2 * limit)

        def limit_file_size():
            # The limit's signal ends the tool mid-write, as a kill would.
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        result = subprocess.run([str(TOOL), "weather", "set", "temp_c=2"], capture_output=True, env=self.device.env,
                                timeout=60, preexec_fn=limit_file_size)
        self.assertEqual(result.returncode, -signal.SIGXFSZ, result.stderr)
        self.assertEqual(city.read_bytes(), old)
        # The next write finds the killed one's beside file and removes it.
        self.device.weather("temp_c=3")
        self.assertIn(b"<\0t\0e\0m\0p\0_\0c\0>\0003\0", city.read_bytes())
        self.assertEqual(sorted(p.name for p in city.parent.iterdir()), ["city1.xml", "index.dat"])

    def test_a_write_that_fails_puts_back_the_registry_and_the_index(self):
        # Something in the way of a file: a folder of its name, which root cannot write through either.
        index = self.device.host_path(CACHE_FOLDER + r"\index.dat")
        index.mkdir(parents=True)
        registry = self.device.reg_export()
        self.assertIn("cannot write " + CACHE_FOLDER + "\\index.dat", self.assertFails("weather", "set", "temp_c=1"))
        self.assertEqual(self.device.reg_export(), registry)
        self.assertEqual([p.name for p in index.parent.iterdir()], ["index.dat"])
        index.rmdir()

        self.device.weather("temp_c=1")
        registry = self.device.reg_export()
        index_bytes = self.device.read_file(CACHE_FOLDER + r"\index.dat")
        self.device.host_path(CACHE_FOLDER + r"\city7.xml").mkdir()
        self.assertIn("cannot write " + CACHE_FOLDER + "\\city7.xml",
                      self.assertFails("weather", "set", "--city", "7", "temp_c=7"))
        self.assertEqual(self.device.reg_export(), registry)
        self.assertEqual(self.device.read_file(CACHE_FOLDER + r"\index.dat"), index_bytes)
        self.assertEqual(self.device.out("weather", "show"), "City: 1\nFile: " + CACHE_FOLDER + "\\city1.xml\ntemp_c=1\n")


if __name__ == "__main__":
    unittest.main()
