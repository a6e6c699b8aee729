"""The lock screen as a picture, in a real headless browser (Debian's
chromium, installed here when missing): the page that `lockscreen --html`
writes renders, carries the weather line's decoded pieces and the raw values,
and its screenshot through `lockscreen --png` shows the wallpaper; without a
browser, --png says how to get one."""

import base64
import html.parser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

from devicetool import TOOL, TempDevice

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts"))

from wallpapers import png  # noqa: E402

WALLPAPER_COLOUR = (200, 40, 160)
PAGE_BACKGROUND = (0x20, 0x24, 0x2B)
LINE = "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ] 745 14:05 09:30"


def find_browser():
    """chromium on PATH, installed with the project's installer when missing; None when it cannot be."""
    browser = shutil.which("chromium")
    if browser:
        return browser, ""
    result = subprocess.run([str(ROOT / "scripts" / "install-packages.sh"), "chromium"], capture_output=True,
                            text=True, stdin=subprocess.DEVNULL, timeout=1800)
    lines = (result.stdout + result.stderr).strip().splitlines()
    return shutil.which("chromium"), lines[-1] if lines else "exit %d" % result.returncode


def read_png(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG, as a browser writes its screenshots."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


class ElementTexts(html.parser.HTMLParser):
    """The text of every element with an id, and the attributes of each such element."""

    def __init__(self):
        super().__init__()
        self.texts, self.attributes, self._open = {}, {}, []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.texts[attrs["id"]] = ""
            self.attributes[attrs["id"]] = attrs
        if tag not in ("img", "meta", "br"):
            self._open.append(attrs.get("id"))

    def handle_endtag(self, tag):
        if tag not in ("img", "meta", "br") and self._open:
            self._open.pop()

    def handle_data(self, data):
        for element in self._open:
            if element:
                self.texts[element] += data


def page_elements(html_text):
    parser = ElementTexts()
    parser.feed(html_text)
    return parser


class LockScreenCase(unittest.TestCase):
    def setUp(self):
        self.device = TempDevice()
        self.addCleanup(self.device.cleanup)
        device = self.device
        device.tool("tz", "UTC")
        device.tool("clock", "set", "2030-06-01 14:07:00")
        device.reg_import("[HKCU\\Software\\orvex\\skybridge]\n\"ShowLastUpdateTime\"=dword:1\n"
                          "[HKCU\\Software\\Z_U\\S2U2]\n\"UserWeather\"=\"%s\"\n"
                          "\"Wallpaper\"=\"\\\\Walls\\\\5.png\"\n" % LINE)
        self.wallpaper = png(270, 480, lambda x, y: WALLPAPER_COLOUR)
        device.write_file(r"\Walls\5.png", self.wallpaper)


class PageInBrowserTest(LockScreenCase):
    @classmethod
    def setUpClass(cls):
        cls.browser, why = find_browser()
        if not cls.browser:
            raise unittest.SkipTest("chromium is not installed and cannot be installed (%s)" % why)

    def browser_dom(self, page):
        with tempfile.TemporaryDirectory(prefix="skybridge-dom-") as profile:
            command = [self.browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-sync",
                       "--disable-background-networking", "--disable-component-update", "--disable-dev-shm-usage",
                       "--user-data-dir=" + profile, "--dump-dom", page.as_uri()]
            if os.geteuid() == 0:
                command.insert(1, "--no-sandbox")
            result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        return result.stdout

    def test_the_rendered_page_carries_the_decoded_pieces_and_the_raw_values(self):
        page = self.device.folder / "lockscreen.html"
        self.device.tool("lockscreen", "--html", page)
        elements = page_elements(self.browser_dom(page))
        expected = {
            "piece-icon-code": "5", "piece-temperature": "-5 °C", "piece-wind": "3 m/s",
            "piece-wind-chill": "-9 °C", "piece-humidity": "80 %", "piece-dew-point": "-7 °C",
            "piece-pressure": "745", "piece-last-update": "14:05", "piece-observation-time": "09:30",
            "raw-user-weather": LINE, "raw-wallpaper": r"\Walls\5.png", "lock-date": "Saturday 1 June 2030",
            "device-zone": "UTC",
        }
        for element, text in expected.items():
            self.assertEqual(elements.texts.get(element), text, element)
        self.assertIn(elements.texts["lock-time"], ("14:07", "14:08"))
        self.assertIn("mixed rain and snow", elements.texts["lock-icon"])
        source = elements.attributes["wallpaper-image"]["src"]
        self.assertTrue(source.startswith("data:image/png;base64,"), source[:40])
        self.assertEqual(base64.b64decode(source.partition(",")[2]), self.wallpaper)

    def test_the_screenshot_shows_the_wallpaper(self):
        shot = self.device.folder / "lockscreen.png"
        result = self.device.tool("lockscreen", "--png", shot, timeout=300)
        self.assertEqual((result.stdout, result.stderr), ("", ""))
        width, height, rows = read_png(shot.read_bytes())
        self.assertEqual((width, height), (960, 600))
        # The phone's middle, between the clock and the weather, is wallpaper;
        # the page around it is the page's own background.
        for x, y in ((175, 280), (80, 200), (270, 320), (60, 170)):
            for got, wanted in zip(rows[y][x], WALLPAPER_COLOUR):
                self.assertLessEqual(abs(got - wanted), 6, ((x, y), rows[y][x]))
        self.assertEqual(rows[590][940], PAGE_BACKGROUND)


class PageWithoutBrowserTest(LockScreenCase):
    def test_png_without_a_browser_says_how_to_install_one(self):
        cases = [
            ({"SKYBRIDGE_BROWSER": "/nonexistent/chromium"}, "SKYBRIDGE_BROWSER names \"/nonexistent/chromium\""),
            ({"SKYBRIDGE_BROWSER": "", "PATH": str(self.device.folder)}, "no headless browser found"),
        ]
        for variables, cause in cases:
            with self.subTest(cause):
                self.device.env.update(variables)
                result = self.device.tool("lockscreen", "--png", self.device.folder / "x.png", check=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(cause, result.stderr)
                self.assertIn("scripts/install-packages.sh chromium", result.stderr)
                self.assertFalse((self.device.folder / "x.png").exists())

    def test_a_missing_wallpaper_file_is_said_on_the_page(self):
        self.device.host_path(r"\Walls\5.png").unlink()
        page = self.device.folder / "lockscreen.html"
        self.device.tool("lockscreen", "--html", page)
        elements = page_elements(page.read_text(encoding="utf-8"))
        self.assertEqual(elements.texts["wallpaper-file"], "no such file on the device")
        self.assertEqual(elements.texts["no-wallpaper"], "The wallpaper file cannot be read")
        self.assertNotIn("wallpaper-image", elements.texts)
        self.assertEqual(elements.texts["piece-temperature"], "-5 °C")

    def test_a_wallpaper_reached_through_a_link_out_of_the_device_is_not_embedded(self):
        outside = self.device.folder / "host.png"
        outside.write_bytes(self.wallpaper)
        wallpaper = self.device.host_path(r"\Walls\5.png")
        wallpaper.unlink()
        wallpaper.symlink_to(outside)
        page = self.device.folder / "lockscreen.html"
        self.device.tool("lockscreen", "--html", page)
        text = page.read_text(encoding="utf-8")
        elements = page_elements(text)
        self.assertEqual(elements.texts["no-wallpaper"], "The wallpaper file cannot be read")
        self.assertNotIn("wallpaper-image", elements.texts)
        self.assertNotIn(base64.b64encode(self.wallpaper).decode("ascii")[:64], text)

    def test_a_wallpaper_above_the_embedded_size_is_named_instead(self):
        size = (4 << 20) + 1
        self.device.write_file(r"\Walls\5.png", self.wallpaper + b"\0" * (size - len(self.wallpaper)))
        page = self.device.folder / "lockscreen.html"
        result = self.device.tool("lockscreen", "--html", page)
        self.assertEqual(result.stderr, "lockscreen --html: the wallpaper \\Walls\\5.png is %d bytes, more than the "
                         "4194304 that a page embeds: the page names it instead\n" % size)
        self.assertLess(page.stat().st_size, 64 << 10)
        elements = page_elements(page.read_text(encoding="utf-8"))
        self.assertEqual(elements.texts["no-wallpaper"], "The wallpaper file is too large to show here: \\Walls\\5.png")
        self.assertEqual(elements.texts["wallpaper-file"],
                         "%d bytes, more than the 4194304 that the page embeds: not embedded" % size)
        # At the limit it is embedded still.
        self.device.write_file(r"\Walls\5.png", self.wallpaper + b"\0" * ((4 << 20) - len(self.wallpaper)))
        self.assertEqual(self.device.tool("lockscreen", "--html", page).stderr, "")
        self.assertIn("wallpaper-image", page_elements(page.read_text(encoding="utf-8")).texts)


if __name__ == "__main__":
    unittest.main()
