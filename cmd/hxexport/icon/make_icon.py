#!/usr/bin/env python3
"""Draws hxexport's icon, a white page with three text lines on the accent
ground, as an .ico holding 16 to 96 pixel images.
Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import ACCENT, CLEAR, WHITE, write_ico  # noqa: E402


def pixel(x, y, n):
    """The colour at a point of the 16-unit design square."""
    u, v = x / (n / 16.0), y / (n / 16.0)
    if not (1 <= u < 15 and 1 <= v < 15):
        return CLEAR
    on_page = 4 <= u < 12 and 3 <= v < 13
    on_line = 6 <= u < 10 and int(v) in (5, 8, 10)
    return ACCENT if not on_page or on_line else WHITE


if __name__ == "__main__":
    write_ico(sys.argv[1], pixel)
