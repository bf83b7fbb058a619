#!/usr/bin/env python3
"""Draws hx-zip's icon as an .ico with 16 to 96 pixel images: a zip
fastener's teeth down the middle with its pull tab, in white on the shared
rounded tile in the tool's card colour. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00FA8BA7)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    teeth = 5 <= v < 19 and (12 <= u <= 16 if int(v) // 2 % 2 == 0 else 15 <= u <= 19)
    tab = 12 <= u <= 19 and 19 <= v <= 26 and not (14.5 <= u <= 16.5 and 21.5 <= v <= 23.5)
    return teeth or tab


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
