#!/usr/bin/env python3
"""Draws the four 16x16 menu pictures of Tessary.dll (RGBA PNG) into this folder.

    116 title-116.png         a blue cloud, the sync space
    115 keep-offline-115.png  a green disc with a white tick
    114 free-space-114.png    a grey cloud outline with a downward arrow
    117 sync-folder-117.png   a yellow folder with two blue turning arrows

Shapes are sampled 8x8 per pixel, so edges get partial alpha. Run it again after a change and
commit the pictures; the build embeds them as they are.
"""
import math
import os
import struct
import zlib

SIZE = 16
SAMPLES = 8


def png(path, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(sum((list(p) for p in row), [])) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(layers):
    """layers: list of (colour (r, g, b), inside(x, y) -> bool), later layers on top."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for colour, inside in layers:
                hits = sum(inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                           for sx in range(SAMPLES) for sy in range(SAMPLES))
                cover = hits / (SAMPLES * SAMPLES)
                if cover == 0:
                    continue
                # "over" with straight alpha
                out_a = cover + a * (1 - cover)
                r = (colour[0] * cover + r * a * (1 - cover)) / out_a
                g = (colour[1] * cover + g * a * (1 - cover)) / out_a
                b = (colour[2] * cover + b * a * (1 - cover)) / out_a
                a = out_a
            row.append((round(r), round(g), round(b), round(a * 255)))
        pixels.append(row)
    return pixels


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def box(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2
    return inside


def cloud(scale=1.0, dx=0.0, dy=0.0):
    def at(x, y):
        x, y = (x - dx) / scale, (y - dy) / scale
        return union(disc(5.5, 9.5, 3.2), disc(9.0, 7.0, 4.2), disc(12.3, 10.0, 2.8), box(5.5, 9.0, 12.3, 12.8))(x, y)
    return at


def arc(cx, cy, radius, width, start, end):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return abs(d - radius) <= width / 2 and start <= angle <= end
    return inside


def triangle(a, b, c):
    def inside(x, y):
        def side(p, q):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
        s1, s2, s3 = side(a, b), side(b, c), side(c, a)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


BLUE = (38, 124, 229)
GREEN = (46, 160, 67)
GREY = (110, 118, 129)
WHITE = (255, 255, 255)
YELLOW = (240, 184, 54)

PICTURES = {
    "title-116.png": [(BLUE, cloud())],
    "keep-offline-115.png": [
        (GREEN, disc(8, 8, 7)),
        (WHITE, union(segment(4.6, 8.2, 7.0, 10.6, 1.8), segment(7.0, 10.6, 11.6, 5.6, 1.8))),
    ],
    "free-space-114.png": [
        (GREY, minus(cloud(), cloud(0.72, 2.5, 2.6))),
        (BLUE, union(box(7.2, 6.0, 8.8, 11.0), triangle((5.0, 10.5), (11.0, 10.5), (8.0, 14.5)))),
    ],
    "sync-folder-117.png": [
        (YELLOW, union(box(1.0, 3.5, 6.5, 6.0), box(1.0, 5.0, 15.0, 13.5))),
        (BLUE, union(arc(8.0, 9.2, 3.0, 1.4, 200, 340), arc(8.0, 9.2, 3.0, 1.4, 20, 160),
                     triangle((10.2, 6.0), (12.6, 8.8), (9.4, 9.0)), triangle((5.8, 12.4), (3.4, 9.6), (6.6, 9.4)))),
    ],
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers in PICTURES.items():
        png(os.path.join(here, name), render(layers))
