#!/usr/bin/env python3
"""Draws the module's images: the two 16 x 16 play marks of the playlist
(103: the play triangle, 1015: the pause sign; white on RGB(130, 130, 130),
24 bits per pixel), the icon group 105 (16 x 16 and 32 x 32) and the drag
cursor 104 (32 x 32, monochrome). Standard library only; writes next to this
script unless a folder is given."""

import os
import struct
import sys

GREY = (130, 130, 130)
WHITE = (255, 255, 255)
DARK = (60, 60, 60)


def play_triangle(x, y, size=16):
    """A right-pointing triangle: left edge at 5/16, tip at 12/16, rows 3..12."""
    s = size / 16.0
    cx, cy = (x + 0.5) / s, (y + 0.5) / s
    if cx < 5 or cy < 3 or cy > 13:
        return False
    half = 5.0 * (1.0 - (cx - 5) / 7.0)  # half height shrinks toward the tip
    return abs(cy - 8) <= half


def pause_sign(x, y, size=16):
    """Two bars of 3 columns (4..6 and 9..11), rows 3..12."""
    s = size / 16.0
    cx, cy = int(x / s), int(y / s)
    return 3 <= cy <= 12 and (4 <= cx <= 6 or 9 <= cx <= 11)


def pixels(shape, size, ink=WHITE, paper=GREY, border=None):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if border and (x in (0, size - 1) or y in (0, size - 1)):
                row.append(border)
            else:
                row.append(ink if shape(x, y, size) else paper)
        rows.append(row)
    return rows  # top row first


def dib_rows_24(rows):
    """Bottom-up BGR rows, each padded to 4 bytes."""
    out = b""
    for row in reversed(rows):
        line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
        out += line + b"\0" * ((4 - len(line) % 4) % 4)
    return out


def info_header(width, height, bits, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 2835, 2835, 0, 0)


def bmp(rows):
    size = len(rows)
    data = dib_rows_24(rows)
    header = info_header(size, size, 24, len(data))
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(data), 0, 0, 14 + len(header))
    return file_header + header + data


def mask_rows(bits_rows):
    """1-bit rows, bottom-up, each padded to 4 bytes."""
    out = b""
    for row in reversed(bits_rows):
        line = bytearray((len(row) + 7) // 8)
        for x, bit in enumerate(row):
            if bit:
                line[x // 8] |= 0x80 >> (x % 8)
        out += bytes(line) + b"\0" * ((4 - len(line) % 4) % 4)
    return out


def icon_image_24(rows):
    size = len(rows)
    xor = dib_rows_24(rows)
    andmask = mask_rows([[0] * size for _ in range(size)])  # opaque everywhere
    return info_header(size, size * 2, 24, len(xor) + len(andmask)) + xor + andmask


def group_file(kind, images, hotspots=None):
    """An .ico (kind 1) or .cur (kind 2) file of (width, image bytes, colours)."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for i, (size, data, colours) in enumerate(images):
        if kind == 1:
            planes, bits = 1, 24
        else:
            planes, bits = hotspots[i]
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, planes, bits, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def drag_cursor():
    """A 32 x 32 arrow with a small bar below it: black outline, white fill,
    transparent elsewhere; hot spot at the tip (0, 0)."""
    size = 32
    fill = [[False] * size for _ in range(size)]
    for y in range(17):
        for x in range(size):
            if x <= y * 0.6 and y < 16:
                fill[y][x] = True
    for y in range(20, 25):
        for x in range(2, 14):
            fill[y][x] = True

    def inside(x, y):
        return 0 <= x < size and 0 <= y < size and fill[y][x]

    xor_rows, and_rows = [], []
    for y in range(size):
        xr, ar = [], []
        for x in range(size):
            if not inside(x, y):
                xr.append(0)
                ar.append(1)  # transparent
            else:
                edge = not all(inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                xr.append(0 if edge else 1)  # black outline, white fill
                ar.append(0)
        xor_rows.append(xr)
        and_rows.append(ar)
    palette = struct.pack("<4B4B", 0, 0, 0, 0, 255, 255, 255, 0)
    xor = mask_rows(xor_rows)
    andmask = mask_rows(and_rows)
    image = info_header(size, size * 2, 1, len(xor) + len(andmask)) + palette + xor + andmask
    return group_file(2, [(size, image, 2)], hotspots=[(0, 0)])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {
        "play_mark.bmp": bmp(pixels(play_triangle, 16)),
        "pause_mark.bmp": bmp(pixels(pause_sign, 16)),
        "sonavire.ico": group_file(
            1,
            [(16, icon_image_24(pixels(play_triangle, 16, border=DARK)), 0),
             (32, icon_image_24(pixels(play_triangle, 32, border=DARK)), 0)]),
        "drag.cur": drag_cursor(),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
