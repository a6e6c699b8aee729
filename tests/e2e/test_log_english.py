"""The event log read back in English: over a run that makes the program write
the lines of its every step (passes, wallpapers, refreshes that succeed and
fail, a lost connection, a missing observation time, the stop), every line
has its English meaning; and `log --follow` prints lines as they are written,
starts over on a log replaced whatever its inode, shows a lone surrogate as
U+FFFD and ends cleanly on SIGINT or SIGTERM."""

import os

import queue
import re
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from devicetool import TOOL, TempDevice, conditions_file  # noqa: E402
from http_test_server import Response, TestHttpServer  # noqa: E402

STAMP = re.compile(r"^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d ")
CYRILLIC = re.compile("[\u0400-\u04ff]")


class EnglishLogTest(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)
        self.server = TestHttpServer()
        self.server.start()
        self.addCleanup(self.server.stop)

    def test_every_line_of_a_varied_run_reads_in_english(self):
        device = self.device
        device.tool("tz", "UTC")
        device.tool("clock", "set", "2024-03-10 12:00:00")
        device.reg_import("[HKCU\\Software\\orvex\\skybridge]\n\"Log\"=dword:1\n\"AutoUpdate\"=dword:1\n"
                          "\"AutoConnect\"=dword:1\n\"wwpPath\"=\"\\\\Walls\"\n[HKCU\\Software\\Z_U\\S2U2]\n")
        device.write_file(r"\Walls\26.png", b"\x89PNG\r\n\x1a\n")
        device.weather("temp_c=1", "sky_icon=5", "observation_time=20240310 1100", city=7)
        device.tool("net", "route", "weather.example", "127.0.0.1:%d" % self.server.port)

        resident = device.start()
        self.device.wait_for_passes(1)
        device.weather("sky_icon=2")  # icon code 32: no wallpaper for it
        self.device.wait_for_passes(2)
        device.tool("weather", "set", "--replace", "temp_c=3", "sky_icon=5")  # no observation time
        self.device.wait_for_passes(3)

        self.server.set_response(Response(200, conditions_file("-5", sky_icon=5, observation_time="20240310 1150")))
        device.tool("runat", "fire")
        self.server.set_response(Response(404, b"<html>Not Found</html>"))
        device.run("AppRunAtTime")
        device.tool("net", "status", "0")
        self.server.set_response(Response(200, b""))
        device.run("AppRunAtTime")
        device.tool("net", "route", "weather.example", "127.0.0.1:1")  # nothing listens there
        device.run("AppRunAtTime")
        self.assertEqual(device.run().returncode, 0)  # a second start stops the resident one
        resident.wait(timeout=60)

        raw = device.log().split("\n")
        english = device.out("log", "--english").split("\n")
        self.assertEqual(len(english), len(raw))
        untranslated = [line for line, meaning in zip(raw, english) if line and line == meaning]
        self.assertEqual(untranslated, [], "lines without an English meaning")
        for line, meaning in zip(raw, english):
            self.assertEqual(meaning[:20], line[:20], "the stamp is kept")
            self.assertIsNone(CYRILLIC.search(meaning), meaning)
        text = "\n".join(english)
        for expected in ("Program started", "Wallpaper set", "No wallpaper for this weather found in the given folder",
                         "Observation time is missing", "Restarting the update in 900 seconds",
                         "Could not establish a connection", "Connection status: 0", "Server: weather.example",
                         "Request path: /city7.xml", "The server answered with status 404, download cancelled",
                         "The server returned an empty file, download cancelled", "Downloaded in all: ",
                         "Error sending the request [", "The user asked to unload the program", "Program exits"):
            self.assertIn(expected, text)


