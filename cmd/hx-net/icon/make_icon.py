#!/usr/bin/env python3
"""Draws hx-net's icon as an .ico with 16 to 96 pixel images: an accent
ground with three white bars rising left to right (signal strength, drawn on
a 16-pixel grid and scaled). Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import on_grid, write_ico  # noqa: E402


def mark(c, r):
    """The three rising bars, in cells of the 16-cell grid."""
    return any(left <= c <= left + 2 and top <= r <= 12 for left, top in ((3, 10), (7, 7), (11, 4)))


if __name__ == "__main__":
    write_ico(sys.argv[1], on_grid(mark))
