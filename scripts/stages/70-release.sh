#!/usr/bin/env bash
# The release made quickly (RELEASE_SECONDS=5: a 5-second video) into a
# temporary folder, not dist/, and checked by tests/release/check_release.py:
# every file, the hashes, the zip's intro.exe the one the size stage measured,
# the .nfo, the web page, the Linux archive, the video's size, rate, length
# and sound against xmtool render. Then the same release again must give the
# same bytes, and one whose video step fails must say so and leave the old
# folder as it was, with nothing half-written beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/build.sh linux -j"$(nproc)" xmtool >/dev/null

status=0
RELEASE_SECONDS=$seconds scripts/release.sh "$work/dist"
version=$(git describe --tags --always --dirty)
epoch=$(git log -1 --format=%ct)
python3 tests/release/check_release.py "$work/dist" "$version" "$seconds" "$epoch" build/windows build/web \
  build/linux/tools/xmtool/xmtool || status=1

RELEASE_SECONDS=$seconds scripts/release.sh "$work/again" >/dev/null
if cmp -s "$work/dist/SHA256SUMS" "$work/again/SHA256SUMS"; then
  echo "release: ok   a second release of the same commit has the same bytes"
else
  echo "release: FAIL a second release of the same commit differs:" >&2
  diff "$work/dist/SHA256SUMS" "$work/again/SHA256SUMS" >&2 || true
  status=1
fi

# An ffmpeg that fails at once: the video step fails.
mkdir "$work/kept" "$work/bin"
echo old >"$work/kept/dulm-old-windows.zip"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/ffmpeg"
chmod +x "$work/bin/ffmpeg"
: >"$work/failed.txt"
before=$(ls -A "$work")
if PATH="$work/bin:$PATH" RELEASE_SECONDS=$seconds scripts/release.sh "$work/kept" >/dev/null 2>"$work/failed.txt"; then
  echo "release: FAIL a release whose ffmpeg fails succeeded" >&2
  status=1
elif ! grep -q "^release: FAILED while making the video .*nothing was written to $work/kept" "$work/failed.txt"; then
  echo "release: FAIL a failed video step did not say so:" >&2
  cat "$work/failed.txt" >&2
  status=1
elif [[ "$(ls -A "$work")" != "$before" || "$(ls -A "$work/kept")" != dulm-old-windows.zip ]]; then
  echo "release: FAIL a failed release left files behind: $(ls -A "$work") / $(ls -A "$work/kept")" >&2
  status=1
else
  echo "release: ok   a failed video step says so and leaves the old folder as it was"
fi
# A folder that is not a release is never replaced.
mkdir "$work/mine"
echo mine >"$work/mine/notes.txt"
if RELEASE_SECONDS=$seconds scripts/release.sh "$work/mine" >/dev/null 2>"$work/failed.txt" ||
   ! grep -q "notes.txt, which is not a release's file" "$work/failed.txt" || [[ "$(ls -A "$work/mine")" != notes.txt ]]; then
  echo "release: FAIL a folder holding other files was not refused, or was changed:" >&2
  cat "$work/failed.txt" >&2
  status=1
else
  echo "release: ok   a folder holding other files is refused and left alone"
fi
exit $status
