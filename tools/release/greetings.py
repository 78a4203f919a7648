#!/usr/bin/env python3
"""Prints the greetings of the intro's scroller, for the release's .nfo.

Usage: greetings.py SCROLL_TEXT.cpp WIDTH INDENT

The scroll text is the string literals of SCROLL_TEXT.cpp joined; its
sections are parted by runs of spaces. The greetings are the sections that
greet ("Saludos ..." and "Un abrazo ..."), printed as the scroller shows
them, each a paragraph wrapped to WIDTH columns after INDENT spaces, with an
empty line between. Exit 1 when there are none (the text has changed).
"""
import re
import sys
import textwrap

GREETING = re.compile(r"(Saludos|Un abrazo)\b")


def scroll_text(path):
    source = open(path, encoding="ascii").read()
    # Comments first: "// 51 spaces" would otherwise look like text.
    source = re.sub(r"//[^\n]*", "", source)
    body = source[source.index("scroll_text[] ="):source.index(";", source.index("scroll_text[] ="))]
    return "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', body))


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    path, width, indent = sys.argv[1], int(sys.argv[2]), " " * int(sys.argv[3])
    sections = [part.strip() for part in re.split(r" {3,}", scroll_text(path)) if part.strip()]
    greetings = [part for part in sections if GREETING.match(part)]
    if not greetings:
        print(f"greetings: no greeting found in {path}", file=sys.stderr)
        return 1
    print("\n\n".join(textwrap.fill(part, width, initial_indent=indent, subsequent_indent=indent)
                      for part in greetings))
    return 0


if __name__ == "__main__":
    sys.exit(main())
