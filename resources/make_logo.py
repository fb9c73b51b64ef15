#!/usr/bin/env python3
"""Draws the KQ Studio logo and writes it as studio_logo.png (963 x 232, RGBA).

Only the standard library is used: shapes are stroked centre lines rendered
with an analytic distance coverage, then packed into a PNG by hand.
Run it from anywhere; the picture lands next to this script.
"""

import math
import os
import struct
import zlib

WIDTH, HEIGHT = 963, 232

BRAND = (0x7C, 0x8C, 0xFF)
TEXT = (0xF2, 0xF4, 0xF8)
SOFT = (0xA9, 0xB0, 0xBD)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied

    def blend(self, x, y, colour, cover):
        if cover <= 0.0:
            return
        p = self.px[y * self.w + x]
        keep = 1.0 - cover
        for i in range(3):
            p[i] = colour[i] / 255.0 * cover + p[i] * keep
        p[3] = cover + p[3] * keep

    def capsule(self, ax, ay, bx, by, radius, colour):
        """A straight stroke with round ends, anti-aliased by distance."""
        x0 = max(int(min(ax, bx) - radius - 2), 0)
        x1 = min(int(max(ax, bx) + radius + 2), self.w - 1)
        y0 = max(int(min(ay, by) - radius - 2), 0)
        y1 = min(int(max(ay, by) + radius + 2), self.h - 1)
        dx, dy = bx - ax, by - ay
        len2 = dx * dx + dy * dy
        for y in range(y0, y1 + 1):
            py = y + 0.5
            for x in range(x0, x1 + 1):
                px = x + 0.5
                t = 0.0 if len2 == 0 else ((px - ax) * dx + (py - ay) * dy) / len2
                t = min(max(t, 0.0), 1.0)
                ex, ey = px - (ax + t * dx), py - (ay + t * dy)
                d = math.sqrt(ex * ex + ey * ey)
                cover = min(max(radius + 0.5 - d, 0.0), 1.0)
                if cover > 0.0:
                    self.stamp(x, y, colour, cover)

    def stamp(self, x, y, colour, cover):
        # Strokes of one shape overlap at their joints: keep the strongest
        # coverage of the current shape instead of blending it twice.
        key = y * self.w + x
        if cover > self.shape.get(key, (0.0, None))[0]:
            self.shape[key] = (cover, colour)

    def begin(self):
        self.shape = {}

    def end(self):
        for key, (cover, colour) in self.shape.items():
            self.blend(key % self.w, key // self.w, colour, cover)
        self.shape = {}

    def polyline(self, points, radius, colour):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            self.capsule(ax, ay, bx, by, radius, colour)

    def ring(self, cx, cy, r, radius, colour):
        self.polyline(arc(cx, cy, r, r, 0, 360, 96), radius, colour)

    def png(self):
        rows = bytearray()
        for y in range(self.h):
            rows.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if a <= 0.0:
                    rows += b"\0\0\0\0"
                    continue
                rows += bytes(min(255, int(round(c / a * 255))) for c in (r, g, b))
                rows.append(min(255, int(round(a * 255))))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def arc(cx, cy, rx, ry, start_deg, end_deg, steps):
    """Points of an elliptic arc; angles counter-clockwise with y pointing down."""
    pts = []
    for i in range(steps + 1):
        a = math.radians(start_deg + (end_deg - start_deg) * i / steps)
        pts.append((cx + rx * math.cos(a), cy - ry * math.sin(a)))
    return pts


# Letters as centre lines in a box of cap height 1 (y down); each entry is
# (advance width, list of polylines).
def letters():
    return {
        "K": (0.62, [[(0, 0), (0, 1)], [(0.62, 0), (0.0, 0.6)], [(0.24, 0.4), (0.64, 1)]]),
        "Q": (0.9, [arc(0.45, 0.5, 0.45, 0.5, 0, 360, 72), [(0.56, 0.72), (0.92, 1.04)]]),
        "S": (0.56, [arc(0.28, 0.25, 0.28, 0.25, 25, 270, 40),
                     arc(0.28, 0.75, 0.28, 0.25, 90, -205, 48)]),
        "T": (0.64, [[(0, 0), (0.64, 0)], [(0.32, 0), (0.32, 1)]]),
        "U": (0.62, [[(0, 0), (0, 0.66)] + arc(0.31, 0.66, 0.31, 0.34, 180, 360, 32) + [(0.62, 0)]]),
        "D": (0.64, [[(0.22, 0), (0, 0), (0, 1), (0.22, 1)] + [],
                     arc(0.22, 0.5, 0.42, 0.5, 90, -90, 40)]),
        "I": (0.0, [[(0, 0), (0, 1)]]),
        "O": (0.9, [arc(0.45, 0.5, 0.45, 0.5, 0, 360, 72)]),
        " ": (0.3, []),
    }


def draw_text(canvas, text, left, top, cap, gap, radius, colours):
    glyphs = letters()
    x = left
    for ch, colour in zip(text, colours):
        advance, strokes = glyphs[ch]
        canvas.begin()
        for stroke in strokes:
            canvas.polyline([(x + px * cap, top + py * cap) for px, py in stroke], radius, colour)
        canvas.end()
        x += advance * cap + gap
    return x - gap


def text_width(text, cap, gap):
    glyphs = letters()
    return sum(glyphs[ch][0] * cap for ch in text) + gap * (len(text) - 1)


def main():
    c = Canvas(WIDTH, HEIGHT)

    # Emblem: a ring holding three fader slots with their caps at different heights.
    cx, cy, r = 116.0, 116.0, 100.0
    c.begin()
    c.ring(cx, cy, r, 7.0, BRAND)
    c.end()
    for i, cap_y in enumerate((cy + 22, cy - 30, cy + 6)):
        sx = cx + (i - 1) * 42.0
        c.begin()
        c.capsule(sx, cy - 58, sx, cy + 58, 2.5, SOFT)
        c.end()
        c.begin()
        c.capsule(sx - 13, cap_y, sx + 13, cap_y, 7.0, TEXT)
        c.end()

    # Word mark: "KQ" in the brand colour, "STUDIO" in white, on one baseline.
    word = "KQ STUDIO"
    left, right = 262.0, 948.0
    gap = 26.0
    cap = 118.0
    while text_width(word, cap, gap) > right - left:
        cap -= 1.0
    top = cy - cap / 2
    colours = [BRAND, BRAND, TEXT] + [TEXT] * 6
    draw_text(c, word, left, top, cap, gap, 9.0, colours)

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "studio_logo.png")
    with open(out, "wb") as f:
        f.write(c.png())


if __name__ == "__main__":
    main()
