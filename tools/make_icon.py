#!/usr/bin/python3
"""Draws dravelin's icon and writes it as a Windows .ico file.

The mark: a white arrow pointing right ("start") on a blue rounded square.
Every size is drawn from the same geometry, with soft edges whose coverage
comes from each shape's signed distance to the pixel centre, so the result
depends on nothing but this file: plain arithmetic and square roots only,
no clock, no randomness, no image library.

Each image is stored the classic way, never as PNG: a BITMAPINFOHEADER of
height twice the width, 32-bit bottom-up BGRA pixels with straight
(non-premultiplied) alpha, then an all-zero 1-bit AND mask. The directory
entries give colour count 32, one plane and 32 bits per pixel: windres copies
those three fields into the RT_GROUP_ICON entries.

Usage: make_icon.py OUTPUT.ico
"""

import math
import struct
import sys

SIZES = (256, 128, 96, 72, 64, 48, 32, 24, 16)  # largest first
COLOUR_COUNT = 32
PLANES = 1
BITS_PER_PIXEL = 32

TOP = (64, 150, 255)     # background, RGB, at the top edge of the square
BOTTOM = (18, 72, 196)   # and at its bottom edge
MARK = (255, 255, 255)


def clamp01(x):
    return 0.0 if x < 0.0 else 1.0 if x > 1.0 else x


def rounded_square_distance(px, py, lo, hi, radius):
    """Signed distance from (px, py) to the square [lo, hi]^2 with rounded corners."""
    centre = (lo + hi) / 2
    inner = (hi - lo) / 2 - radius
    qx = abs(px - centre) - inner
    qy = abs(py - centre) - inner
    outside = math.sqrt(max(qx, 0.0) ** 2 + max(qy, 0.0) ** 2)
    return outside + min(max(qx, qy), 0.0) - radius


def polygon_distance(px, py, points):
    """Signed distance from (px, py) to a simple polygon (negative inside)."""
    best = float("inf")
    inside = False
    n = len(points)
    for i in range(n):
        ax, ay = points[i - 1]
        bx, by = points[i]
        ex, ey = bx - ax, by - ay
        wx, wy = px - ax, py - ay
        t = clamp01((wx * ex + wy * ey) / (ex * ex + ey * ey))
        dx, dy = wx - ex * t, wy - ey * t
        best = min(best, dx * dx + dy * dy)
        if (ay > py) != (by > py) and px < ax + (py - ay) * ex / ey:
            inside = not inside
    d = math.sqrt(best)
    return -d if inside else d


def coverage(distance):
    """How much of a one-pixel square a shape covers, from its signed distance
    to the pixel centre: a linear ramp one pixel wide across the edge."""
    return clamp01(0.5 - distance)


def geometry(size):
    """The square's extent and corner radius, and the arrow's outline, in pixels.

    The square's inset, the arrow's straight edges and its shaft's thickness
    are whole numbers of pixels, so those edges stay crisp at small sizes.
    """
    inset = max(1, round(size / 16))
    radius = size * 0.1875
    c = size / 2
    shaft = max(1, round(size * 0.095))          # half the shaft's thickness
    head = size * 0.26                           # half the head's height
    tail_x = round(size * 0.22)
    neck_x = round(size * 0.50)
    tip_x = size * 0.80
    arrow = [
        (tail_x, c - shaft), (neck_x, c - shaft), (neck_x, c - head),
        (tip_x, c),
        (neck_x, c + head), (neck_x, c + shaft), (tail_x, c + shaft),
    ]
    return inset, size - inset, radius, arrow


def draw(size):
    """The image's pixels, top row first, as (r, g, b, a) tuples of 0..255."""
    lo, hi, radius, arrow = geometry(size)
    rows = []
    for y in range(size):
        py = y + 0.5
        t = clamp01((py - lo) / (hi - lo))
        background = [a + (b - a) * t for a, b in zip(TOP, BOTTOM)]
        row = []
        for x in range(size):
            px = x + 0.5
            alpha = coverage(rounded_square_distance(px, py, lo, hi, radius))
            if alpha == 0.0:
                row.append((0, 0, 0, 0))
                continue
            mark = coverage(polygon_distance(px, py, arrow))
            r, g, b = (round(bg + (m - bg) * mark) for bg, m in zip(background, MARK))
            row.append((r, g, b, round(alpha * 255)))
        rows.append(row)
    return rows


def mask_row_bytes(size):
    return (size + 31) // 32 * 4


def dib(size):
    """One icon image: header, BGRA pixels bottom-up, all-zero AND mask."""
    pixels = bytearray()
    for row in reversed(draw(size)):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask = bytes(mask_row_bytes(size) * size)
    header = struct.pack(
        "<IiiHHIIiiII",
        40,                       # biSize
        size,                     # biWidth
        2 * size,                 # biHeight: colour image and mask together
        PLANES,                   # biPlanes
        BITS_PER_PIXEL,           # biBitCount
        0,                        # biCompression: BI_RGB
        len(pixels) + len(mask),  # biSizeImage
        0, 0,                     # biXPelsPerMeter, biYPelsPerMeter
        0, 0)                     # biClrUsed, biClrImportant
    return header + pixels + mask


def ico():
    images = [dib(size) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(SIZES)))
    offset = 6 + 16 * len(SIZES)
    for size, image in zip(SIZES, images):
        side = size % 256  # 256 is written as 0
        out += struct.pack("<BBBBHHII", side, side, COLOUR_COUNT, 0,
                           PLANES, BITS_PER_PIXEL, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__.rstrip().rsplit("\n", 1)[-1])
    with open(argv[1], "wb") as f:
        f.write(ico())


if __name__ == "__main__":
    main(sys.argv)
