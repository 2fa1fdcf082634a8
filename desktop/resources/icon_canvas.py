"""Shared drawing code for the desktop programs' icon generators.

A Canvas is an RGBA image drawn by filling shapes given as inside(x, y)
tests on the unit square, with 4x4 supersampling for soft edges. write_ico()
stores canvases as one .ico file: each image 32 bits per pixel with an alpha
channel, followed by the 1-bit AND mask that older systems use. Only the
standard library is needed.
"""
import math
import struct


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
        x and y run from 0 to 1 over the whole icon. colour is an RGB tuple
        or a function of (x, y) at the pixel's centre giving one (shading)."""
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
                rgb = colour((px + 0.5) / n, (py + 0.5) / n) if callable(colour) else colour
                r, g, b, old_a = self.px[py][px]
                new_rgb = blend((r, g, b), rgb, a if old_a else 1.0)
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


def write_ico(path, draw, sizes=(16, 32)):
    """Writes draw(size) for every size as one .ico file at path."""
    with open(path, "wb") as f:
        f.write(ico([draw(size) for size in sizes]))


def rounded_rect(x0, y0, x1, y1, r):
    """The rectangle from (x0, y0) to (x1, y1) with corners of radius r."""
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        dx = max(x0 + r - x, 0.0, x - (x1 - r))
        dy = max(y0 + r - y, 0.0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    return inside


def polygon(points, r=0.0):
    """The polygon through points (in any order round it), grown by r so
    that its corners come out rounded."""
    edges = list(zip(points, points[1:] + points[:1]))

    def inside(x, y):
        crossings = 0
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                crossings += 1
        if crossings % 2:
            return True
        return r > 0 and any(segment(ax, ay, bx, by, 2 * r)(x, y) for (ax, ay), (bx, by) in edges)
    return inside
