#!/usr/bin/env python3
"""Compares a still frame of the web page with capture's frame of the same
scene time, both 320 x 240 (or N times that), for the web checks.

Usage: compare_frames.py CAPTURE.png PAGE.png [MAX-FRACTION]

Two renderers draw the same vertices: Mesa's llvmpipe (capture) and the
page's GL subset on Chromium's SwiftShader. Where they differ is expected to
be edges only: the points, which the page draws as GL_POINT_SMOOTH asks (soft
round dots) and llvmpipe as hard squares, the stair steps of triangle and line
edges (sub-pixel rules), and the seams between the swirl's triangles. So the
check is:
  - a pixel "differs" when a channel differs by more than 40 (of 255);
  - every differing pixel lies on an edge of the capture's frame: within two
    pixels of it the capture's own colours span more than 40 in a channel (an
    edge moved by a pixel, or a seam between two swirl triangles, which both
    renderers crack open here and there, a pixel apart);
  - but for a few pixels of the wire sphere: where its black lines lie so close
    that they fill an area, one renderer's lines, drawn a pixel apart from the
    other's, leave a pixel open here and there, and in the bottom band a wire
    pixel decides whether the bar (depth-tested against the wire) covers a
    scroller dot; such a pixel is black in one picture (at most WIRE_PIXELS);
  - but for the insides of glyphs drawn with large points (N > 1): where the
    squares of llvmpipe close up into solid white, the page's round dots leave
    small gaps between four of them (at most 0.5% of the pixels; the capture's
    pixel pure white, the page's a lighter grey);
  - at most MAX-FRACTION (default 0.02) of all pixels differ;
  - the caption band (where the row's words are drawn, one point per glyph
    pixel, all of it edges) holds as much white in both, within 15% (the sum
    of each pixel's least channel: the soft points spread their light
    differently but as much of it), so a missing or different word fails.
Flat areas (the clear colour, the bands, the inside of the quads) are
therefore the same to within 40. Prints what it measured; exits 1 on failure.
"""
import subprocess
import sys

LEVEL = 40
REACH = 2
WIRE_PIXELS = 20


def read_rgb(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          stdout=subprocess.PIPE, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                          stdout=subprocess.PIPE).stdout
    return width, height, data


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    max_fraction = float(argv[3]) if len(argv) == 4 else 0.02
    w, h, a = read_rgb(argv[1])
    w2, h2, b = read_rgb(argv[2])
    if (w, h) != (w2, h2):
        print(f"frames: FAIL sizes differ: {w}x{h} and {w2}x{h2}")
        return 1

    def at(data, x, y, c):
        return data[(y * w + x) * 3 + c]

    differing = off_edge = holes = gaps = 0
    total = 0
    first_off_edge = None
    for y in range(h):
        for x in range(w):
            d = max(abs(at(a, x, y, c) - at(b, x, y, c)) for c in range(3))
            total += d
            if d <= LEVEL:
                continue
            differing += 1
            edge = False
            for c in range(3):
                values = [at(a, i, j, c) for j in range(max(0, y - REACH), min(h, y + REACH + 1))
                          for i in range(max(0, x - REACH), min(w, x + REACH + 1))]
                if max(values) - min(values) > LEVEL:
                    edge = True
                    break
            if not edge and (all(at(a, x, y, c) == 0 for c in range(3)) or
                             all(at(b, x, y, c) == 0 for c in range(3))):
                holes += 1
            elif not edge and all(at(a, x, y, c) == 255 for c in range(3)) and \
                    min(at(b, x, y, c) for c in range(3)) >= 100:
                gaps += 1
            elif not edge:
                off_edge += 1
                if first_off_edge is None:
                    first_off_edge = (x, y)
    fraction = differing / (w * h)
    # The caption band of 320 x 240, scaled: rows 38 to 70, columns 150 to 300.
    scale = w // 320

    def white(data):
        return sum(min(at(data, x, y, c) for c in range(3))
                   for y in range(38 * scale, 70 * scale) for x in range(150 * scale, 300 * scale)) // 255
    white_capture, white_page = white(a), white(b)
    captions_agree = abs(white_capture - white_page) <= 0.15 * max(white_capture, white_page, 8)
    ok = (off_edge == 0 and holes <= WIRE_PIXELS * scale * scale and gaps <= 0.005 * w * h and
          fraction <= max_fraction and captions_agree)
    print(f"frames: {'ok  ' if ok else 'FAIL'} {differing} pixels ({fraction:.4f}) differ by more than {LEVEL}, "
          f"{holes} pixels of the wire, {gaps} between round dots, {off_edge} others off the capture's edges{f' (first at {first_off_edge})' if first_off_edge else ''}; "
          f"mean difference {total / (w * h):.2f}; caption band: {white_capture} and {white_page} pixels' worth of white")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
