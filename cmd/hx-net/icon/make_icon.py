#!/usr/bin/env python3
"""Draws hx-net's icon as an .ico with 16 to 96 pixel images: an accent
ground with three white bars rising left to right (signal strength, drawn on
a 16-pixel grid and scaled). Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import ACCENT, CLEAR, WHITE, write_ico  # noqa: E402


def pixel(x, y, n):
    k = n / 16.0
    c, r = int(x / k), int(y / k)
    if r == 0 or c == 0:
        return CLEAR
    for left, top in ((3, 10), (7, 7), (11, 4)):
        if left <= c <= left + 2 and top <= r <= 12:
            return WHITE
    return ACCENT


if __name__ == "__main__":
    write_ico(sys.argv[1], pixel)
