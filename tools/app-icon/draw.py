#!/usr/bin/env python3
"""Draws the program's icon (its icon resource 101, the first icon of the executable): a note on a
rounded square in the web application's bar colours, 48 x 48 with alpha, as the PNG the client
compiles in, into resources/icon."""
import os
import struct
import zlib

SIZE = 48
RADIUS = 9
SQUARE = (233, 162, 59)  # the bar's colour
NOTE = (29, 53, 87)      # the bar's text colour


def inside_square(x, y):
    """Whether the pixel's centre lies in the square with rounded corners."""
    cx, cy = x + 0.5, y + 0.5
    nx = min(max(cx, RADIUS), SIZE - RADIUS)
    ny = min(max(cy, RADIUS), SIZE - RADIUS)
    return (cx - nx) ** 2 + (cy - ny) ** 2 <= RADIUS ** 2


def in_note(x, y):
    """A quaver: an oval head, a stem, and a flag."""
    cx, cy = x + 0.5, y + 0.5
    head = ((cx - 19) / 7.5) ** 2 + ((cy - 33) / 5.5) ** 2 <= 1
    stem = 24.5 <= cx <= 27.5 and 11 <= cy <= 33
    flag = 27.5 <= cx <= 35 and 11 <= cy <= 11 + (cx - 27.5) * 1.2 + 4 and cy >= 11 + (cx - 27.5) * 1.2
    return head or stem or flag


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + row for row in rows)  # filter "none" on every row
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def main():
    rows = []
    for y in range(SIZE):
        row = b''
        for x in range(SIZE):
            if not inside_square(x, y):
                row += bytes((0, 0, 0, 0))
            else:
                row += bytes((*(NOTE if in_note(x, y) else SQUARE), 255))
        rows.append(row)
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'resources', 'icon')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, '101.png'), 'wb') as out:
        out.write(png(SIZE, SIZE, rows))


if __name__ == '__main__':
    main()
