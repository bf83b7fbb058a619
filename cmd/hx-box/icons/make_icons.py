#!/usr/bin/env python3
"""Draws the hub's own icons (hx-box, hx-remind, hx-pet, hx-drawer) and those
of the two catalogue rows that are no program of the suite (the icon
generator and the local site, whose cards find them in the hub's icons
folder) as .ico files with 16 to 96 pixel images: a rounded tile in the
icon's colour with a white mark. Each output's file name picks its icon.
Usage: make_icons.py <out.ico>..."""
import math
import os
import sys
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "gen"))
from icon import CLEAR, WHITE, write_ico  # noqa: E402

# name: (tile colour r, g, b; mark)
ICONS = {
    "hx-box.ico": ((124, 92, 255), "box"),
    "hx-remind.ico": ((255, 92, 124), "clock"),
    "hx-pet.ico": ((255, 170, 60), "paw"),
    "hx-drawer.ico": ((52, 190, 200), "bars"),
    # In the rows' card colours.
    "icogen.ico": ((148, 163, 184), "grid"),
    "hx-site.ico": ((34, 211, 238), "globe"),
}


def inside_round_rect(u, v, r):
    """Inside the unit square with corners rounded at r."""
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    return (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def mark(kind, u, v):
    """u, v in 0..1 across the tile; True where the white mark is."""
    if kind == "box":
        dome = (u - 0.5) ** 2 + (v - 0.5) ** 2 <= 0.14 and v <= 0.62
        bar = 0.74 <= v <= 0.84 and 0.32 <= u <= 0.68
        return dome or bar
    if kind == "clock":
        d = math.hypot(u - 0.5, v - 0.5)
        ring = 0.27 <= d <= 0.36
        hand = (abs(u - 0.5) <= 0.04 and 0.28 <= v <= 0.52) or (abs(v - 0.5) <= 0.04 and 0.5 <= u <= 0.68)
        return ring or hand
    if kind == "paw":
        pad = (u - 0.5) ** 2 / 0.04 + (v - 0.64) ** 2 / 0.025 <= 1
        toes = any(math.hypot(u - tx, v - ty) <= 0.08 for tx, ty in ((0.3, 0.38), (0.44, 0.28), (0.58, 0.28), (0.72, 0.38)))
        return pad or toes
    if kind == "bars":
        return 0.25 <= u <= 0.75 and any(abs(v - c) <= 0.05 for c in (0.32, 0.5, 0.68))
    if kind == "grid":
        return all(any(a <= t <= a + 0.2 for a in (0.27, 0.53)) for t in (u, v))
    if kind == "globe":
        d = math.hypot(u - 0.5, v - 0.5)
        ring = 0.26 <= d <= 0.32
        lines = d <= 0.3 and (abs(u - 0.5) <= 0.03 or abs(v - 0.5) <= 0.03)
        meridians = d <= 0.3 and abs(math.hypot((u - 0.5) / 0.45, v - 0.5) - 0.28) <= 0.03
        return ring or lines or meridians
    return False


def pixel_of(rgb, kind):
    def pixel(x, y, n):
        u, v = (x + 0.5) / n, (y + 0.5) / n
        if not inside_round_rect(u, v, 0.2):
            return CLEAR
        return WHITE if mark(kind, u, v) else (*rgb, 255)
    return pixel


def main():
    for arg in sys.argv[1:]:
        out = Path(arg)
        rgb, kind = ICONS[out.name]
        out.parent.mkdir(parents=True, exist_ok=True)
        write_ico(out, pixel_of(rgb, kind))


if __name__ == "__main__":
    main()
