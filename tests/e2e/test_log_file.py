"""`skybridge-device log [--english] FILE`: a log copied from a phone, read as
the device's own log is, and not the device's log; and the refusals."""

import shutil
import tempfile
import unittest
from pathlib import Path

from devicetool import TempDevice


def phone_log(lines):
    """A log as the program writes it: UTF-16LE with a byte order mark, CR LF line ends."""
    return b"\xff\xfe" + "".join(line + "\r\n" for line in lines).encode("utf-16-le")


COPIED = ["10.03.2024 12:00:00 Запуск программы", "10.03.2024 12:00:01 Процесс обновления запущен"]
COPIED_IN_ENGLISH = ["10.03.2024 12:00:00 Program started", "10.03.2024 12:00:01 Update started"]


class LogFileTest(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)
        self.folder = Path(tempfile.mkdtemp(prefix="skybridge-log-file-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.copied = self.folder / "skybridge.txt"
        self.copied.write_bytes(phone_log(COPIED))
        # The device has a log of its own, which a named file must not show.
        self.device.write_file(r"\skybridge.txt", phone_log(["01.01.2024 00:00:00 Выход из программы"]))

    def test_the_named_file_is_printed_as_it_stands_and_in_english(self):
        self.assertEqual(self.device.out("log", self.copied), "\n".join(COPIED) + "\n")
        self.assertEqual(self.device.out("log", "--english", self.copied), "\n".join(COPIED_IN_ENGLISH) + "\n")
        self.assertEqual(self.device.out("log", self.copied, "--english"), "\n".join(COPIED_IN_ENGLISH) + "\n")

    def test_refusals(self):
        cases = [
            # (arguments, exit status, a piece of the message)
            ([str(self.folder / "missing.txt")], 1,
             "log: cannot read %s (No such file or directory)" % (self.folder / "missing.txt")),
            ([str(self.folder)], 1, "log: cannot read %s (Is a directory)" % self.folder),
            (["--follow", str(self.copied)], 2, "usage: skybridge-device log"),
            ([str(self.copied), str(self.copied)], 2, "unknown word"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = self.device.tool("log", *args, check=False)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    unittest.main()
