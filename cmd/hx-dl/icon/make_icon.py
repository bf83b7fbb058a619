#!/usr/bin/env python3
"""Draws hx-dl's icon as an .ico with 16, 32 and 48 pixel images: a violet
ground with a white downward arrow (a bar over a widening head, drawn on a
16-pixel grid and scaled). Usage: make_icon.py <out.ico>."""
import struct
import sys

ACCENT = (124, 92, 255)


def image(n):
    """32-bit BMP (bottom-up BGRA plus an all-transparent AND mask) of size n."""
    k = n / 16.0
    rows = []
    for y in range(n - 1, -1, -1):
        row = b""
        for x in range(n):
            c, r = int(x / k), int(y / k)
            if r == 0 or c == 0:
                row += b"\0\0\0\0"
            elif (7 <= c <= 9 and 3 <= r <= 9) or (10 <= r <= 13 and 17 - r <= c <= r - 1):
                row += bytes((255, 255, 255, 255))
            else:
                r_, g, b = ACCENT
                row += bytes((b, g, r_, 255))
        rows.append(row)
    mask_row = ((n + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * n)


def main(out):
    sizes = (16, 32, 48)
    images = [image(n) for n in sizes]
    head = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    entries = b""
    for n, img in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(head + entries + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
