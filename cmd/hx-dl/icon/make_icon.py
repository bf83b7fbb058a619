#!/usr/bin/env python3
"""Draws hx-dl's icon as an .ico with 16 to 96 pixel images: a violet
ground with a white downward arrow (a bar over a widening head, drawn on a
16-pixel grid and scaled). Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import on_grid, write_ico  # noqa: E402


def mark(c, r):
    """The arrow's bar and head, in cells of the 16-cell grid."""
    return (7 <= c <= 9 and 3 <= r <= 9) or (10 <= r <= 13 and 17 - r <= c <= r - 1)


if __name__ == "__main__":
    write_ico(sys.argv[1], on_grid(mark))
