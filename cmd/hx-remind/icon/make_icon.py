#!/usr/bin/env python3
"""Draws hx-remind's icon as an .ico with 16 to 96 pixel images: a clock
face with its two hands, in white on the shared rounded tile in the tool's card
colour. Usage: make_icon.py <out.ico>."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00B672F4)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    d = math.hypot(u - 15.5, v - 15.5)
    ring = 7.5 <= d <= 10
    hands = (abs(u - 15.5) <= 1.1 and 9.5 <= v <= 16.5) or (abs(v - 15.5) <= 1.1 and 15.5 <= u <= 20.5)
    return ring or hands


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
