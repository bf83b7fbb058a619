#!/usr/bin/env python3
"""Draws hx-diff's icon as an .ico with 16 to 96 pixel images: two columns
of text lines, one line of the right column shorter, in white on the shared
rounded tile in the tool's card colour. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00FAA560)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    rows = [(8, 10.5), (14.5, 17), (21, 23.5)]
    left = 6.5 <= u <= 14 and any(a <= v <= b for a, b in rows)
    right = any(a <= v <= b and 17.5 <= u <= (21 if a == 14.5 else 25) for a, b in rows)
    return left or right


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
