#!/usr/bin/env python3
"""Draws hxsalary's icon as an .ico with 16 to 96 pixel images: a coin
with the yuan sign, in white on the shared rounded tile in the tool's card
colour. Usage: make_icon.py <out.ico>."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x008571FB)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    d = math.hypot(u - 15.5, v - 15.5)
    ring = 8 <= d <= 10
    stem = abs(u - 15.5) <= 1.1 and 15 <= v <= 21.5
    bars = abs(u - 15.5) <= 3.8 and (15 <= v <= 16.3 or 18 <= v <= 19.3)
    arms = v <= 15.5 and 9.5 <= v and abs(abs(u - 15.5) - (15.5 - v) * 0.75) <= 1.1
    return ring or stem or bars or arms


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
