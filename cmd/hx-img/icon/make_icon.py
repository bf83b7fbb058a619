#!/usr/bin/env python3
"""Draws hx-img's icon as an .ico with 16 to 96 pixel images: a violet
square with rounded corners and a white mountain and sun like a photo, the
picture the window draws when the resource is missing. Usage:
make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import on_tile, write_ico  # noqa: E402


def mark(u, v):
    """The mountain and the sun, on the 32-unit design square."""
    return (11 <= v <= 23 and v >= 12 + abs(u - 13) * 1.1) or (u - 21) ** 2 + (v - 10) ** 2 <= 6.5


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark))
