#!/usr/bin/env bash
# The release made quickly (RELEASE_SECONDS=5: a 5-second video and
# soundtrack) into a temporary folder, not dist/, and checked by
# tests/release/check_release.py: every file, the hashes, the zip's
# intro.exe the one the size stage measured, the .nfo, the web page, the
# Linux archive, the soundtrack against xmtool render, the video's tags,
# level, GOPs and edit lists, frames (against capture's lossless frames of
# the same 5 s), fade and sound, and the screenshot. The first release is
# made on 4 cores; the same release again into that folder, on 2 cores, must
# give the same bytes. A folder holding a file of someone else's (among them
# a SHA256SUMS of the user's own files), a missing ffmpeg and an unwritable
# place must each stop the release before it builds anything (too little
# room beside the folder, where a small file system can be mounted: once the
# song is measured, before the rest is built), naming the
# reason and leaving everything as it was; one whose video step fails must
# say so and leave the old folder as it was, with nothing half-written beside
# it; and SIGINT or SIGTERM in the encoding must end it within 2 s with 130
# or 143, the old folder as it was and no temporary file left.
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

RELEASE_SECONDS=$seconds taskset -c 0-3 scripts/release.sh "$work/dist"
version=$(git describe --tags --always --dirty)
epoch=$(git log -1 --format=%ct)
# What the video is measured against: capture's lossless frames of the same span.
build/release/tools/capture/capture --size 1920x1080 --fps 60 --seconds "$seconds" "$work/reference" >/dev/null
python3 tests/release/check_release.py "$work/dist" "$version" "$seconds" "$epoch" build/windows build/web \
  build/linux/tools/xmtool/xmtool "$work/reference" || status=1
rm -rf "$work/reference"

# Again, into the folder of the release just made, on 2 cores: it holds
# only that release's files, so it is replaced, with the same bytes.
cp "$work/dist/SHA256SUMS" "$work/first.sums"
RELEASE_SECONDS=$seconds taskset -c 0,1 scripts/release.sh "$work/dist" >/dev/null
if cmp -s "$work/first.sums" "$work/dist/SHA256SUMS"; then
  pass "a second release of the same commit, on 2 cores where the first had 4, replaces it with the same bytes"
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

# Folders that are not wholly an earlier release's: one that also holds a
# file of its user's, one whose listed file was changed since, and a user's
# folder with a SHA256SUMS of their own files.
cp -r "$work/dist" "$work/mine"
echo "my notes" >"$work/mine/dulm-notes.txt"
refused "a release folder holding dulm-notes.txt" "$work/mine" "checking the release folder" \
  "$work/mine holds dulm-notes.txt, which is not an earlier release's"
rm "$work/mine/dulm-notes.txt"
echo "my own web page" >"$work/mine/dulm-$version-web.zip"
refused "a release folder whose web zip was changed since" "$work/mine" "checking the release folder" \
  "dulm-$version-web.zip (not the file SHA256SUMS lists: changed since)"
rm -rf "$work/mine"
mkdir "$work/mine"
head -c 4096 /dev/urandom >"$work/mine/debian-12.iso"
head -c 1024 /dev/urandom >"$work/mine/photo.jpg"
(cd "$work/mine" && sha256sum debian-12.iso photo.jpg >SHA256SUMS)
refused "a user's folder with a SHA256SUMS of their own files" "$work/mine" "checking the release folder" \
  "$work/mine holds SHA256SUMS (it lists debian-12.iso, not a file of this project's release)"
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

# Too little room beside the folder (a 40 MiB file system, where this
# machine lets the stage mount one): found once the song is measured,
# before the Windows intro and the web page are built or anything written.
mkdir "$work/small"
if mount -t tmpfs -o size=40m tmpfs "$work/small" 2>/dev/null; then
  RELEASE_SECONDS=$seconds scripts/release.sh "$work/small/dist" >"$work/logs/out" 2>"$work/logs/err" && code=0 || code=$?
  left=$(ls -A "$work/small")
  umount "$work/small"
  if ((code == 0)) || ! grep -q "^release: FAILED while checking the room for the release" "$work/logs/err" ||
     ! grep -q "needs about [0-9]* MiB in $work/small, beside dist, which has [0-9]* MiB free" "$work/logs/err"; then
    failed "a release folder on a full disk was not refused for its room (exit $code):"
    cat "$work/logs/err" >&2
  elif grep -q '^release: building the Windows' "$work/logs/out" || [[ -n "$left" ]]; then
    failed "a release folder on a full disk: noticed only after building, or left $left"
  else
    pass "a release folder with too little room beside it: refused before the Windows and web builds, nothing written"
  fi
fi
rmdir "$work/small"

# An ffmpeg that fails at once: the video step fails.
mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/ffmpeg"
chmod +x "$work/bin/ffmpeg"
before=$(snapshot "$work/dist")
if PATH="$work/bin:$PATH" RELEASE_SECONDS=$seconds scripts/release.sh "$work/dist" >/dev/null 2>"$work/logs/err"; then
  failed "a release whose ffmpeg fails succeeded"
elif ! grep -q "^release: FAILED while drawing and encoding the video .*nothing was written to $work/dist" "$work/logs/err"; then
  failed "a failed video step did not say so:"
  cat "$work/logs/err" >&2
elif [[ "$(snapshot "$work/dist")" != "$before" ]]; then
  failed "a failed release left files behind or changed the old one: $(ls -A "$work") / $(ls -A "$work/dist")"
else
  pass "a failed video step says so and leaves the old folder as it was"
fi
rm -rf "$work/bin"

# A stop signal while the video is encoded: the release, started with job
# control and SIGINT and SIGTERM at their defaults so that it may take them
# (a stage started in the background of a script, as scripts/fresh_check.sh
# starts the tests, inherits SIGINT ignored, which bash cannot undo), is
# signalled a second into the encoding and must end within 2 s with 128 +
# the signal, leaving the old folder as it was and nothing beside it or in
# its working folder.
for signal in INT TERM; do
  mkdir "$work/tmp"
  before=$(snapshot "$work/dist")
  set -m
  TMPDIR="$work/tmp" RELEASE_SECONDS=$seconds env --default-signal=INT,TERM scripts/release.sh "$work/dist" \
    >"$work/logs/out" 2>"$work/logs/err" &
  release=$!
  set +m
  for _ in $(seq 1200); do
    grep -q '^release: drawing and encoding' "$work/logs/out" || ! kill -0 "$release" 2>/dev/null && break
    sleep 0.1
  done
  sleep 1
  sent=$(date +%s%N)
  kill -"$signal" "$release"
  code=0
  wait "$release" || code=$?
  took=$((($(date +%s%N) - sent) / 1000000))
  expected=$((128 + $(kill -l "$signal")))
  if ! grep -q '^release: drawing and encoding' "$work/logs/out"; then
    failed "SIG$signal: the release never reached the encoding:"
    cat "$work/logs/err" >&2
  elif ((code != expected || took > 2000)); then
    failed "SIG$signal in the encoding: exit $code after $took ms (expected $expected within 2 s)"
  elif [[ "$(snapshot "$work/dist")" != "$before" || -n "$(ls -A "$work/tmp")" ]]; then
    failed "SIG$signal in the encoding left files behind or changed the old release: $(ls -A "$work" "$work/tmp")"
  else
    pass "SIG$signal in the encoding: exit $code within 2 s ($took ms), the old release kept, nothing left behind"
  fi
  rm -rf "$work/tmp"
done
exit $status
