#!/usr/bin/env python3
"""Draws hx-tool's icon as an .ico with 16 to 96 pixel images: the
accent square inside a transparent one-pixel ring (scaled with the size) and
a white centre square, the same picture the window draws when the resource is
missing. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import ACCENT, CLEAR, WHITE, write_ico  # noqa: E402


def pixel(x, y, n):
    k = n / 16.0
    u, v = x / k, y / k
    if not (1 <= u < 15 and 1 <= v < 15):
        return CLEAR
    if 5 <= u < 11 and 5 <= v < 11:
        return WHITE
    return ACCENT


if __name__ == "__main__":
    write_ico(sys.argv[1], pixel)
