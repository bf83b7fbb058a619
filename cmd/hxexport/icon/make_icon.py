#!/usr/bin/env python3
"""Draws hxexport's icon, a white page with three text lines on the accent
ground, as an .ico holding 16, 32 and 48 pixel images.
Usage: make_icon.py <out.ico>."""
import struct
import sys

ACCENT = (124, 92, 255, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def colour(u, v):
    """The colour at a point of the 16-unit design square."""
    if not (1 <= u < 15 and 1 <= v < 15):
        return CLEAR
    on_page = 4 <= u < 12 and 3 <= v < 13
    on_line = 6 <= u < 10 and int(v) in (5, 8, 10)
    return ACCENT if not on_page or on_line else WHITE


def bitmap(n):
    scale = n / 16.0
    pixels = bytearray()
    for y in reversed(range(n)):  # bottom-up rows
        for x in range(n):
            r, g, b, a = colour(x / scale, y / scale)
            pixels += bytes((b, g, r, a))
    mask = b"\0" * (((n + 31) // 32) * 4 * n)
    return struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0) + bytes(pixels) + mask


def write_ico(out, sizes=(16, 32, 48)):
    blobs = [bitmap(n) for n in sizes]
    head = struct.pack("<HHH", 0, 1, len(blobs))
    at = len(head) + 16 * len(blobs)
    for n, blob in zip(sizes, blobs):
        head += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(blob), at)
        at += len(blob)
    with open(out, "wb") as f:
        f.write(head + b"".join(blobs))


if __name__ == "__main__":
    write_ico(sys.argv[1])
