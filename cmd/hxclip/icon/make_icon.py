#!/usr/bin/env python3
"""Draws hxclip's icon as an .ico with 16, 32 and 48 pixel images: the same
clipboard glyph the popup paints beside its title (a board with a clip and
two text bars on the accent square). Usage: make_icon.py <out.ico>."""
import struct
import sys

ACCENT = (124, 92, 255)
TEXT = (232, 234, 242)
# Shapes on a 36-unit square, drawn in order: (x, y, w, h, radius, colour).
SHAPES = [(0, 0, 36, 36, 10, ACCENT), (8, 8, 20, 23, 3, TEXT), (11, 11, 14, 17, 2, ACCENT),
          (14, 5, 8, 6, 2, TEXT), (13, 16, 10, 2, 0, TEXT), (13, 20, 7, 2, 0, TEXT)]


def inside(u, v, x, y, w, h, r):
    if not (x <= u < x + w and y <= v < y + h):
        return False
    cx = min(max(u, x + r), x + w - r)
    cy = min(max(v, y + r), y + h - r)
    return (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def image(n):
    """32-bit BMP (bottom-up BGRA plus an all-transparent AND mask) of size n."""
    k = n / 36.0
    rows = []
    for y in range(n - 1, -1, -1):
        row = b""
        for x in range(n):
            u, v = (x + 0.5) / k, (y + 0.5) / k
            px = b"\0\0\0\0"
            for sx, sy, w, h, r, (cr, cg, cb) in SHAPES:
                if inside(u, v, sx, sy, w, h, r):
                    px = bytes((cb, cg, cr, 255))
            row += px
        rows.append(row)
    mask_row = ((n + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * n)


def main(out):
    sizes = (16, 32, 48)
    images = [image(n) for n in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    data += b"".join(images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
