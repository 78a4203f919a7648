#!/usr/bin/env bash
# Renders songs with xmtool render and, when installed, Debian's xmp (as a
# black box), alternating in one run, and prints each time and the ratio;
# then runs the mixer benchmark. Figures only: nothing here passes or fails.
# Usage: scripts/bench_render.sh [--rounds N] [FILE.xm ...]  (default: the corpus)
# BENCH_DIR=build/<dir> uses the programs of that tree as they are built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=3
if [[ "${1:-}" == "--rounds" ]]; then
  rounds=$2
  shift 2
fi
files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  mapfile -t files < <(scripts/corpus.sh)
fi
if [[ ${#files[@]} -eq 0 ]]; then
  echo "bench_render: no songs (no corpus and no files given)" >&2
  exit 1
fi
dir=${BENCH_DIR:-}
if [[ -z "$dir" ]]; then
  dir=build/linux
  scripts/build.sh linux xmtool mixer_bench >/dev/null
fi
xmtool=$dir/tools/xmtool/xmtool
have_xmp=0
command -v xmp >/dev/null && have_xmp=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
# The median of the arguments (nanoseconds).
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ms() { awk -v n="$1" 'BEGIN {printf "%.1f", n / 1e6}'; }

printf '%-34s %4s %8s %11s %11s %7s\n' song chan audio_s xmtool_ms xmp_ms ratio
for file in "${files[@]}"; do
  name=$(basename "$file" .xm)
  channels=$("$xmtool" info "$file" 2>/dev/null | awk '/^channels:/ {print $2}')
  ours=()
  theirs=()
  for ((r = 0; r < rounds; r++)); do
    # Each run writes a new file: replacing one makes the file system flush it first.
    rm -f "$work/ours.wav" "$work/xmp.wav"
    t0=$(now)
    "$xmtool" render "$file" -o "$work/ours.wav" -q
    t1=$(now)
    ours+=($((t1 - t0)))
    if [[ $have_xmp -eq 1 ]]; then
      t0=$(now)
      xmp -q -i linear -f 44100 -o "$work/xmp.wav" "$file" >/dev/null 2>&1 || true
      t1=$(now)
      theirs+=($((t1 - t0)))
    fi
  done
  audio=$(soxi -D "$work/ours.wav" 2>/dev/null || echo "?")
  our_median=$(median "${ours[@]}")
  if [[ $have_xmp -eq 1 ]]; then
    their_median=$(median "${theirs[@]}")
    ratio=$(awk -v a="$our_median" -v b="$their_median" 'BEGIN {printf "%.2f", a / b}')
    printf '%-34s %4s %8.1f %11s %11s %7s\n' "$name" "$channels" "$audio" "$(ms "$our_median")" \
      "$(ms "$their_median")" "$ratio"
  else
    printf '%-34s %4s %8.1f %11s %11s %7s\n' "$name" "$channels" "$audio" "$(ms "$our_median")" - -
  fi
done
echo "(medians of $rounds alternating runs; ratio = xmtool / xmp wall time, each rendering one pass to WAV)"
echo
# Each case's nanoseconds per voice-frame and its ratio to an ordinary voice
# (a 3072-frame forward loop at an ordinary pitch, steady); a whole song's per
# channel-frame and its ratio to the song of ordinary voices.
"$dir/tests/audio/bench/mixer_bench" --benchmark_min_time=0.5 2>/dev/null | awk '
  /ns_per_voice_frame=/ {
    ns = $NF; sub(/^ns_per_voice_frame=/, "", ns); sub(/[a-z]+$/, "", ns)
    name[++n] = $1; value[n] = ns
    if ($1 == "ordinary/looped") base = ns
    if ($1 == "song/ordinary") song = ns
  }
  END {
    printf "%-34s %10s %8s\n", "mixer case", "ns/frame", "ratio"
    for (i = 1; i <= n; i++) {
      against = name[i] ~ /^song\// ? song : base
      printf "%-34s %10.3f %8.2f\n", name[i], value[i], (against > 0 ? value[i] / against : 0)
    }
    print "(ratio = ns per voice-frame / that of ordinary/looped in the same run; for a song, per channel-frame / that of song/ordinary)"
  }'
