"""The .ico writer behind every program's drawn icon: each program's
make_icon.py gives the colour of a pixel and this module lays the images out
as 32-bit bottom-up BMPs with an all-transparent AND mask, one per size."""
import struct

# The suite's accent, white and transparent, as (r, g, b, a).
ACCENT = (124, 92, 255, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def bitmap(n, pixel):
    """One n x n image; pixel(x, y, n) gives (r, g, b, a) with y from the top."""
    rows = bytearray()
    for y in range(n - 1, -1, -1):  # bottom-up rows
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            rows += bytes((b, g, r, a))
    mask = b"\0" * (((n + 31) // 32) * 4 * n)
    return struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0) + bytes(rows) + mask


def write_ico(out, pixel, sizes=(16, 32, 48)):
    blobs = [bitmap(n, pixel) for n in sizes]
    head = struct.pack("<HHH", 0, 1, len(blobs))
    at = len(head) + 16 * len(blobs)
    for n, blob in zip(sizes, blobs):
        head += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(blob), at)
        at += len(blob)
    with open(out, "wb") as f:
        f.write(head + b"".join(blobs))
