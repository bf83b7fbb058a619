#!/usr/bin/env python3
"""Draws hxbeam's icon as an .ico with 16 to 96 pixel images: a violet
ground with a white dome over a bar (a phone's lens over its shutter), drawn
on a 16-pixel grid and scaled. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import ACCENT, WHITE, write_ico  # noqa: E402


def pixel(x, y, n):
    k = n / 16.0
    c, r = int(x / k), int(y / k)
    if ((c - 8) ** 2 + (r - 8) ** 2 <= 36 and r <= 10) or (r in (12, 13) and 5 <= c <= 10):
        return WHITE
    return ACCENT


if __name__ == "__main__":
    write_ico(sys.argv[1], pixel)
