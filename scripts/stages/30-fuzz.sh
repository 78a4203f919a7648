#!/usr/bin/env bash
# Fuzzes the XM loader for about a minute (libFuzzer, clang, with ASan and
# UBSan) from the committed seeds and the embedded song. A crash fails the
# stage; its input is kept under build/fuzz/crashes/ to be added to
# tests/song/regressions/ as a regression case.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-60}
scripts/build.sh fuzz -j"$(nproc)" xm_loader_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp tests/song/fuzz/seeds/* resources/song.xm "$work/"
[[ -d tests/song/regressions ]] && cp tests/song/regressions/* "$work/" 2>/dev/null || true
crashes=build/fuzz/crashes
mkdir -p "$crashes"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if ! build/fuzz/tests/song/fuzz/xm_loader_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$crashes/" "$work" >"$work.log" 2>&1; then
  tail -n 60 "$work.log" >&2
  echo "fuzz: the loader failed; the input is in $crashes/" >&2
  rm -f "$work.log"
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work.log")
rm -f "$work.log"
echo "fuzz: ${runs:-?} inputs in ${seconds} s, no failure"
