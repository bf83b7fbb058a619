#!/usr/bin/env python3
"""Draws hxvpn-client's icon as an .ico with 16 to 96 pixel images: a
shield (a guarded way out), in white on the shared rounded tile in the tool's
card colour. Usage: make_icon.py <out.ico>."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import card, on_tile, write_ico  # noqa: E402

GROUND = card(0x00BFD42D)


def mark(u, v):
    """True where the white mark is, on the 32-unit design square."""
    if not 7 <= v <= 25:
        return False
    half = 7.5 if v <= 15 else 7.5 * (25 - v) / 10
    return abs(u - 15.5) <= half


if __name__ == "__main__":
    write_ico(sys.argv[1], on_tile(mark, GROUND))
