"""skybridge-device wait: each moment reached as the program gets there, the
time-out's exit status and cause, and a waiting tool that sleeps in the
kernel (no CPU time, no wake-ups) while nothing changes on the device."""

import subprocess
import time
import unittest

from devicetool import TOOL, TempDevice, observed_now
import expected_texts as texts

LOG_ON = "[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n\"Log\"=dword:00000001\n\n" \
         "[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\n"


def cpu_ticks_and_switches(pid):
    """utime + stime in clock ticks, and the voluntary context switches, of pid."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    with open("/proc/%d/status" % pid) as status:
        switches = next(int(line.split()[1]) for line in status if line.startswith("voluntary_ctxt_switches"))
    return int(fields[11]) + int(fields[12]), switches


class WaitTest(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)
        self.device.reg_import(LOG_ON)
        self.device.weather("temp_c=-5", "sky_icon=9", "observation_time=" + observed_now())

    def wait(self, *args):
        return self.device.tool("wait", *args, check=False)

    def test_each_moment_is_reached_as_the_program_gets_there(self):
        self.device.start()
        self.device.wait_sleeping()
        self.assertEqual(self.device.log_messages()[-2:], [texts.SLEEPING, ""])
        self.assertEqual(self.wait("passes", "1", "--timeout", "0").returncode, 0)
        self.assertEqual(self.wait("lockscreen", "-5°C", "--timeout", "0").returncode, 0)
        self.assertEqual(self.wait("log", texts.PASS_LEFT, "--timeout", "0").returncode, 0)
        self.device.weather("temp_c=3")
        # The pass comes after the program's change delay: wait sleeps meanwhile.
        self.device.wait("lockscreen", "3°C")
        self.device.wait_for_passes(2)
        self.device.wait_sleeping()
        self.assertEqual(self.device.log_messages().count(texts.PASS_LEFT), 2)

    def test_the_time_running_out_fails_with_where_things_stand(self):
        cases = [
            (["sleeping"], "wait sleeping: the resident instance did not go to sleep within 0.2 s "
                           "(there is no log yet)"),
            (["passes", "1"], "wait passes: 1 update passes did not end within 0.2 s (0 ended; there is no log yet)"),
            (["lockscreen", "3°C"], "wait lockscreen: the lock screen did not show \"3°C\" within 0.2 s "
                                    "(it shows nothing: no UserWeather)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.wait(*args, "--timeout", "0.2")
                self.assertEqual((result.returncode, result.stderr.strip()), (1, message))
        self.device.reg_import("[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n\"Log\"=dword:00000000\n")
        self.assertIn("the program writes none while \"Log\" of HKEY_CURRENT_USER\\Software\\orvex\\skybridge is not 1",
                      self.wait("sleeping", "--timeout", "0").stderr)

    def test_usage_errors(self):
        for args, named in [([], "usage:"), (["sleep"], "unknown subcommand \"sleep\""),
                            (["passes", "two"], "wait passes: \"two\" is not a number of passes such as 2"),
                            (["sleeping", "--timeout", "-1"], "wait --timeout: \"-1\" is not a number of seconds"),
                            (["sleeping", "--timeout"], "--timeout wants a number of seconds"),
                            (["sleeping", "--timout", "5"], "did you mean \"--timeout\"?"),
                            (["lockscreen"], "usage:")]:
            with self.subTest(args=args):
                result = self.wait(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(named, result.stderr)

    def test_a_waiting_tool_spends_no_cpu_and_does_not_wake(self):
        waiter = subprocess.Popen([str(TOOL), "wait", "sleeping", "--timeout", "60"], env=self.device.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(waiter.communicate)
        self.addCleanup(waiter.kill)
        # Once it sleeps in poll(2), which a loaded machine may delay.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            with open("/proc/%d/wchan" % waiter.pid) as wchan:
                if "poll" in wchan.read():
                    break
            time.sleep(0.1)
        before = cpu_ticks_and_switches(waiter.pid)
        time.sleep(3)
        after = cpu_ticks_and_switches(waiter.pid)
        self.assertEqual(after, before, "CPU ticks and voluntary switches while nothing changed")
        # A change of the device wakes it, and the moment ends the wait.
        self.device.start()
        _, error = waiter.communicate(timeout=60)
        self.assertEqual(waiter.returncode, 0, error)


if __name__ == "__main__":
    unittest.main()
