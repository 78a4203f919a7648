#!/usr/bin/env python3
"""Colour checks of one rectangle of a screenshot, for the end-to-end checks.

Usage: pixels.py SHOT X Y W H CHECK...
  near:R,G,B,TOL>=FRACTION   at least FRACTION of the pixels lie within TOL of
                             the colour in every channel
  bright:MIN>=COUNT          at least COUNT pixels have every channel >= MIN
  bright:MIN<=COUNT          at most COUNT such pixels
  dots:MIN=LOW-HIGH          the median length of the horizontal and of the
                             vertical runs of such pixels lies from LOW to
                             HIGH: the size of dots drawn apart from each other
  changed:OTHER<=COUNT       at most COUNT pixels differ from the same area of
                             the screenshot OTHER (changed:OTHER>=COUNT: at least)
Prints what it measured for each check; exits 1 when one fails.
"""
import subprocess
import sys


def read_rect(shot, x, y, w, h):
    ppm = subprocess.run(
        ["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "ppm:-"],
        check=True, stdout=subprocess.PIPE).stdout
    # P6 header: magic, width, height, maximum, then one whitespace byte.
    fields, offset = [], 0
    while len(fields) < 4:
        while ppm[offset:offset + 1].isspace():
            offset += 1
        start = offset
        while not ppm[offset:offset + 1].isspace():
            offset += 1
        fields.append(ppm[start:offset])
    width, height = int(fields[1]), int(fields[2])
    data = ppm[offset + 1:offset + 1 + width * height * 3]
    return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]


def median_run(pixels, w, h, level, across):
    """The median length of the runs of pixels with every channel >= level,
    along the rows (across) or the columns; 0 when there are none."""
    runs = []
    lines = (range(h), range(w)) if across else (range(w), range(h))
    for a in lines[0]:
        run = 0
        for b in lines[1]:
            p = pixels[a * w + b] if across else pixels[b * w + a]
            if min(p) >= level:
                run += 1
            elif run:
                runs.append(run)
                run = 0
        if run:
            runs.append(run)
    runs.sort()
    return runs[len(runs) // 2] if runs else 0


def main(argv):
    if len(argv) < 7:
        print(__doc__, file=sys.stderr)
        return 2
    shot = argv[1]
    x, y, w, h = (int(v) for v in argv[2:6])
    pixels = read_rect(shot, x, y, w, h)
    if not pixels:
        print(f"pixels: empty area {w}x{h}+{x}+{y} of {shot}")
        return 1
    count = len(pixels)
    mean = tuple(round(sum(p[c] for p in pixels) / count) for c in range(3))
    failed = False
    for check in argv[6:]:
        kind, _, rule = check.partition(":")
        if kind == "near":
            colour, _, fraction = rule.partition(">=")
            r, g, b, tol = (int(v) for v in colour.split(","))
            hits = sum(1 for p in pixels
                       if abs(p[0] - r) <= tol and abs(p[1] - g) <= tol and abs(p[2] - b) <= tol)
            ok = hits / count >= float(fraction)
            measured = f"{hits / count:.3f} near ({r},{g},{b})"
        elif kind == "bright":
            at_most = "<=" in rule
            level, _, limit = rule.partition("<=" if at_most else ">=")
            hits = sum(1 for p in pixels if min(p) >= int(level))
            ok = hits <= int(limit) if at_most else hits >= int(limit)
            measured = f"{hits} pixels >= {level}"
        elif kind == "dots":
            level, _, span = rule.partition("=")
            low, _, high = span.partition("-")
            sizes = [median_run(pixels, w, h, int(level), across) for across in (True, False)]
            ok = all(float(low) <= size <= float(high) for size in sizes)
            measured = f"median runs {sizes[0]} across, {sizes[1]} down"
        elif kind == "changed":
            at_most = "<=" in rule
            other, _, limit = rule.rpartition("<=" if at_most else ">=")
            hits = sum(1 for p, q in zip(pixels, read_rect(other, x, y, w, h)) if p != q)
            ok = hits <= int(limit) if at_most else hits >= int(limit)
            measured = f"{hits} pixels differ from {other.rsplit('/', 1)[-1]}"
        else:
            print(f"pixels: unknown check {check}", file=sys.stderr)
            return 2
        failed |= not ok
        print(f"pixels: {'ok  ' if ok else 'FAIL'} {check}: {measured} in {w}x{h}+{x}+{y}, mean {mean}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
