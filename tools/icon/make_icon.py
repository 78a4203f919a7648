#!/usr/bin/env python3
"""Draws the application icon of intro.exe and writes it as a Windows .ico.

The picture echoes the intro: a fan of translucent blue triangles turning
about one corner over the dark blue of the scene, between two black bars, and
a white dot-matrix "D". Two images, 32 x 32 and 16 x 16, each with a 16-colour
palette (4 bits per pixel) and an empty transparency mask, to keep it small.

Usage: make_icon.py OUTPUT.ico   (run once; the result is committed)
"""
import math
import struct
import sys

PALETTE = [  # (red, green, blue)
    (0, 0, 0), (0, 0, 48), (0, 0, 77), (0, 10, 110), (0, 20, 150), (0, 36, 190), (10, 60, 225), (40, 95, 245),
    (80, 135, 255), (130, 175, 255), (185, 210, 255), (255, 255, 255), (60, 60, 70), (120, 120, 135),
    (200, 200, 210), (0, 0, 24),
]

# The "D", 5 x 7 dots, drawn on a 32-unit canvas.
LETTER = ["1110.", "1..1.", "1...1", "1...1", "1...1", "1..1.", "1110."]


def inside_triangle(px, py, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((px, py), a, b), side((px, py), b, c), side((px, py), c, a)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def scene_colour(x, y):
    """Colour at (x, y) of a 32 x 32 canvas, components 0..255."""
    if y < 4 or y >= 28:
        return (0, 0, 0)
    red, green, blue = 0.0, 0.0, 77.0
    centre = (9.0, 19.0)
    for k in range(12):
        angle = math.radians(-15 + k * 17.5)
        spread = math.radians(9)
        a = centre
        b = (centre[0] + 26 * math.cos(angle), centre[1] - 26 * math.sin(angle))
        c = (centre[0] + 20 * math.cos(angle + spread), centre[1] - 20 * math.sin(angle + spread))
        if inside_triangle(x, y, a, b, c):
            red, green, blue = red + 2, green + 12, blue + 55  # added, as the intro blends
    for row, line in enumerate(LETTER):
        for column, dot in enumerate(line):
            if dot == "1" and math.hypot(x - (18.5 + 2 * column), y - (8.5 + 2 * row)) < 0.95:
                return (255, 255, 255)
    return (min(red, 255), min(green, 255), min(blue, 255))


def nearest(colour):
    return min(range(len(PALETTE)), key=lambda i: sum((p - q) ** 2 for p, q in zip(PALETTE[i], colour)))


def render(size, samples=4):
    """Palette indices, top row first, supersampled from the 32-unit canvas."""
    scale = 32.0 / size
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            total = [0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    colour = scene_colour((x + (sx + 0.5) / samples) * scale, (y + (sy + 0.5) / samples) * scale)
                    total = [t + c for t, c in zip(total, colour)]
            row.append(nearest([t / samples ** 2 for t in total]))
        pixels.append(row)
    return pixels


def bitmap(pixels):
    """The icon image: header, palette, 4-bit colour rows and 1-bit mask rows, bottom row first."""
    size = len(pixels)
    colour_stride = (size * 4 + 31) // 32 * 4
    mask_stride = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, (colour_stride + mask_stride) * size, 0, 0,
                         16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour = b""
    for row in reversed(pixels):
        packed = bytes((row[i] << 4) | (row[i + 1] if i + 1 < size else 0) for i in range(0, size, 2))
        colour += packed.ljust(colour_stride, b"\0")
    mask = b"\0" * (mask_stride * size)
    return header + palette + colour + mask


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = [bitmap(render(size)) for size in (32, 16)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip((32, 16), images):
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    with open(sys.argv[1], "wb") as out:
        out.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main()
