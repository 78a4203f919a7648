#!/usr/bin/env bash
# Figures of the web page's sound (not tests): glitches per minute at the
# output of its audio graph against `xmtool render`, and the captions' lead on
# the sound, in headless Chromium, for each way a visitor's browser may run it:
# idle, CPU throttled 4x and 8x, the main thread busy 100 ms of every 300 and
# 250 ms of every 1,000, the tab hidden. It records in real time,
# BENCH_SECONDS (default 40) per condition (BENCH_CONDITIONS names fewer);
# run it alone on the machine (flock /tmp/intro-heavy.lock).
# Usage: scripts/bench_web_sound.sh [PAGE_DIR] (default: build it, build/web)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh test
page=${1:-build/web}
quietly() { local out; out=$("$@" 2>&1) || { echo "$out"; return 1; }; }
if [[ -z ${1:-} ]]; then quietly scripts/build.sh web -j"$(nproc)"; fi
quietly scripts/build.sh linux -j"$(nproc)" xmtool row_stamps
tests/web/node_modules.sh
seconds=${BENCH_SECONDS:-40}
read -r -a conditions <<<"${BENCH_CONDITIONS:-idle throttled4 throttled8 busy100of300 busy250of1000 hidden}"
total=$((seconds * ${#conditions[@]} + 10))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/linux/tests/web/row_stamps $((total + 5)) >"$work/stamps.txt"
build/linux/tools/xmtool/xmtool render -o "$work/song.wav" --seconds "$total" --force -q
NODE_PATH="$root/build/web-node/node_modules" node tests/web/bench_sound.js "$page" "$work/song.wav" "$work/stamps.txt" \
  "$seconds" "${conditions[@]}"
