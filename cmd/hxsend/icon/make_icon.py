#!/usr/bin/env python3
"""Draws hxsend's icon as an .ico with 16 to 96 pixel images: two arrows
passing each other, one to the right above one to the left, in white on the
shared rounded tile in the tool's card colour. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00EED322)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    upper = (7 <= u <= 20 and abs(v - 11.5) <= 1.3) or (19 <= u <= 25 and abs(v - 11.5) <= (25 - u) * 0.8)
    lower = (11 <= u <= 24 and abs(v - 20) <= 1.3) or (6 <= u <= 12 and abs(v - 20) <= (u - 6) * 0.8)
    return upper or lower


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
