#!/usr/bin/env python3
"""Checks that an executable carries the intro's resources inside: the song
and the font byte for byte, and every image of the icon file. Prints the
executable's size.
Usage: exe_resources.py EXE SONG.xm FONT.bin ICON.ico"""
import os
import struct
import sys


def icon_images(path):
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        return []
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
        images.append(data[offset:offset + size])
    return images


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    exe, song, font, icon = argv[1:]
    image = open(exe, "rb").read()
    print(f"resources: {os.path.basename(exe)} is {len(image)} bytes")
    failed = False
    for name, parts in (("song", [open(song, "rb").read()]), ("font", [open(font, "rb").read()]),
                        ("icon", icon_images(icon))):
        if not parts:
            print(f"resources: FAIL {name}: no images in the file")
            failed = True
            continue
        missing = sum(1 for part in parts if part not in image)
        sizes = "+".join(str(len(part)) for part in parts)
        print(f"resources: {'FAIL' if missing else 'ok  '} {name} ({sizes} bytes)"
              f"{' missing' if missing else ' inside'}")
        failed |= missing > 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
