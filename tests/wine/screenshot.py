"""Screenshots of a virtual X display for the Wine tests: the root window
read with xwd (x11-apps) and cut to a window's rectangle, written as PNG.
Only 24-bit displays of four bytes a pixel (Xvfb's -screen 0 WxHx24) are read."""

import struct
import subprocess
import zlib


def grab(display, rect):
    """The pixels of rect (left, top, right, bottom) on display, as rows of (r, g, b)."""
    raw = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True,
                         stdout=subprocess.PIPE, timeout=60).stdout
    header = struct.unpack(">25I", raw[:100])
    header_size, _, _, depth, width, height = header[:6]
    bytes_per_line, visual_class = header[12], header[13]
    red_mask, green_mask, blue_mask = header[14:17]
    colour_count = header[19]
    byte_order = header[7]
    # TrueColor or DirectColor (Wine may make the root's visual one), four bytes a pixel.
    if visual_class not in (4, 5) or bytes_per_line != width * 4 or depth not in (24, 32):
        raise AssertionError("display %s is not 24-bit TrueColor: %r" % (display, header))
    pixels = raw[header_size + colour_count * 12:]
    left, top, right, bottom = (max(0, rect[0]), max(0, rect[1]), min(width, rect[2]), min(height, rect[3]))
    order = "<" if byte_order == 0 else ">"
    shifts = [(mask, (mask & -mask).bit_length() - 1) for mask in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(top, bottom):
        line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
        values = struct.unpack_from("%s%dI" % (order, width), line)
        rows.append([tuple((v & mask) >> shift for mask, shift in shifts) for v in values[left:right]])
    return rows


def write_png(path, rows):
    """rows of (r, g, b) as an 8-bit RGB PNG."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(channel for pixel in row for channel in pixel) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(png)


def drawn_box(rows, background=(0, 0, 0)):
    """The smallest (left, top, right, bottom) holding every pixel that is not
    the background (Xvfb's empty root is black), or None when all are."""
    lines = [y for y, row in enumerate(rows) if any(pixel != background for pixel in row)]
    if not lines:
        return None
    columns = [x for x in range(len(rows[0])) if any(rows[y][x] != background for y in lines)]
    return (columns[0], lines[0], columns[-1] + 1, lines[-1] + 1)
