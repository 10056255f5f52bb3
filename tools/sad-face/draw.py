#!/usr/bin/env python3
"""Draws the sad cloud of the load-error and crash pages: a 198 x 136 PNG with a transparent
background, a light cloud with two eyes, a frown and a tear, antialiased by 4 x 4 supersampling.
Only the standard library is used, and the output is the same on every run, so the committed
picture can be checked by running this again:

    python3 tools/sad-face/draw.py resources/pages/sad-face.png
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 198, 136
SAMPLES = 4

CLOUD = (0xD8, 0xD8, 0xD8)
FACE = (0x36, 0x36, 0x36)  # the page's background, so the face looks cut out of the cloud
TEAR = (0x6D, 0xAE, 0xE1)  # the pages' link colour


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_rounded_rect(x, y, left, top, right, bottom, r):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return in_circle(x, y, cx, cy, r)


def in_cloud(x, y):
    return (in_circle(x, y, 66, 72, 32) or in_circle(x, y, 104, 54, 40) or in_circle(x, y, 142, 76, 28)
            or in_rounded_rect(x, y, 36, 68, 168, 112, 22))


def in_eye(x, y):
    return in_circle(x, y, 86, 74, 5.5) or in_circle(x, y, 124, 74, 5.5)


def in_frown(x, y):
    # The upper part of a ring below the eyes: a mouth turned down.
    cx, cy, radius, half_width = 105, 108, 17, 2.2
    d = math.hypot(x - cx, y - cy)
    if abs(d - radius) > half_width or y > cy - 6:
        return False
    return True


def in_tear(x, y):
    # A drop under the left eye: a circle with a point above it.
    if in_circle(x, y, 80, 96, 4.5):
        return True
    return 84 <= y <= 96 and abs(x - 80) <= (y - 84) * 4.5 / 12


def colour_at(x, y):
    if in_tear(x, y):
        return TEAR
    if in_cloud(x, y):
        return FACE if in_eye(x, y) or in_frown(x, y) else CLOUD
    return None


def pixels():
    rows = []
    for py in range(HEIGHT):
        row = bytearray([0])  # filter type 0
        for px in range(WIDTH):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c:
                        r, g, b, covered = r + c[0], g + c[1], b + c[2], covered + 1
            if covered:
                row += bytes([r // covered, g // covered, b // covered, covered * 255 // (SAMPLES * SAMPLES)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png():
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels(), 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(png())
