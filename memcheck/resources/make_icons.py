#!/usr/bin/env python3
"""Draws qxmemcheck's two icons and writes them as .ico files.

pest.ico (resource 102): a red warning disc with a black bug, shown by the
alert and pest-information dialogs. tray.ico (resource 103): a blue shield
with a white check mark, the notification-area icon.

Each file holds a 16x16 and a 32x32 image, 32 bits per pixel with an alpha
channel plus the 1-bit AND mask that older systems use. Only the standard
library is needed; run it from anywhere:  python3 make_icons.py [OUTDIR]
"""
import math
import os
import struct
import sys


def blend(dst, src, a):
    return tuple(int(round(d * (1 - a) + s * a)) for d, s in zip(dst, src))


class Canvas:
    """An RGBA canvas drawn with 4x4 supersampling for soft edges."""

    SS = 4

    def __init__(self, size):
        self.size = size
        self.px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def fill(self, inside, colour):
        """Paints every pixel whose covered share of inside(x, y) is > 0;
        x and y run from 0 to 1 over the whole icon."""
        n, ss = self.size, self.SS
        for py in range(n):
            for px in range(n):
                hits = 0
                for sy in range(ss):
                    for sx in range(ss):
                        x = (px + (sx + 0.5) / ss) / n
                        y = (py + (sy + 0.5) / ss) / n
                        hits += 1 if inside(x, y) else 0
                if hits == 0:
                    continue
                a = hits / (ss * ss)
                r, g, b, old_a = self.px[py][px]
                new_rgb = blend((r, g, b), colour, a if old_a else 1.0)
                self.px[py][px] = new_rgb + (max(old_a, int(round(a * 255))),)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def segment(x0, y0, x1, y1, w):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= w / 2
    return inside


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


def dib(canvas):
    """BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom-up,
    then the AND mask (1 = transparent), rows padded to 32 bits."""
    n = canvas.size
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(canvas.px):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    stride = ((n + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(canvas.px):
        bits = bytearray(stride)
        for i, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + bytes(xor) + bytes(mask)


def ico(canvases):
    images = [dib(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, data in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.size % 256, c.size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, draw in (("pest.ico", draw_pest), ("tray.ico", draw_tray)):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(ico([draw(16), draw(32)]))


if __name__ == "__main__":
    main()
