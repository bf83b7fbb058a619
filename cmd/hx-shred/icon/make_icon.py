#!/usr/bin/env python3
"""Draws hx-shred's icon as an .ico with 16 to 96 pixel images: a diagonal
cross, the picture its tray shows, in white on the shared rounded tile in the
tool's card colour. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00FA8BA7)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    return abs(u - v) <= 2.2 or abs(u + v - 31) <= 2.2


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
