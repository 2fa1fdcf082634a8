#!/usr/bin/env python3
"""Draws tapwatch's four icons and writes them as .ico files.

tapwatch.ico (resource 108): a keyboard under a magnifying glass, the
detector window's big and small icon. The list's row images: safe.ico
(resource 131) a green tick, warning.ico (resource 134) a yellow warning
triangle with a black "!", pest.ico (resource 133) a red disc with a white bar.

Each file holds a 16x16 and a 32x32 image, 32 bits per pixel with an alpha
channel plus the 1-bit AND mask; the drawing and .ico writing are shared in
desktop/resources/icon_canvas.py. Only the standard library is needed; run it
from anywhere:  python3 make_icons.py [OUTDIR]
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "desktop", "resources"))
from icon_canvas import Canvas, disc, polygon, rounded_rect, segment, write_ico  # noqa: E402

OUTLINE = (30, 32, 38)


def any_of(shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def keyboard_layout(n):
    """The keyboard's body and keys as pixel rectangles (x0, y0, x1, y1),
    laid on the pixel grid so that the keys stay crisp at both sizes."""
    if n < 32:
        body = (0, 6, 13, 15)
        keys = [(x, y, x + 2, y + 1) for y in (8, 10) for x in (1, 4, 7, 10)]
        keys += [(2, 12, 11, 13)]
    else:
        body = (0, 12, 26, 31)
        keys = [(x, y, x + 3, y + 3) for y in (15, 19) for x in (2, 6, 10, 14, 18, 22)]
        keys += [(6, 23, 20, 26)]
    s = 1.0 / n

    def unit(r):
        return tuple(v * s for v in r)
    return unit(body), [unit(k) for k in keys]


def draw_tapwatch(size):
    c = Canvas(size)
    u = 1.0 / size
    (bx0, by0, bx1, by1), keys = keyboard_layout(size)
    body = rounded_rect(bx0, by0, bx1, by1, 2 * u)
    body_in = rounded_rect(bx0 + u, by0 + u, bx1 - u, by1 - u, u)
    key = any_of([rounded_rect(x0, y0, x1, y1, 0.3 * u) for x0, y0, x1, y1 in keys])
    c.fill(body, OUTLINE)
    c.fill(body_in, (96, 100, 110))
    c.fill(key, (226, 228, 234))

    # The glass: what lies under the lens shows through tinted blue.
    if size < 32:
        cx, cy, r, rim, hw = 9.5 * u, 5.5 * u, 4.5 * u, 1.3 * u, 2.0 * u
    else:
        cx, cy, r, rim, hw = 19.5 * u, 11.0 * u, 8.5 * u, 2.0 * u, 3.4 * u
    hx, hy = cx + 0.707 * r, cy + 0.707 * r
    hl = 0.45 * r
    c.fill(segment(hx, hy, hx + hl, hy + hl, hw + 2 * u), OUTLINE)
    c.fill(segment(hx, hy, hx + hl - 0.5 * u, hy + hl - 0.5 * u, hw), (150, 95, 40))
    c.fill(disc(cx, cy, r), OUTLINE)

    def glass(x, y):
        if key(x, y):
            return (200, 232, 255)
        if body_in(x, y):
            return (90, 140, 190)
        if body(x, y):
            return (40, 70, 110)
        return (150, 205, 245)
    c.fill(disc(cx, cy, r - rim), glass)
    shine = 1.0 * u if size < 32 else 1.5 * u  # a glint on the glass
    c.fill(segment(cx - 0.45 * r, cy - 0.1 * r, cx - 0.1 * r, cy - 0.45 * r, shine), (255, 255, 255))
    return c


def draw_safe(size):
    c = Canvas(size)
    pts = [(0.14, 0.53), (0.39, 0.77), (0.84, 0.24)]
    outer, inner = (0.26, 0.16) if size >= 32 else (0.28, 0.16)
    for w, colour in ((outer, (0, 90, 20)), (inner, (50, 185, 60))):
        c.fill(segment(*pts[0], *pts[1], w), colour)
        c.fill(segment(*pts[1], *pts[2], w), colour)
    return c


def draw_warning(size):
    c = Canvas(size)
    tri = [(0.5, 0.1), (0.07, 0.88), (0.93, 0.88)]
    c.fill(polygon(tri, 0.06), (120, 80, 0))
    c.fill(polygon(tri, 0.0), (255, 205, 20))
    black = (10, 10, 10)
    w = 0.12 if size >= 32 else 0.14
    c.fill(segment(0.5, 0.38, 0.5, 0.6, w), black)
    c.fill(disc(0.5, 0.76, w * 0.6), black)
    return c


def draw_pest(size):
    c = Canvas(size)
    c.fill(disc(0.5, 0.5, 0.48), (110, 0, 0))

    def shade(x, y):
        # Lighter towards the upper left, as if lit from there.
        t = min(1.0, ((x - 0.35) ** 2 + (y - 0.3) ** 2) ** 0.5 / 0.6)
        return tuple(int(round(a * (1 - t) + b * t)) for a, b in zip((255, 90, 80), (190, 10, 10)))
    c.fill(disc(0.5, 0.5, 0.42), shade)
    c.fill(rounded_rect(0.22, 0.42, 0.78, 0.58, 0.03), (255, 255, 255))
    return c


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, draw in (("tapwatch.ico", draw_tapwatch), ("safe.ico", draw_safe),
                       ("warning.ico", draw_warning), ("pest.ico", draw_pest)):
        write_ico(os.path.join(outdir, name), draw)


if __name__ == "__main__":
    main()
