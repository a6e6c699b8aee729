#!/usr/bin/env python3
"""Small weather wallpapers for the emulated device, named by lock screen icon
code (5.png for icon code 5), drawn here as PNG files with zlib alone.

    scripts/wallpapers.py FOLDER [CODE ...]

writes one 270x480 picture per code (by default the codes the demo's weather
reaches, and 0). png() is also what the tests use for a picture of one colour.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 270, 480


def png(width, height, pixel):
    """PNG bytes (8-bit RGB) of a picture whose pixel(x, y) is an (r, g, b) tuple."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def _blend(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def _sky(top, bottom):
    return lambda x, y: _blend(top, bottom, y / (HEIGHT - 1))


def _with_discs(background, discs, colour):
    """background with filled discs (cx, cy, r) of one colour, edges softened."""
    def pixel(x, y):
        cover = max(min(1.0, r + 1 - math.hypot(x - cx, y - cy)) for cx, cy, r in discs)
        base = background(x, y)
        return _blend(base, colour, cover) if cover > 0 else base
    return pixel


def _with_streaks(background, colour, spacing=18):
    """background with short diagonal streaks: rain or sleet."""
    def pixel(x, y):
        base = background(x, y)
        if 300 < y < 440 and (x + y // 2) % spacing == 0 and (y // 12) % 2 == 0:
            return colour
        return base
    return pixel


def _with_bolt(background, colour):
    """background with a zigzag lightning bolt in the middle."""
    points = [(150, 170), (115, 250), (145, 250), (110, 340)]

    def near(x, y):
        for (x1, y1), (x2, y2) in zip(points, points[1:]):
            t = max(0.0, min(1.0, ((x - x1) * (x2 - x1) + (y - y1) * (y2 - y1)) / ((x2 - x1) ** 2 + (y2 - y1) ** 2)))
            if math.hypot(x - (x1 + t * (x2 - x1)), y - (y1 + t * (y2 - y1))) < 5:
                return True
        return False

    return lambda x, y: colour if near(x, y) else background(x, y)


CLOUD = [(95, 230, 42), (145, 215, 52), (195, 235, 38), (130, 255, 40), (175, 258, 34)]

PICTURES = {
    0: ("no known sky", _sky((70, 74, 82), (30, 32, 36))),
    5: ("mixed rain and snow", _with_streaks(_with_discs(_sky((88, 100, 118), (150, 160, 172)), CLOUD, (205, 210, 218)),
                                             (235, 240, 250))),
    26: ("cloudy", _with_discs(_sky((118, 126, 138), (176, 182, 190)), CLOUD, (222, 225, 230))),
    32: ("sunny", _with_discs(_sky((30, 110, 210), (150, 200, 245)), [(135, 240, 46)], (255, 214, 64))),
    38: ("scattered thunderstorms", _with_bolt(_with_discs(_sky((40, 30, 70), (90, 80, 120)), CLOUD, (70, 66, 90)),
                                                 (255, 226, 80))),
}


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    folder = Path(argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    codes = [int(code) for code in argv[2:]] or sorted(PICTURES)
    for code in codes:
        if code not in PICTURES:
            print("wallpapers.py: no picture for icon code %d" % code, file=sys.stderr)
            return 2
        (folder / ("%d.png" % code)).write_bytes(png(WIDTH, HEIGHT, PICTURES[code][1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
