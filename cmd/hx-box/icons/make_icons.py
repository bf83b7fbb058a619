#!/usr/bin/env python3
"""Draws the hub's own icons (hx-box, hx-remind, hx-pet, hx-drawer) as .ico
files with 16, 32 and 48 pixel images: a rounded tile in the icon's colour
with a white mark. Usage: make_icons.py <output folder>."""
import math
import struct
import sys
from pathlib import Path

# name: (tile colour r, g, b; mark)
ICONS = {
    "hx-box.ico": ((124, 92, 255), "box"),
    "hx-remind.ico": ((255, 92, 124), "clock"),
    "hx-pet.ico": ((255, 170, 60), "paw"),
    "hx-drawer.ico": ((52, 190, 200), "bars"),
}


def inside_round_rect(x, y, n, r):
    cx = min(max(x, r), n - 1 - r)
    cy = min(max(y, r), n - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def mark(kind, u, v):
    """u, v in 0..1 across the tile; True where the white mark is."""
    if kind == "box":
        dome = (u - 0.5) ** 2 + (v - 0.5) ** 2 <= 0.14 and v <= 0.62
        bar = 0.74 <= v <= 0.84 and 0.32 <= u <= 0.68
        return dome or bar
    if kind == "clock":
        d = math.hypot(u - 0.5, v - 0.5)
        ring = 0.27 <= d <= 0.36
        hand = (abs(u - 0.5) <= 0.04 and 0.28 <= v <= 0.52) or (abs(v - 0.5) <= 0.04 and 0.5 <= u <= 0.68)
        return ring or hand
    if kind == "paw":
        pad = (u - 0.5) ** 2 / 0.04 + (v - 0.64) ** 2 / 0.025 <= 1
        toes = any(math.hypot(u - tx, v - ty) <= 0.08 for tx, ty in ((0.3, 0.38), (0.44, 0.28), (0.58, 0.28), (0.72, 0.38)))
        return pad or toes
    if kind == "bars":
        return 0.25 <= u <= 0.75 and any(abs(v - c) <= 0.05 for c in (0.32, 0.5, 0.68))
    return False


def image(n, rgb, kind):
    rows = []
    radius = max(2, n // 5)
    for y in range(n - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(n):
            if not inside_round_rect(x, y, n, radius):
                row += bytes((0, 0, 0, 0))
            elif mark(kind, (x + 0.5) / n, (y + 0.5) / n):
                row += bytes((255, 255, 255, 255))
            else:
                r, g, b = rgb
                row += bytes((b, g, r, 255))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    mask = bytes(mask_row * n)  # alpha carries transparency
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def ico(rgb, kind):
    sizes = (16, 32, 48)
    images = [image(n, rgb, kind) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, (rgb, kind) in ICONS.items():
        (out / name).write_bytes(ico(rgb, kind))


if __name__ == "__main__":
    main()
