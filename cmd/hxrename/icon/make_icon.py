#!/usr/bin/env python3
"""Draws hxrename's icon as an .ico with 16 to 96 pixel images: a name
field with a caret after its letters, in white on the shared rounded tile in
the tool's card colour. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00FA8BA7)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    field = 5.5 <= u <= 25.5 and 10.5 <= v <= 21
    letters = 8.5 <= u <= 16 and 13.5 <= v <= 18 and not (10.5 <= u <= 11.5 or 13.5 <= u <= 14)
    caret = 18 <= u <= 19.5 and 12.5 <= v <= 19
    return field and not letters and not caret


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
