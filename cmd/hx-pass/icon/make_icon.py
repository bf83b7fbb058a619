#!/usr/bin/env python3
"""Draws hx-pass's icon as an .ico with 16 to 96 pixel images: a keyhole,
the picture its window draws when the resource is missing, in white on the
shared rounded tile in the tool's card colour. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x0024BFFB)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    return (u - 16) ** 2 + (v - 12) ** 2 <= 20 or (14 <= u <= 17 and 15 <= v <= 23)


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
