#!/usr/bin/env python3
"""Checks that an executable carries the intro's resources inside: the song
and the font byte for byte, and every image of the icon file. Prints the
executable's size. With --unpack PACKER, EXE is a packed file: the song, the
font and the icon are looked for in the image it restores (`PACKER unpack`),
and the icon also in the file itself, where the shell reads it.
Usage: exe_resources.py [--unpack PACKER] EXE SONG.xm FONT.bin ICON.ico"""
import os
import struct
import subprocess
import sys
import tempfile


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
    packer = None
    if len(argv) > 2 and argv[1] == "--unpack":
        packer = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    exe, song, font, icon = argv[1:]
    file = open(exe, "rb").read()
    print(f"resources: {os.path.basename(exe)} is {len(file)} bytes")
    image = file
    checks = []
    if packer:
        with tempfile.TemporaryDirectory() as work:
            unpacked = os.path.join(work, "image.bin")
            if subprocess.run([packer, "unpack", exe, unpacked]).returncode != 0:
                print(f"resources: FAIL {exe} does not unpack")
                return 1
            image = open(unpacked, "rb").read()
        checks.append(("icon in the file", icon_images(icon), file))
    failed = False
    for name, parts in (("song", [open(song, "rb").read()]), ("font", [open(font, "rb").read()]),
                        ("icon", icon_images(icon))):
        checks.append((name if not packer else name + " in the image", parts, image))
    for name, parts, image in checks:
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
