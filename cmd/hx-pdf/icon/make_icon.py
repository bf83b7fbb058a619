#!/usr/bin/env python3
"""Draws hx-pdf's icon as an .ico with 16, 32 and 48 pixel images: a violet
square with rounded corners and three white bars like lines of text, the
picture the window draws when the resource is missing. Usage:
make_icon.py <out.ico>."""
import struct
import sys

ACCENT = (124, 92, 255)


def image(n):
    """32-bit BMP (bottom-up BGRA plus an all-transparent AND mask) of size n."""
    k = n / 32.0
    rows = []
    for y in range(n - 1, -1, -1):
        row = b""
        for x in range(n):
            u, v = (x + 0.5) / k - 0.5, (y + 0.5) / k - 0.5
            dx, dy = max(abs(u - 15.5) - 7, 0), max(abs(v - 15.5) - 7, 0)
            if dx * dx + dy * dy > 51.84:
                row += b"\0\0\0\0"
            elif 8 <= u <= 23.99 and any(a <= v < a + 3 for a in (9, 15, 21)):
                row += bytes((255, 255, 255, 255))
            else:
                r, g, b = ACCENT
                row += bytes((b, g, r, 255))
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
