"""A stop leaves nothing pending and nothing running, whatever ran at that
moment: the resident instance asleep or in a wake, a scheduled start waiting
for the mutex or in its pass. And a scheduled start keeps the device awake
(unattended mode) from its start to its end, a resident one never asks."""

import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))

from devicetool import AUTO_UPDATE_SETTINGS as SETTINGS, TempDevice, observed_now  # noqa: E402
import expected_texts as texts  # noqa: E402
from http_test_server import Response, TestHttpServer  # noqa: E402

ENTER = texts.PASS_ENTERED
REQUEST_PREFIXES = (texts.RESTART_IN_FORMAT.split("%")[0], texts.NEXT_UPDATE_AT_FORMAT.split("%")[0])


class StopTest(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)
        self.device.reg_import(SETTINGS)
        self.device.weather("temp_c=-5", "sky_icon=9", "observation_time=" + observed_now())

    def wait_until_log_counts(self, text, count, timeout=30.0):
        deadline = time.monotonic() + timeout
        while self.device.log_messages().count(text) < count:
            self.assertLess(time.monotonic(), deadline, "the log never showed %r %d times:\n%s"
                            % (text, count, self.device.log()))
            time.sleep(0.05)

    def assert_nothing_pending_or_running(self):
        self.assertEqual(self.device.out("runat"), "", "a start stays pending after the stop")
        deadline = time.monotonic() + 30
        while self.device._device_processes():
            self.assertLess(time.monotonic(), deadline, "a process of the device still runs")
            time.sleep(0.1)

    def stop(self):
        closing = self.device.run()
        self.assertIn(texts.CLOSED_MESSAGE, closing.stderr)

    def test_a_scheduled_start_that_waited_for_the_mutex_through_a_stop_asks_for_nothing(self):
        resident = self.device.start()
        self.device.wait_sleeping()
        # A change: the resident instance holds the mutex through its pause and pass.
        self.device.weather("temp_c=2", "sky_icon=5")
        self.device.wait_for_log(texts.WOKE)
        scheduled = self.device.start("AppRunAtTime")
        self.device.wait_for_log(texts.UPDATE_STARTED)
        self.stop()
        resident.wait(timeout=60)
        scheduled.wait(timeout=60)

        lines = self.device.log_messages()
        self.assertNotIn(texts.RESTART_IN_FORMAT % 900, lines, "the scheduled start asked for its fallback")
        self.assertEqual(lines.count(ENTER), 2, "the scheduled start ran a pass after the stop")
        self.assertIn(texts.UPDATE_FINISHED, lines)
        quit = lines.index(texts.WOKE, lines.index(texts.UNLOAD_REQUESTED))
        self.assertEqual(lines[quit:quit + 3], [texts.WOKE, texts.CANCELLED, texts.PROGRAM_EXIT],
                         "the stop came during the wake: its request is removed")
        self.assert_nothing_pending_or_running()

    def test_a_scheduled_pass_that_runs_through_a_stop_leaves_nothing_pending(self):
        # The stop comes while the scheduled start downloads, with the mutex
        # held; its pass then reads a cache folder that the resident instance
        # does not watch, where the observation time is missing, and asks for
        # a retry after the stop.
        server = TestHttpServer(Response(200, b"<html>no weather here</html>\r\n"), on_request=lambda _: self.stop())
        server.start()
        self.addCleanup(server.stop)
        self.device.tool("net", "route", "weather.example", "127.0.0.1:%d" % server.port)
        resident = self.device.start()
        self.device.wait_sleeping()
        self.device.reg_import("[HKEY_CURRENT_USER\\Software\\Spb Software House\\Spb Weather\\Settings]\n"
                               "\"Cache Dir\"=\"\\\\Other Cache\\\\\"\n")
        self.device.weather("temp_c=3", "sky_icon=5")

        scheduled = self.device.run("AppRunAtTime")
        self.assertEqual(scheduled.returncode, 0)
        resident.wait(timeout=60)

        lines = self.device.log_messages()
        self.assertEqual(len(server.requests), 1)
        after_stop = lines[lines.index(texts.UNLOAD_REQUESTED):]
        self.assertTrue(any(line.startswith(REQUEST_PREFIXES) for line in after_stop), lines)
        self.assertEqual(lines[-4:], [texts.WOKE, texts.CANCELLED, texts.PROGRAM_EXIT, ""])
        self.assert_nothing_pending_or_running()


class UnattendedModeTest(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)
        self.device.reg_import(SETTINGS)
        self.device.weather("temp_c=-5", "sky_icon=9", "observation_time=" + observed_now())

    def power_events(self):
        return self.device.out("power").splitlines()

    def test_a_scheduled_start_is_awake_from_its_start_to_its_end_and_a_resident_one_never_asks(self):
        resident = self.device.start()
        self.device.wait_sleeping()
        self.assertEqual(self.power_events(), [])

        scheduled = self.device.start("AppRunAtTime")
        scheduled.wait(timeout=60)
        self.assertEqual(scheduled.returncode, 0)
        self.assertEqual(self.power_events(),
                         ["unattended on pid %d" % scheduled.pid, "unattended off pid %d" % scheduled.pid])

        self.device.run()
        resident.wait(timeout=30)
        self.assertEqual(len(self.power_events()), 2, "the resident instance and its stop ask for nothing")


if __name__ == "__main__":
    unittest.main()
