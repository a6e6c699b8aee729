"""The resident instance's watch loop: a change in the cache folder leads to a
pass after the 8-second pause, which puts the new weather on the lock screen
within a second after it; changes during the pause and the pass lead to no
further pass."""

import time
import unittest

from devicetool import TempDevice, observed_now
import expected_texts as texts

ENTER = texts.PASS_ENTERED


class WatchTest(unittest.TestCase):
    def test_a_change_wakes_a_pass_after_the_pause_and_changes_meanwhile_do_not(self):
        device = TempDevice()
        self.addCleanup(device.cleanup)
        device.reg_import('[HKEY_CURRENT_USER\\Software\\orvex\\skybridge]\n"Log"=dword:00000001\n'
                          '"wwpPath"="\\\\Walls"\n'
                          '[HKEY_CURRENT_USER\\Software\\Z_U\\S2U2]\n')
        for name in ("5.jpg", "32.png"):
            device.write_file("\\Walls\\" + name, b"image")
        observed = observed_now()
        device.weather("temp_c=-5", "sky_icon=9", "observation_time=" + observed)
        resident = device.start()
        device.wait_sleeping()
        self.assertEqual(device.lockscreen(), {"UserWeather": "C|5|-5°C", "Wallpaper": "\\Walls\\5.jpg"})

        changed = time.monotonic()
        device.weather("temp_c=3", "sky_icon=9", "observation_time=" + observed)
        device.wait_for_log(texts.WOKE)
        time.sleep(2)
        # Inside the pause: this change must not lead to another pass, but
        # the pass after the pause reads it.
        device.weather("temp_c=4", "sky_icon=2", "observation_time=" + observed)
        expected = {"UserWeather": "C|32|4°C", "Wallpaper": "\\Walls\\32.png"}
        while device.lockscreen() != expected:
            self.assertLess(time.monotonic() - changed, 15, device.log())
            time.sleep(0.02)
        elapsed = time.monotonic() - changed
        self.assertGreaterEqual(elapsed, 8.0)
        self.assertLess(elapsed, 9.0, "published later than a second after the pause")

        while device.log_messages().count(texts.SLEEPING) < 2:
            time.sleep(0.05)
        time.sleep(1.5)
        lines = device.log_messages()
        self.assertEqual(lines.count(ENTER), 2, lines)
        self.assertEqual(lines.count(texts.WOKE), 1, lines)

        device.run()
        resident.wait(timeout=10)


if __name__ == "__main__":
    unittest.main()