class FollowTest(unittest.TestCase):
    def follow(self, device, *options):
        process = subprocess.Popen([str(TOOL), "log", "--follow", *options], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=device.env)
        lines = queue.Queue()

        def read():
            for line in process.stdout:
                lines.put(line.decode("utf-8"))
            lines.put(None)

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        return process, lines, reader

    def stop(self, process, reader, stop=signal.SIGINT):
        """Sends the signal; returns the exit status and standard error."""
        process.send_signal(stop)
        try:
            returncode = process.wait(timeout=60)
        finally:
            reader.join(timeout=60)
            process.stdout.close()
            stderr = process.stderr.read()
            process.stderr.close()
        return returncode, stderr

    def wait_for_line(self, lines, text, timeout=60.0):
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            try:
                line = lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                line = None
            if line is None or time.monotonic() > deadline:
                self.fail("never printed %r; printed:\n%s" % (text, "".join(seen)))
            seen.append(line)
            if text in line:
                return seen

    def test_new_lines_are_printed_as_written_until_a_signal_ends_it(self):
        for stop in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(stop.name), TempDevice() as device:
                device.reg_import("[HKCU\\Software\\orvex\\skybridge]\n\"Log\"=dword:1\n")
                process, lines, reader = self.follow(device, "--english")
                try:
                    # The log does not exist yet: its first lines come as the program writes them.
                    self.assertEqual(device.run("AppRunAtTime").returncode, 0)
                    seen = self.wait_for_line(lines, "Update finished")
                    self.assertTrue(STAMP.match(seen[0]) and seen[0].endswith(" Update started\n"), seen)
                    # A line written in two pieces is printed once, whole.
                    log = device.host_path("skybridge.txt")
                    with open(log, "ab") as file:
                        file.write("01.01.2030 10:00:00 Запуск про".encode("utf-16-le"))
                    with open(log, "ab") as file:
                        file.write("граммы\r\n01.01.2030 10:00:01 Чтение кэша...\r\n".encode("utf-16-le"))
                    seen = self.wait_for_line(lines, "Reading the cache...")
                    self.assertEqual(seen[-2:], ["01.01.2030 10:00:00 Program started\n",
                                                 "01.01.2030 10:00:01 Reading the cache...\n"])
                finally:
                    returncode, stderr = self.stop(process, reader, stop)
                self.assertEqual(returncode, 0, stderr)
                self.assertEqual(stderr, b"")

    def test_the_log_so_far_comes_first_as_it_stands(self):
        with TempDevice() as device:
            device.write_file("skybridge.txt", b"\xff\xfe" + "01.02.2024 03:04:05 Спим...\r\n\r\n".encode("utf-16-le"))
            process, lines, reader = self.follow(device)
            try:
                self.assertEqual(self.wait_for_line(lines, "Спим"), ["01.02.2024 03:04:05 Спим...\n"])
                self.assertEqual(lines.get(timeout=60), "\n")
            finally:
                self.assertEqual(self.stop(process, reader), (0, b""))

    def test_a_log_replaced_by_a_longer_one_is_printed_from_its_start(self):
        old = "".join("01.02.2024 03:04:%02d Чтение кэша...\r\n" % second for second in range(50))
        new = ["02.02.2024 05:%02d:00 Запуск программы" % minute for minute in range(60)]
        data = b"\xff\xfe" + "".join(line + "\r\n" for line in new).encode("utf-16-le")
        self.assertGreater(len(data), len(old.encode("utf-16-le")) + 2)

        def in_place(log):  # the same file, so the same inode
            with open(log, "r+b") as file:
                file.truncate(0)
                file.write(data)

        def anew(log):  # a file system may give the new file the old one's inode
            log.unlink()
            log.write_bytes(data)
        for replace in (in_place, anew):
            with self.subTest(replace.__name__), TempDevice() as device:
                log = device.write_file("skybridge.txt", b"\xff\xfe" + old.encode("utf-16-le"))
                process, lines, reader = self.follow(device)
                try:
                    self.wait_for_line(lines, "03:04:49")
                    # Replaced while the follower is held, so that it sees only the end state.
                    os.kill(process.pid, signal.SIGSTOP)
                    replace(log)
                    os.kill(process.pid, signal.SIGCONT)
                    self.assertEqual(self.wait_for_line(lines, new[-1]), [line + "\n" for line in new])
                finally:
                    self.assertEqual(self.stop(process, reader), (0, b""))

    def test_a_lone_surrogate_shows_as_a_replacement_character(self):
        with TempDevice() as device:
            line = "01.02.2024 03:04:05 Ошибка чтения файла: \\Cache"
            device.write_file("skybridge.txt", b"\xff\xfe" + line.encode("utf-16-le") + b"\x00\xdc" +
                              "\r\n01.02.2024 03:04:06 Чтение кэша...\r\n".encode("utf-16-le"))
            process, lines, reader = self.follow(device, "--english")
            try:
                self.assertEqual(self.wait_for_line(lines, "Reading the cache"),
                                 ["01.02.2024 03:04:05 Error reading the file: \\Cache\ufffd\n",
                                  "01.02.2024 03:04:06 Reading the cache...\n"])
            finally:
                self.assertEqual(self.stop(process, reader), (0, b""))


if __name__ == "__main__":
    unittest.main()
