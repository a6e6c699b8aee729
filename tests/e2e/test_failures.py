"""Failures that only a whole running program meets, injected through
SKYBRIDGE_FAULTS on a temporary device: each row names the failure, the
platform call that is made to fail and what the program promises then."""

import time
import unittest

from devicetool import TempDevice, observed_now
import expected_texts as texts

ENTER = texts.PASS_ENTERED
LEAVE = texts.PASS_LEFT
START = texts.PROGRAM_START
CANCELLED = texts.CANCELLED
SLEEPING = texts.SLEEPING
WOKE = texts.WOKE
EXIT = texts.PROGRAM_EXIT
READING = texts.READING_CACHE
PUBLISHED = texts.PUBLISHED
NOTHING_TO_UPDATE = texts.NOTHING_TO_UPDATE
FIRST_PASS = [START, CANCELLED, ENTER, READING, PUBLISHED, LEAVE]

ACCESS_DENIED = 5
INVALID_HANDLE = 6



class FailureRowTest(unittest.TestCase):
    """A device with logging on, the lock screen's key and a city's weather."""

    def device_with(self, faults):
        device = TempDevice(extra_env={"SKYBRIDGE_FAULTS": faults})
        self.addCleanup(device.cleanup)
        device.reg_import('[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"Log"=dword:00000001\n\n'
                          '[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\n')
        device.weather("temp_c=-5", "sky_icon=9", "observation_time=" + observed_now())
        return device

    def wait_until_ended(self, process, timeout=30):
        try:
            process.wait(timeout=timeout)
        except Exception:
            self.fail("the program did not end")
        self.assertEqual(process.returncode, 0)

    def wait_for_lines(self, device, count, timeout=30.0):
        """The log's messages once it holds at least count of them."""
        deadline = time.monotonic() + timeout
        while True:
            lines = device.log_messages()
            if len(lines) >= count:
                return lines
            if time.monotonic() > deadline:
                self.fail("the log never reached %d lines:\n%s" % (count, "\n".join(lines)))
            time.sleep(0.05)

    def assert_no_process_left(self, device):
        self.assertEqual(device._device_processes(), [])

    def test_quit_event_not_creatable(self):
        """EventCreate:5 -> the resident start ends with 0: no pass, no message box, nothing pending."""
        device = self.device_with("EventCreate:%d:1" % ACCESS_DENIED)
        result = device.run(timeout=30)
        self.assertEqual(result.returncode, 0)
        self.assertNotIn(texts.CLOSED_MESSAGE, result.stderr)
        self.assertEqual(device.log_messages(), [START, CANCELLED])
        self.assertEqual(device.lockscreen()["UserWeather"], "")
        self.assertEqual(device.out("runat"), "")
        self.assert_no_process_left(device)

    def test_mutex_not_creatable_in_a_scheduled_start(self):
        """MutexCreate:5 -> the scheduled start runs unserialised: its fallback, its pass, its last line."""
        device = self.device_with("MutexCreate:%d:1" % ACCESS_DENIED)
        result = device.run("AppRunAtTime", timeout=30)
        self.assertEqual(result.returncode, 0)
        lines = device.log_messages()
        self.assertEqual(lines[:3], [texts.UPDATE_STARTED, texts.RESTART_IN_FORMAT % 900, ENTER])
        self.assertEqual(lines[-3:], [LEAVE, texts.UPDATE_FINISHED, ""])
        self.assertNotEqual(device.out("runat"), "", "the fallback start stands")

    def test_mutex_not_creatable_in_a_resident_start(self):
        """MutexCreate:5 -> the resident instance runs and a second start still ends it."""
        device = self.device_with("MutexCreate:%d:1" % ACCESS_DENIED)
        resident = device.start()
        device.wait_sleeping()
        self.assertIn(texts.CLOSED_MESSAGE, device.run(timeout=30).stderr)
        self.wait_until_ended(resident)
        self.assertEqual(device.log_messages()[-3:], [WOKE, EXIT, ""])
        self.assert_no_process_left(device)

    def test_watch_failing_at_the_first_arm(self):
        """WatchOpen:5:1 -> the first pass runs, the exit line, the instance ends by itself."""
        device = self.device_with("WatchOpen:%d:1" % ACCESS_DENIED)
        resident = device.start()
        self.wait_until_ended(resident)
        self.assertEqual(device.log_messages(), FIRST_PASS + [EXIT, ""])
        self.assertIn("-5°C", device.lockscreen()["UserWeather"])
        self.assert_no_process_left(device)

    def test_two_handle_wait_failing(self):
        """WaitTwo:6:1 -> a wake without the pause: settings read, a pass, the watch armed again."""
        device = self.device_with("WaitTwo:%d:1" % INVALID_HANDLE)
        resident = device.start()
        wanted = FIRST_PASS + [SLEEPING, "", WOKE, ENTER, NOTHING_TO_UPDATE, LEAVE, SLEEPING, ""]
        lines = self.wait_for_lines(device, len(wanted))
        self.assertEqual(lines[:len(wanted)], wanted)
        self.assertIsNone(resident.poll(), "the instance goes on watching")

        # Armed again: a change still wakes it, and a second start still ends it.
        device.weather("temp_c=3", "sky_icon=9", "observation_time=" + observed_now())
        self.assertIn("3°C", self.wait_for_lockscreen(device, "3°C"))
        self.assertIn(texts.CLOSED_MESSAGE, device.run(timeout=30).stderr)
        self.wait_until_ended(resident)
        self.assertEqual(device.log_messages()[-3:], [WOKE, EXIT, ""])

    def test_watch_failing_after_a_pass(self):
        """WatchOpen:5:2 -> the pass after a change runs, then the exit line and the instance ends."""
        device = self.device_with("WatchOpen:%d:2" % ACCESS_DENIED)
        resident = device.start()
        device.wait_sleeping()
        device.weather("temp_c=7", "sky_icon=9", "observation_time=" + observed_now())
        self.wait_until_ended(resident)
        lines = device.log_messages()
        self.assertEqual(lines[-7:], [WOKE, ENTER, READING, PUBLISHED, LEAVE, EXIT, ""])
        self.assertIn("7°C", device.lockscreen()["UserWeather"])
        self.assert_no_process_left(device)

    def test_a_fault_that_cannot_be_aimed_ends_the_program_with_code_2(self):
        """A misspelt call or a malformed entry: one line on stderr, exit 2, the device untouched."""
        for faults, named in (("RegWriteStrng:5", '"RegWriteStrng"'), ("FileWrite@*.tmp:disk-full", "*.tmp")):
            with self.subTest(faults=faults):
                device = self.device_with("")
                device.env["SKYBRIDGE_FAULTS"] = faults
                result = device.run(timeout=30)
                del device.env["SKYBRIDGE_FAULTS"]
                self.assertEqual(result.returncode, 2)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("SKYBRIDGE_FAULTS: "), result.stderr)
                self.assertIn(named, result.stderr)
                self.assertEqual(device.log_messages(), [])
                self.assertEqual(device.lockscreen()["UserWeather"], "")

    def test_a_fault_aimed_by_path_fails_only_that_file(self):
        """FileOpen@*skybridge.txt:5:1:always -> no log line at all, and the pass still publishes."""
        device = self.device_with("FileOpen@*skybridge.txt:%d:1:always" % ACCESS_DENIED)
        resident = device.start()
        self.assertIn("-5°C", self.wait_for_lockscreen(device, "-5°C"))
        self.assertIn(texts.CLOSED_MESSAGE, device.run(timeout=30).stderr)
        self.wait_until_ended(resident)
        self.assertEqual(device.log_messages(), [])

    def wait_for_lockscreen(self, device, text, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            line = device.lockscreen().get("UserWeather", "")
            if text in line:
                return line
            if time.monotonic() > deadline:
                self.fail("the lock screen never showed %r; log:\n%s" % (text, device.log()))
            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
