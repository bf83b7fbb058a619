#!/usr/bin/env python3
"""Draws hxclip's icon as an .ico with 16 to 96 pixel images: the same
clipboard glyph the popup paints beside its title (a board with a clip and
two text bars on the accent square). Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
import icon  # noqa: E402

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


def pixel(x, y, n):
    k = n / 36.0
    u, v = (x + 0.5) / k, (y + 0.5) / k
    px = (0, 0, 0, 0)
    for sx, sy, w, h, r, rgb in SHAPES:
        if inside(u, v, sx, sy, w, h, r):
            px = (*rgb, 255)
    return px


if __name__ == "__main__":
    icon.write_ico(sys.argv[1], pixel)
