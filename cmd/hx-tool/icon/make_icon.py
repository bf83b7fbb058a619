#!/usr/bin/env python3
"""Draws hx-tool's icon as an .ico with 16, 32 and 48 pixel images: the
accent square inside a transparent one-pixel ring (scaled with the size) and
a white centre square, the same picture the window draws when the resource is
missing. Usage: make_icon.py <out.ico>."""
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
            u, v = x / k, y / k
            if not (1 <= u < 15 and 1 <= v < 15):
                row += b"\0\0\0\0"
            elif 5 <= u < 11 and 5 <= v < 11:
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
