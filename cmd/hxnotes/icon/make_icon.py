#!/usr/bin/env python3
"""Draws hxnotes's icon as an .ico with 16 to 96 pixel images: a notepad
with two rings over its top edge and three ruled lines, in white on the shared
rounded tile in the tool's card colour. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00B672F4)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    page = 9 <= u <= 22 and 8 <= v <= 24
    rings = 7 <= v <= 10 and (11.5 <= u <= 13 or 18 <= u <= 19.5)
    ruled = 12 <= u <= 19 and any(a <= v < a + 1.5 for a in (12, 16, 20))
    return (page and not ruled) or rings


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
