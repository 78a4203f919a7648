#!/usr/bin/env python3
"""Checks the relative links of the repository's Markdown files: every link
or image whose target is a path (not a web address) must name a file or
folder that exists, and a #anchor must name a heading of the file it points
into (GitHub's way of turning a heading into an anchor). Links inside code
(fenced blocks and `inline code`) are not links and are left alone.

Usage: check_links.py ROOT [FILE.md ...]
  With no files: every .md file of ROOT's git checkout, committed or new
  but not ignored (outside a checkout: every .md file under ROOT but build/,
  dist/ and node_modules/).
Prints one line per broken link (file:line: target: why) and exits 1 if
there is one, 0 otherwise. Run by ctest."""
import os
import re
import subprocess
import sys

SKIPPED_FOLDERS = {".git", "build", "dist", "node_modules"}
# [text](target) and ![alt](target), the target up to a space or the
# closing parenthesis (an optional "title" may follow).
INLINE_LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
# [label]: target
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s.*)?$")
FENCE = re.compile(r"^\s{0,3}(```|~~~)")
HEADING = re.compile(r"^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$")
INLINE_CODE = re.compile(r"(`+)(?:.+?)\1")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def markdown_files(root):
    """The .md files to check, as paths relative to root."""
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard", "--", "*.md"],
                                capture_output=True, check=True).stdout
        names = set(name for name in listed.decode().split("\0") if name)
        return sorted(name for name in names if os.path.isfile(os.path.join(root, name)))  # not deleted
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [name for name in subfolders if name not in SKIPPED_FOLDERS]
        for name in files:
            if name.endswith(".md"):
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def prose_lines(text):
    """(line number, line) outside fenced code, inline code blanked out."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        opened = FENCE.match(line)
        if fence:
            if opened and opened.group(1) == fence:
                fence = None
            continue
        if opened:
            fence = opened.group(1)
            continue
        yield number, INLINE_CODE.sub(lambda code: " " * len(code.group(0)), line)


def anchor_of(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped,
    spaces to hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text only
    text = text.replace("`", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    """Every anchor the headings of a Markdown file give (repeats numbered)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    seen = {}
    result = set()
    for _, line in prose_lines(text):
        match = HEADING.match(line)
        if not match:
            continue
        anchor = anchor_of(match.group(1))
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        result.add(anchor if count == 0 else "%s-%d" % (anchor, count))
    return result


def links(text):
    """(line number, target) of every link in the prose."""
    for number, line in prose_lines(text):
        for match in INLINE_LINK.finditer(line):
            yield number, match.group(1)
        match = REFERENCE_LINK.match(line)
        if match:
            yield number, match.group(1)


def broken_links(root, name):
    """(line number, target, why) of each link of root/name that does not resolve."""
    path = os.path.join(root, name)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = []
    for number, target in links(text):
        if not target or SCHEME.match(target) or target.startswith("//"):
            continue
        file_part, _, anchor = target.partition("#")
        file_part = file_part.split("?", 1)[0]
        if file_part.startswith("/"):
            resolved = os.path.join(root, file_part.lstrip("/"))
        elif file_part:
            resolved = os.path.join(os.path.dirname(path), file_part)
        else:
            resolved = path
        if not os.path.exists(resolved):
            found.append((number, target, "no such file"))
        elif anchor and resolved.endswith(".md") and os.path.isfile(resolved):
            if anchor.lower() not in anchors(resolved):
                found.append((number, target, "no heading with that anchor"))
    return found


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: check_links.py ROOT [FILE.md ...]\n")
        return 2
    root = argv[1]
    names = argv[2:] or markdown_files(root)
    failures = 0
    for name in names:
        for number, target, why in broken_links(root, name):
            print("%s:%d: %s: %s" % (name, number, target, why))
            failures += 1
    print("%d Markdown files, %d broken links" % (len(names), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
