#!/usr/bin/env python3
"""Draws hx-dup's icon as an .ico with 16 to 96 pixel images: two
overlapping sheets, the copy behind shown as an outline, in white on the shared
rounded tile in the tool's card colour. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00FA8BA7)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    back = 6.5 <= u <= 19 and 6.5 <= v <= 19 and not (8.5 <= u <= 17 and 8.5 <= v <= 17)
    front = 12 <= u <= 24.5 and 12 <= v <= 24.5
    gap = 10.5 <= u <= 26.5 and 10.5 <= v <= 26.5 and not front
    return front or (back and not gap)


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
