#!/usr/bin/env python3
"""Draws the taskbar's thumbnail-button pictures (previous, play, next, pause) as the 16 x 16,
24-bit bitmaps the client loads as its bitmap resources 111 to 114, into resources/taskbar."""
import os
import struct

SIZE = 16
BACKGROUND = (38, 38, 38)
FOREGROUND = (240, 240, 240)


def triangle(x0, x1, pointing_right):
    """The pixels of a triangle filling columns x0..x1, its point at the middle row."""
    width = x1 - x0
    pixels = set()
    for x in range(x0, x1 + 1):
        reach = (x - x0) if not pointing_right else (x1 - x)
        half = (reach * 6) // max(width, 1)
        for y in range(8 - half - 1, 8 + half + 1):
            pixels.add((x, y))
    return pixels


def bar(x0, x1):
    return {(x, y) for x in range(x0, x1 + 1) for y in range(2, 14)}


PICTURES = {
    111: bar(2, 3) | triangle(4, 8, False) | triangle(9, 13, False),  # previous
    112: triangle(4, 12, True),                                        # play
    113: triangle(2, 6, True) | triangle(7, 11, True) | bar(12, 13),    # next
    114: bar(4, 6) | bar(9, 11),                                        # pause
}


def bitmap(pixels):
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        row = b''
        for x in range(SIZE):
            r, g, b = FOREGROUND if (x, y) in pixels else BACKGROUND
            row += bytes((b, g, r))
        rows.append(row)  # 48 bytes: already a multiple of four
    data = b''.join(rows)
    info = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return header + info + data


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'resources', 'taskbar')
    os.makedirs(folder, exist_ok=True)
    for resource, pixels in PICTURES.items():
        with open(os.path.join(folder, '%d.bmp' % resource), 'wb') as out:
            out.write(bitmap(pixels))


if __name__ == '__main__':
    main()
