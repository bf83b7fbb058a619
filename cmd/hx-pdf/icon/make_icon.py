#!/usr/bin/env python3
"""Draws hx-pdf's icon as an .ico with 16 to 96 pixel images: a violet
square with rounded corners and three white bars like lines of text, the
picture the window draws when the resource is missing. Usage:
make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import on_tile, write_ico  # noqa: E402


def mark(u, v):
    """The three lines of text, on the 32-unit design square."""
    return 8 <= u <= 23.99 and any(a <= v < a + 3 for a in (9, 15, 21))


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark))
