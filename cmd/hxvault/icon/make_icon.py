#!/usr/bin/env python3
"""Draws hxvault's icon as an .ico with 16 to 96 pixel images: a padlock
with its keyhole, in white on the shared rounded tile in the tool's card
colour. Usage: make_icon.py <out.ico>."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x0024BFFB)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    shackle = v <= 14 and 4 <= math.hypot(u - 15.5, v - 12.5) <= 6.3
    body = 8.5 <= u <= 22.5 and 14 <= v <= 24.5
    hole = math.hypot(u - 15.5, v - 18.5) <= 1.7 or (abs(u - 15.5) <= 0.8 and 18.5 <= v <= 21.5)
    return shackle or (body and not hole)


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
