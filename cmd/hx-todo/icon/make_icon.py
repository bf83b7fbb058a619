#!/usr/bin/env python3
"""Draws hx-todo's icon as an .ico with 16 to 96 pixel images: a check
mark, in white on the shared rounded tile in the tool's card colour. Usage:
make_icon.py <out.ico>."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00B672F4)


def near_segment(u, v, a, b, w):
    """Within w of the segment from a to b."""
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(u - ax - t * dx, v - ay - t * dy) <= w


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    return near_segment(u, v, (9, 16), (14, 21.5), 1.9) or near_segment(u, v, (14, 21.5), (23, 10.5), 1.9)


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
