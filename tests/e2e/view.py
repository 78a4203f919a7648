#!/usr/bin/env python3
"""Where the 320 x 240 view's parts lie in a client area of another size, and
the caption checks' thresholds there, for the end-to-end checks' screenshots
(check_intro.sh's scene_checks). A wider view keeps the vertical field of
view, a taller one the horizontal: the scale is the client's height over 240,
or in a client taller than 4:3 its width over 320, about the client's centre.
The scale is taken to four places, as printed, for everything derived from it.

Usage: view.py scale CW CH
         the scale of a CW x CH client area against 320 x 240 ("1.0000")
       view.py rect CX CY CW CH X Y W H
         "X Y W H" on the screen: the 320 x 240 view's rectangle X Y W H in the
         CW x CH client area at CX, CY, cut to the client's width
       view.py caption CW CH
         "MIN MAX [DOTS]": at least MIN pixels of a shown caption are bright, at
         most MAX of a blank one; DOTS, in a larger view, the pixels.py check of
         the caption dots' size (none at 320 x 240)
One process of the checks' shell at a time; no state.
"""
import sys

# A caption point's size at 320 x 240, in pixels.
POINT_PIXELS = 1.72


def scale_text(cw, ch):
    """The scale to four places, as text."""
    h = ch
    if cw * 3 < ch * 4:
        h = int(cw * 3 / 4)
    return f"{h / 240:.4f}"


def view_rect(cx, cy, cw, ch, x, y, w, h):
    """The screen rectangle (x, y, w, h) that the 320 x 240 view's rectangle
    becomes in the client area at (cx, cy) of cw x ch."""
    s = float(scale_text(cw, ch))
    left = max(0, cw / 2 + (x - 160) * s)
    right = min(cw, cw / 2 + (x + w - 160) * s)
    return int(cx + left), int(cy + ch / 2 + (y - 120) * s), int(right - left), int(h * s)


def caption_thresholds(cw, ch):
    """(min, max, dots): bright pixels a caption shows at least, a blank one
    at most, and the pixels.py check of its dots' size ("" at 320 x 240)."""
    text = scale_text(cw, ch)
    if text == "1.0000":
        return 6, 1, ""
    s = float(text)
    # The wide grid lines cross in the caption rows, bright where two add up:
    # a few pixels each, against a word's thousands.
    # At full white a dot's run is about a pixel short of its size (its
    # smooth rim); points of a fixed size would give runs of a pixel or two.
    d = POINT_PIXELS * s - 1
    return int(40 * s * s), int(10 * s * s), f"dots:230={d * 0.75:.1f}-{d * 1.3:.1f}"


def main(argv):
    commands = {"scale": (2, scale_text),
                "rect": (8, lambda *v: "%d %d %d %d" % view_rect(*v)),
                "caption": (2, lambda *v: " ".join(str(t) for t in caption_thresholds(*v) if t != ""))}
    command = commands.get(argv[1] if len(argv) > 1 else "")
    words = argv[2:]
    if not command or len(words) != command[0] or not all(w.lstrip("-").isdigit() for w in words):
        print(__doc__, file=sys.stderr)
        return 2
    print(command[1](*(int(w) for w in words)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
