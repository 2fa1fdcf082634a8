#!/usr/bin/env python3
"""Draws qxmemcheck's two icons and writes them as .ico files.

pest.ico (resource 102): a red warning disc with a black bug, shown by the
alert and pest-information dialogs. tray.ico (resource 103): a blue shield
with a white check mark, the notification-area icon.

Each file holds a 16x16 and a 32x32 image, 32 bits per pixel with an alpha
channel plus the 1-bit AND mask that older systems use; the drawing and
.ico writing are shared in desktop/resources/icon_canvas.py. Only the
standard library is needed; run it from anywhere:  python3 make_icons.py [OUTDIR]
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "desktop", "resources"))
from icon_canvas import Canvas, disc, ellipse, segment, write_ico  # noqa: E402


def shield(x, y):
    if y < 0.08 or y > 0.94 or x < 0.14 or x > 0.86:
        return False
    if y <= 0.55:
        return True
    # Lower part narrows to a point at the bottom.
    half = 0.36 * math.sqrt(max(0.0, 1 - ((y - 0.55) / 0.39) ** 2))
    return abs(x - 0.5) <= half


def draw_pest(size):
    c = Canvas(size)
    c.fill(disc(0.5, 0.5, 0.48), (128, 0, 0))
    c.fill(disc(0.5, 0.5, 0.42), (230, 40, 30))
    black = (20, 20, 20)
    w = 0.07 if size >= 32 else 0.1
    for side in (-1, 1):  # six legs and two feelers
        for y in (0.42, 0.55, 0.68):
            c.fill(segment(0.5, y, 0.5 + side * 0.3, y + (y - 0.55) * 0.6 - 0.02, w), black)
        c.fill(segment(0.5 + side * 0.05, 0.3, 0.5 + side * 0.17, 0.15, w * 0.8), black)
    c.fill(ellipse(0.5, 0.58, 0.14, 0.2), black)
    c.fill(disc(0.5, 0.33, 0.09), black)
    return c


def draw_tray(size):
    c = Canvas(size)
    c.fill(shield, (0, 40, 110))
    c.fill(lambda x, y: shield(0.5 + (x - 0.5) / 0.84, 0.5 + (y - 0.5) / 0.84), (40, 110, 210))
    w = 0.11 if size >= 32 else 0.15
    white = (255, 255, 255)
    c.fill(segment(0.31, 0.5, 0.45, 0.66, w), white)
    c.fill(segment(0.45, 0.66, 0.71, 0.33, w), white)
    return c


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, draw in (("pest.ico", draw_pest), ("tray.ico", draw_tray)):
        write_ico(os.path.join(outdir, name), draw)


if __name__ == "__main__":
    main()
