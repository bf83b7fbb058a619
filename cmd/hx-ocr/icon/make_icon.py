#!/usr/bin/env python3
"""Draws hx-ocr's icon as an .ico with 16 to 96 pixel images: a violet
square with rounded corners and a white letter T in a scan frame, the
picture the window draws when the resource is missing. Usage:
make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import on_tile, write_ico  # noqa: E402


def mark(u, v):
    """The letter T, on the 32-unit design square."""
    return (9 <= v <= 11 and 9 <= u <= 22) or (9 <= v <= 23 and 14.5 <= u <= 16.5)


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark))
