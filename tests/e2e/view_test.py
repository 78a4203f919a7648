#!/usr/bin/env python3
"""view.py's geometry and thresholds with pixels.py's checks, as scene_checks
puts them together, on made-up screenshots: the scene's bands, clear colour
and caption dots drawn into a client area on a larger screen, whole or with
one part broken. Exits 0 when every case judges as it should."""
import contextlib
import io
import os
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pixels  # noqa: E402
import view  # noqa: E402

CLEAR = (0, 0, 77)
WHITE = (255, 255, 255)

failures = 0


def expect(ok, what):
    global failures
    print(f"view_test: {'ok  ' if ok else 'FAIL'} {what}")
    if not ok:
        failures += 1


# (client x, y, width, height, the 320 x 240 view's rectangle) -> the screen
# rectangle, worked out by hand: the view scaled about the client's centre.
RECTS = [
    # 320 x 240 in a window: only moved.
    ((480, 392, 320, 240, 160, 38, 140, 32), (640, 430, 140, 32)),
    # 960 x 720: three times, from the client's corner.
    ((160, 152, 960, 720, 160, 38, 140, 32), (640, 266, 420, 96)),
    # 1280 x 1024, taller than 4:3: four times (its width), 32 rows more
    # scene above and below.
    ((0, 0, 1280, 1024, 0, 2, 320, 28), (0, 40, 1280, 112)),
    # 1920 x 1080, wider: 4.5 times (its height), 240 columns each side.
    ((0, 0, 1920, 1080, 0, 206, 320, 32), (240, 927, 1440, 144)),
    # A rectangle beyond the view's sides is cut to the client area.
    ((100, 0, 320, 240, -20, 0, 400, 10), (100, 0, 320, 10)),
]

# (width, height) -> scale, caption at least, blank at most, dots check.
THRESHOLDS = [
    ((320, 240), "1.0000", 6, 1, ""),
    ((960, 720), "3.0000", 360, 90, "dots:230=3.1-5.4"),
    ((1280, 1024), "4.0000", 640, 160, "dots:230=4.4-7.6"),
    # 321 x 1000: the height of a 4:3 view 321 wide is 240.75, cut to 240.
    ((321, 1000), "1.0000", 6, 1, ""),
]


def frame(path, screen, client, scale, dot=0, bands=True, caption=True):
    """A screenshot: a grey screen, the client area at client (x, y, w, h)
    black outside the scaled 320 x 240 view, the view clear-coloured with
    black bands (rows 0-32 and 200-239) and, with caption, square dots of
    `dot` pixels every 4 view units over the caption rows 42-65, columns
    166-280."""
    sw, sh = screen
    cx, cy, cw, ch = client
    image = bytearray(bytes((90, 90, 90)) * (sw * sh))

    def fill(x0, y0, x1, y1, colour):
        row = bytes(colour) * (x1 - x0)
        for y in range(y0, y1):
            at = (y * sw + x0) * 3
            image[at:at + len(row)] = row

    vx, vy = cx + (cw - 320 * scale) // 2, cy + (ch - 240 * scale) // 2
    fill(cx, cy, cx + cw, cy + ch, (0, 0, 0))
    fill(vx, vy + 33 * scale, vx + 320 * scale, vy + 200 * scale, CLEAR)
    if not bands:
        fill(vx, vy, vx + 320 * scale, vy + 240 * scale, CLEAR)
    if caption:
        for y in range(42, 66, 4):
            for x in range(166, 281, 4):
                fill(vx + x * scale, vy + y * scale, vx + x * scale + dot, vy + y * scale + dot, WHITE)
    with open(path, "wb") as out:
        out.write(b"P6 %d %d 255\n" % (sw, sh) + bytes(image))


def verdicts(shot, client):
    """scene_checks' checks of one screenshot: {name: passed}."""
    cx, cy, cw, ch = client
    caption_min, blank_max, dots = view.caption_thresholds(cw, ch)
    checks = {
        "top": ((0, 2, 320, 28), "near:0,0,0,16>=0.98"),
        "bottom": ((0, 206, 320, 32), "near:0,0,0,16>=0.75"),
        "middle": ((0, 70, 320, 125), "near:0,0,77,14>=0.02"),
        "caption": ((160, 38, 140, 32), f"bright:230>={caption_min}"),
        "blank": ((160, 38, 140, 32), f"bright:230<={blank_max}"),
    }
    if dots:
        checks["dots"] = ((160, 38, 140, 32), dots)
    result = {}
    for name, (rect, check) in checks.items():
        x, y, w, h = view.view_rect(cx, cy, cw, ch, *rect)
        with contextlib.redirect_stdout(io.StringIO()):
            result[name] = pixels.main(["pixels.py", shot, str(x), str(y), str(w), str(h), check]) == 0
    return result


SCENE = {"top": True, "bottom": True, "middle": True}
# name, screen, client area, scale, frame options, verdicts wanted.
FRAMES = [
    ("320 x 240 window, caption shown", (1280, 1024), (480, 392, 320, 240), 1, {"dot": 2},
     dict(SCENE, caption=True, blank=False)),
    ("320 x 240 window, no caption", (1280, 1024), (480, 392, 320, 240), 1, {"caption": False},
     dict(SCENE, caption=False, blank=True)),
    ("320 x 240 window without the bands", (1280, 1024), (480, 392, 320, 240), 1, {"dot": 2, "bands": False},
     {"top": False, "bottom": False, "middle": True}),
    ("960 x 720 window, dots of 5 pixels", (1280, 1024), (160, 152, 960, 720), 3, {"dot": 5},
     dict(SCENE, caption=True, blank=False, dots=True)),
    ("960 x 720 window, dots of 2 pixels (points that do not grow)", (1280, 1024), (160, 152, 960, 720), 3,
     {"dot": 2}, dict(SCENE, caption=True, dots=False)),
    ("960 x 720 window, dots of 8 pixels (too large)", (1280, 1024), (160, 152, 960, 720), 3, {"dot": 8},
     dict(SCENE, caption=True, dots=False)),
    ("1280 x 1024 full screen, dots of 6 pixels", (1280, 1024), (0, 0, 1280, 1024), 4, {"dot": 6},
     dict(SCENE, caption=True, blank=False, dots=True)),
    ("1280 x 1024 full screen, no caption", (1280, 1024), (0, 0, 1280, 1024), 4, {"caption": False},
     dict(SCENE, caption=False, blank=True)),
]


def main():
    for args, wanted in RECTS:
        got = view.view_rect(*args)
        expect(got == wanted, f"rect {args[4:]} in {args[2]} x {args[3]} at {args[0]},{args[1]} is {got}, wanted {wanted}")
    for size, scale, least, most, dots in THRESHOLDS:
        got = (view.scale_text(*size), *view.caption_thresholds(*size))
        expect(got == (scale, least, most, dots), f"{size[0]} x {size[1]}: scale and thresholds {got}")
    with tempfile.TemporaryDirectory() as folder:
        for name, screen, client, scale, options, wanted in FRAMES:
            shot = os.path.join(folder, "shot.ppm")
            frame(shot, screen, client, scale, **options)
            got = verdicts(shot, client)
            wrong = {k: got[k] for k, v in wanted.items() if got.get(k) != v}
            expect(not wrong, f"{name}: {', '.join(f'{k} {v}' for k, v in sorted(got.items()))}")
    print(f"view_test: {failures} failed" if failures else "view_test: every case judged as it should")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
