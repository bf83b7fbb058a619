#!/usr/bin/env python3
"""Draws hx-disk's icon as an .ico with 16 to 96 pixel images: a pie chart
with one quarter drawn out, in white on the shared rounded tile in the tool's
card colour. Usage: make_icon.py <out.ico>."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00FA8BA7)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    rest = math.hypot(u - 14.5, v - 16.5) <= 9 and not (u > 13.5 and v < 17.5)
    slice_ = math.hypot(u - 16.5, v - 14.5) <= 9 and u >= 17.5 and v <= 13.5
    return rest or slice_


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
