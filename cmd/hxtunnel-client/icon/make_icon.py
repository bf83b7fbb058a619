#!/usr/bin/env python3
"""Draws hxtunnel-client's icon as an .ico with 16 to 96 pixel images: an
arch over a road, a tunnel's mouth, in white on the shared rounded tile in the
tool's card colour. Usage: make_icon.py <out.ico>."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x003C92FB)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    outer = v <= 23 and (math.hypot(u - 15.5, v - 15) <= 9 or (v >= 15 and abs(u - 15.5) <= 9))
    inner = v >= 10 and (math.hypot(u - 15.5, v - 15) <= 4.5 or (v >= 15 and abs(u - 15.5) <= 4.5))
    road = 23 <= v <= 25 and abs(u - 15.5) <= 11
    return (outer and not inner) or road


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
