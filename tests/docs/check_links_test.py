#!/usr/bin/env python3
"""check_links.py on small made-up trees: each case is a Markdown page, the
files beside it, and the broken links the check must report (none for a
page whose links all resolve). Exits 0 when every case is judged right."""
import contextlib
import io
import os
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_links  # noqa: E402

OTHER_PAGE = "# The other page\n\n## Sound and sync (Linux)\n\n## Twice\n\n## Twice\n"

# (name, page text, the broken targets expected)
CASES = [
    ("a file and a folder that exist",
     "See [the other page](docs/other.md), [the folder](docs/) and ![a picture](docs/shot.png).\n", []),
    ("a file that does not exist", "See [gone](docs/gone.md).\n", ["docs/gone.md"]),
    ("an image that does not exist", "![](docs/missing.png)\n", ["docs/missing.png"]),
    ("a heading's anchor", "[sync](docs/other.md#sound-and-sync-linux)\n", []),
    ("a repeated heading's second anchor", "[twice](docs/other.md#twice-1)\n", []),
    ("an anchor no heading gives", "[sync](docs/other.md#sound-and-sync)\n", ["docs/other.md#sound-and-sync"]),
    ("an anchor of this page", "# Top\n\n[up](#top) and [nowhere](#bottom)\n", ["#bottom"]),
    ("web addresses and mail", "[web](https://example.org/x.md) [mail](mailto:a@b.c)\n", []),
    ("links in code are not links",
     "`[not](gone.md)`\n\n```\n[not](gone.md)\n```\n\n[real](gone2.md)\n", ["gone2.md"]),
    ("a reference link", "[the page][p]\n\n[p]: docs/nothing.md\n", ["docs/nothing.md"]),
    ("a link from a page in a folder, relative to that folder", None, ["missing.md"]),
]


def check(name, text, expected):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "other.md"), "w") as f:
            f.write(OTHER_PAGE)
        open(os.path.join(root, "docs", "shot.png"), "wb").close()
        page = "README.md"
        if text is None:  # the folder's own page links to its neighbour and to a missing file
            page = "docs/index.md"
            text = "[other](other.md) [up](../README.md) [missing](missing.md)\n"
            open(os.path.join(root, "README.md"), "w").close()
        with open(os.path.join(root, page), "w") as f:
            f.write(text)
        found = [target for _, target, _ in check_links.broken_links(root, page)]
        with contextlib.redirect_stdout(io.StringIO()):
            status = check_links.main(["check_links.py", root, page])
    if found != expected or status != (1 if expected else 0):
        print("FAIL %s: reported %s (exit %d), expected %s" % (name, found, status, expected))
        return False
    return True


def main():
    failed = [name for name, text, expected in CASES if not check(name, text, expected)]
    print("%d of %d cases judged right" % (len(CASES) - len(failed), len(CASES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
