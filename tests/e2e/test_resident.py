"""The program's run modes on a temporary device: the resident instance, the
second start that stops it, the scheduled start and its fallback request."""

import os
import time
import unittest
from datetime import datetime, timedelta

from devicetool import PROGRAM, TempDevice, observed_now
import expected_texts as texts

ENTER = texts.PASS_ENTERED
LEAVE = texts.PASS_LEFT


def with_logging(device):
    device.reg_import('[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"Log"=dword:00000001\n')


def is_subsequence(wanted, lines):
    position = 0
    for line in lines:
        if position < len(wanted) and line == wanted[position]:
            position += 1
    return position == len(wanted)


def device_now(device):
    return datetime.strptime(device.out("clock").strip(), "%Y-%m-%d %H:%M:%S")


def pending(device):
    line = device.out("runat").strip()
    if not line:
        return None
    date, clock, path = line.split(" ", 2)
    return datetime.strptime(date + " " + clock, "%Y-%m-%d %H:%M:%S"), path


class ResidentTest(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)
        with_logging(self.device)
        self.device.weather("temp_c=-5", "sky_icon=9", "observation_time=" + observed_now())

    def test_second_start_quits_the_first_and_a_third_becomes_resident(self):
        first = self.device.start()
        self.device.wait_sleeping()
        closing = self.device.run()
        self.assertEqual(closing.returncode, 0)
        self.assertIn(texts.CLOSED_MESSAGE, closing.stderr)
        first.wait(timeout=10)
        self.assertEqual(first.returncode, 0)

        lines = self.device.log_messages()
        self.assertTrue(is_subsequence(
            [texts.PROGRAM_START, texts.CANCELLED, ENTER, LEAVE, texts.SLEEPING, "",
             texts.PROGRAM_START, texts.CANCELLED,
             texts.UNLOAD_REQUESTED, "",
             texts.WOKE, texts.PROGRAM_EXIT, ""], lines), lines)
        self.assertEqual(lines.count(ENTER), 1, "the quit request runs no pass")
        # Stopped while it slept: nothing can be pending, so the quit removes nothing again.
        self.assertEqual(lines[-3:], [texts.WOKE, texts.PROGRAM_EXIT, ""])
        self.assertIsNone(pending(self.device))

        third = self.device.start()
        self.device.wait_sleeping()
        self.assertEqual(self.device.log_messages().count(ENTER), 2)
        self.assertIsNone(third.poll(), "the third start stays resident")
        self.assertIn(texts.CLOSED_MESSAGE, self.device.run().stderr)
        third.wait(timeout=10)

    def test_a_stop_during_the_pause_leaves_nothing_pending_and_nothing_running(self):
        # The pass after the pause asks for the next start (AutoUpdate, or the
        # 900-second retry when the observation time is missing).
        self.device.reg_import('[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"AutoUpdate"=dword:00000001\n'
                               '[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\n')
        resident = self.device.start()
        self.device.wait_sleeping()
        self.device.weather("temp_c=2", "sky_icon=5")
        self.device.wait_for_log(texts.WOKE)
        closing = self.device.run()
        self.assertIn("DADODODERERO closed", closing.stderr)
        resident.wait(timeout=60)
        self.assertEqual(resident.returncode, 0)

        lines = self.device.log_messages()
        unload = lines.index(texts.UNLOAD_REQUESTED)
        self.assertIn(ENTER, lines[unload:], "the pass after the pause ran after the stop")
        self.assertTrue(any(line.startswith((texts.RESTART_IN_FORMAT.split("%")[0], texts.NEXT_UPDATE_AT_FORMAT.split("%")[0]))
                            for line in lines[unload:]), lines)
        self.assertEqual(lines[-4:], [texts.WOKE, texts.CANCELLED, texts.PROGRAM_EXIT, ""])
        self.assertIn("2°C", self.device.lockscreen()["UserWeather"])
        self.assertIsNone(pending(self.device))
        # The removal stops the waker of the pass's request: nothing runs on the device.
        deadline = time.monotonic() + 30
        while self.device._device_processes():
            self.assertLess(time.monotonic(), deadline, "a process of the device still runs")
            time.sleep(0.1)

    def test_scheduled_start_requests_its_fallback_and_the_resident_start_removes_it(self):
        before = device_now(self.device)
        result = self.device.run("AppRunAtTime")
        after = device_now(self.device)
        self.assertEqual(result.returncode, 0)
        request = pending(self.device)
        self.assertIsNotNone(request)
        when, path = request
        self.assertEqual(os.path.realpath(path), os.path.realpath(PROGRAM))
        # 900 s after the moment of the request, which lies within the run (whole seconds).
        second = timedelta(seconds=1)
        self.assertGreaterEqual(when, before + timedelta(seconds=900) - second)
        self.assertLessEqual(when, after + timedelta(seconds=900) + second)
        lines = self.device.log_messages()
        self.assertEqual(lines[:2], [texts.UPDATE_STARTED, texts.RESTART_IN_FORMAT % 900])
        self.assertEqual(lines[-2:], [texts.UPDATE_FINISHED, ""])

        # `runat fire` starts the pending request as the device would: scheduled mode again.
        self.device.tool("runat", "fire")
        self.assertEqual(self.device.log_messages().count(texts.UPDATE_STARTED), 2)
        self.assertIsNotNone(pending(self.device), "the fired start requested its own fallback")

        resident = self.device.start()
        self.device.wait_sleeping()
        self.assertIsNone(pending(self.device))
        self.device.run()
        resident.wait(timeout=10)

    def test_resident_mode_ends_after_its_first_pass_when_the_folder_cannot_be_watched(self):
        self.device.reg_import('[HKEY_CURRENT_USER\\Software\\Spb Software House\\Spb Weather\\Settings]\n'
                               '"Cache Dir"="\\\\Nowhere\\\\"\n')
        process = self.device.start()
        process.wait(timeout=20)
        lines = self.device.log_messages()
        self.assertTrue(is_subsequence([texts.PROGRAM_START, ENTER, LEAVE, texts.PROGRAM_EXIT, ""], lines), lines)
        self.assertNotIn(texts.SLEEPING, lines)


if __name__ == "__main__":
    unittest.main()
