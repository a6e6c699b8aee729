"""Failures that only a whole running program meets, injected through
SKYBRIDGE_FAULTS on a temporary device: each row names the failure, the
platform call that is made to fail and what the program promises then."""

import time
import unittest

from devicetool import TempDevice, observed_now

ENTER = "_____Вход  в  функцию обновления_____"
LEAVE = "_____Выход из функции обновления_____"
START = "Запуск программы"
CANCELLED = "Удаление отложенного запуска"
SLEEPING = "Спим..."
WOKE = "Процесс проснулся..."
EXIT = "Выход из программы"
READING = "Чтение кэша..."
PUBLISHED = "Передача данных в S2U2 успешно завершена"
NOTHING_TO_UPDATE = "Нет необходимости обновлять данные в S2U2, завершение обновления"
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
        self.assertNotIn("DADODODERERO closed", result.stderr)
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
        self.assertEqual(lines[:3], ["Процесс обновления запущен", "Перезапуск обновления через 900 секунд______", ENTER])
        self.assertEqual(lines[-3:], [LEAVE, "Процесс обновления завершен", ""])
        self.assertNotEqual(device.out("runat"), "", "the fallback start stands")

    def test_mutex_not_creatable_in_a_resident_start(self):
        """MutexCreate:5 -> the resident instance runs and a second start still ends it."""
        device = self.device_with("MutexCreate:%d:1" % ACCESS_DENIED)
        resident = device.start()
        device.wait_for_log(SLEEPING)
        self.assertIn("DADODODERERO closed", device.run(timeout=30).stderr)
        self.wait_until_ended(resident)
        self.assertEqual(device.log_messages()[-4:], [WOKE, CANCELLED, EXIT, ""])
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
        self.assertIn("DADODODERERO closed", device.run(timeout=30).stderr)
        self.wait_until_ended(resident)
        self.assertEqual(device.log_messages()[-4:], [WOKE, CANCELLED, EXIT, ""])

    def test_watch_failing_after_a_pass(self):
        """WatchOpen:5:2 -> the pass after a change runs, then the exit line and the instance ends."""
        device = self.device_with("WatchOpen:%d:2" % ACCESS_DENIED)
        resident = device.start()
        device.wait_for_log(SLEEPING)
        device.weather("temp_c=7", "sky_icon=9", "observation_time=" + observed_now())
        self.wait_until_ended(resident)
        lines = device.log_messages()
        self.assertEqual(lines[-7:], [WOKE, ENTER, READING, PUBLISHED, LEAVE, EXIT, ""])
        self.assertIn("7°C", device.lockscreen()["UserWeather"])
        self.assert_no_process_left(device)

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
