#!/usr/bin/env bash
# The release made quickly (RELEASE_SECONDS=5: a 5-second video and
# soundtrack) into a temporary folder, not dist/, and checked by
# tests/release/check_release.py: every file, the hashes, the zip's
# intro.exe the one the size stage measured, the .nfo, the web page, the
# Linux archive, the soundtrack against xmtool render, the video's tags,
# frames (against capture's lossless frames of the same 5 s), fade and sound.
# Then the same release again into that folder must give the same bytes; a
# folder holding a file of someone else's, a missing ffmpeg and an
# unwritable place must each stop the release before it builds anything,
# naming the reason and leaving everything as it was; and one whose video
# step fails must say so and leave the old folder as it was, with nothing
# half-written beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/build.sh linux -j"$(nproc)" xmtool >/dev/null

status=0
pass() { echo "release: ok   $*"; }
failed() {
  echo "release: FAIL $*" >&2
  status=1
}

RELEASE_SECONDS=$seconds scripts/release.sh "$work/dist"
version=$(git describe --tags --always --dirty)
epoch=$(git log -1 --format=%ct)
# What the video is measured against: capture's lossless frames of the same span.
build/release/tools/capture/capture --size 1920x1080 --fps 60 --seconds "$seconds" "$work/reference" >/dev/null
python3 tests/release/check_release.py "$work/dist" "$version" "$seconds" "$epoch" build/windows build/web \
  build/linux/tools/xmtool/xmtool "$work/reference" || status=1
rm -rf "$work/reference"

# Again, into the folder of the release just made: it holds only that
# release's files, so it is replaced, with the same bytes.
cp "$work/dist/SHA256SUMS" "$work/first.sums"
RELEASE_SECONDS=$seconds scripts/release.sh "$work/dist" >/dev/null
if cmp -s "$work/first.sums" "$work/dist/SHA256SUMS"; then
  pass "a second release of the same commit replaces the first with the same bytes"
else
  failed "a second release of the same commit differs:"
  diff "$work/first.sums" "$work/dist/SHA256SUMS" >&2 || true
fi

# The files of a folder and of the work folder around it, with their hashes.
mkdir "$work/logs"
snapshot() { ls -A "$work"; [[ ! -d "$1" ]] || find "$1" -type f -exec sha256sum {} + | LC_ALL=C sort; }
# refused WHAT DIST STEP EXPECTED [NAME=VALUE...]: the release into DIST,
# with the environment changed so, must fail while STEP, before it builds
# anything, saying EXPECTED, and leave DIST and its surroundings as they were.
refused() {
  local what=$1 target=$2 step=$3 expected=$4 before
  shift 4
  before=$(snapshot "$target")
  if env "$@" RELEASE_SECONDS=$seconds scripts/release.sh "$target" >"$work/logs/out" 2>"$work/logs/err"; then
    failed "$what: the release went ahead"
  elif ! grep -qF -- "release: FAILED while $step" "$work/logs/err" || ! grep -qF -- "$expected" "$work/logs/err"; then
    failed "$what: the release did not say it failed while $step, nor '$expected':"
    cat "$work/logs/err" >&2
  elif grep -q '^release: building' "$work/logs/out"; then
    failed "$what: noticed only after building"
  elif [[ "$(snapshot "$target")" != "$before" ]]; then
    failed "$what: the release changed $target or what is beside it"
  else
    pass "$what: refused before building anything, saying why; nothing changed"
  fi
}

# A release folder that also holds a file of its user's.
cp -r "$work/dist" "$work/mine"
echo "my notes" >"$work/mine/dulm-notes.txt"
refused "a release folder holding dulm-notes.txt" "$work/mine" "checking the release folder" \
  "$work/mine holds dulm-notes.txt, which its SHA256SUMS does not list"
rm -rf "$work/mine"

# No ffmpeg: PATH with each of its folders that holds one replaced by a
# copy of it (links) without it.
shadowed=""
IFS=: read -r -a folders <<<"$PATH"
for folder in "${folders[@]}"; do
  if [[ -x "$folder/ffmpeg" ]]; then
    shadow="$work/no-ffmpeg-$(echo "$folder" | tr / _)"
    if [[ ! -d "$shadow" ]]; then
      mkdir "$shadow"
      for program in "$folder"/*; do
        [[ "$(basename "$program")" == ffmpeg ]] || ln -s "$program" "$shadow/"
      done
    fi
    folder=$shadow
  fi
  shadowed+="${shadowed:+:}$folder"
done
refused "no ffmpeg on PATH" "$work/dist" "checking the programs the release runs" \
  "not on PATH: ffmpeg (Debian package ffmpeg)" PATH="$shadowed"
rm -rf "$work"/no-ffmpeg-*

# A place where nothing can be written, not even by root.
refused "a release folder in /proc" /proc/dulm-release "making a place for the release" "cannot write in /proc"

# An ffmpeg that fails at once: the video step fails.
mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/ffmpeg"
chmod +x "$work/bin/ffmpeg"
before=$(snapshot "$work/dist")
if PATH="$work/bin:$PATH" RELEASE_SECONDS=$seconds scripts/release.sh "$work/dist" >/dev/null 2>"$work/logs/err"; then
  failed "a release whose ffmpeg fails succeeded"
elif ! grep -q "^release: FAILED while encoding the video .*nothing was written to $work/dist" "$work/logs/err"; then
  failed "a failed video step did not say so:"
  cat "$work/logs/err" >&2
elif [[ "$(snapshot "$work/dist")" != "$before" ]]; then
  failed "a failed release left files behind or changed the old one: $(ls -A "$work") / $(ls -A "$work/dist")"
else
  pass "a failed video step says so and leaves the old folder as it was"
fi
exit $status
