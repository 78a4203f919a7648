#!/usr/bin/env bash
# Compares two builds' whole `xmtool render` runs: every song rendered by
# both, the two alternated (which goes first swaps every round) on one
# pinned core, and prints each song's median times and the ratio, and the
# whole set's. Figures only: nothing here passes or fails.
# Usage: scripts/bench_compare_render.sh [--rounds N] DIR_A DIR_B [FILE.xm ...]
#   DIR_A, DIR_B: build trees (e.g. build/linux and /tmp/base/build/linux)
#   with tools/xmtool/xmtool built; the songs default to the embedded song
#   and the corpus. BENCH_CPU picks the core (default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=15
if [[ "${1:-}" == "--rounds" ]]; then
  rounds=$2
  shift 2
fi
if [[ $# -lt 2 ]]; then
  echo "usage: $0 [--rounds N] DIR_A DIR_B [FILE.xm ...]" >&2
  exit 2
fi
a=$1/tools/xmtool/xmtool
b=$2/tools/xmtool/xmtool
shift 2
for x in "$a" "$b"; do
  [[ -x "$x" ]] || { echo "bench_compare_render: no $x" >&2; exit 1; }
done
files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  files=("$root/resources/song.xm")
  mapfile -t -O 1 files < <("$root"/scripts/corpus.sh)
fi
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${BENCH_CPU:-2}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
# One run's wall time in nanoseconds; each run writes a new file (replacing
# one makes the file system flush it first).
run() {
  rm -f "$work/out.wav"
  local t0 t1
  t0=$(now)
  "${pin[@]}" "$1" render "$2" -o "$work/out.wav" -q
  t1=$(now)
  echo $((t1 - t0))
}

# times[song index, round] for each build, into files read by awk below.
: >"$work/times"
for ((r = 0; r < rounds; r++)); do
  for i in "${!files[@]}"; do
    if ((r % 2 == 0)); then
      ta=$(run "$a" "${files[i]}")
      tb=$(run "$b" "${files[i]}")
    else
      tb=$(run "$b" "${files[i]}")
      ta=$(run "$a" "${files[i]}")
    fi
    echo "$i $r $ta $tb" >>"$work/times"
  done
done
for i in "${!files[@]}"; do basename "${files[i]}" .xm; done >"$work/names"
awk -v rounds="$rounds" '
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  FNR == NR { name[NR - 1] = $1; songs = NR; next }
  { ta[$1, $2] = $3; tb[$1, $2] = $4; round_a[$2] += $3; round_b[$2] += $4 }
  END {
    printf "%-34s %10s %10s %8s %8s\n", "song", "A_ms", "B_ms", "B/A", "pairs"
    for (i = 0; i < songs; i++) {
      for (r = 0; r < rounds; r++) { va[r + 1] = ta[i, r]; vb[r + 1] = tb[i, r]; vr[r + 1] = tb[i, r] / ta[i, r] }
      ma = median(va, rounds); mb = median(vb, rounds)
      sum_a += ma; sum_b += mb
      printf "%-34s %10.1f %10.1f %8.3f %8.3f\n", name[i], ma / 1e6, mb / 1e6, mb / ma, median(vr, rounds)
    }
    for (r = 0; r < rounds; r++) { va[r + 1] = round_a[r]; vb[r + 1] = round_b[r]; vr[r + 1] = round_b[r] / round_a[r] }
    printf "%-34s %10.1f %10.1f %8.3f %8.3f\n", "all (sum of medians; per round)", sum_a / 1e6, sum_b / 1e6,
           sum_b / sum_a, median(vr, rounds)
    printf "(medians of %d rounds, A and B alternated, the first of each pair swapped every round;\n", rounds
    print  " B/A = median B / median A; pairs = median of the rounds'"'"' B/A, each pair run back to back)"
  }' "$work/names" "$work/times"
