#!/usr/bin/env bash
# The mixer's cost over every short loop: mixer_bench --sweep (loops of 1 to
# 16 frames, forward and ping-pong, at steps 0.4, 1.37 and up, 2.6, 5.3 and the
# top, steady and ramping) on one pinned core, ROUNDS times, and each case's
# fastest ns per voice-frame over an ordinary voice's fastest (a looped one,
# steady, measured before and after the loops in the same rounds): the
# fastest of the rounds is the one that bursts of other load inflate least.
# Prints the dearest cases, how many are over the bound (5 by default) and
# the dearest's ratio. Figures only: nothing here passes or fails.
# Usage: scripts/bench_mixer_sweep.sh [ROUNDS]   (default 3)
#   BENCH_CPU picks the core (default 2), SWEEP_TOP how many cases to print
#   (default 20), SWEEP_BOUND the bound, SWEEP_MIN_TIME each case's seconds
#   (default 0.1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${1:-3}
scripts/build.sh linux mixer_bench >/dev/null
bench=build/linux/tests/audio/bench/mixer_bench
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${BENCH_CPU:-2}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((r = 0; r < rounds; r++)); do
  "${pin[@]}" "$bench" --sweep --benchmark_min_time="${SWEEP_MIN_TIME:-0.1}" --benchmark_format=csv 2>/dev/null |
    awk -F, -v r="$r" 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); if ($i == "ns_per_voice_frame") c = i } next }
                       { gsub(/"/, "", $1); print r, $1, $c }' >>"$work/times"
done
awk -v rounds="$rounds" -v top="${SWEEP_TOP:-20}" -v bound="${SWEEP_BOUND:-5}" '
  function fastest(v, n,   i, m) {
    m = v[1]
    for (i = 2; i <= n; i++) if (v[i] < m) m = v[i]
    return m
  }
  { if (!($2 in seen)) { seen[$2] = 1; order[++names] = $2 } count[$2]++; t[$2, count[$2]] = $3 }
  END {
    for (k = 1; k <= count["ordinary/looped"]; k++) v[k] = t["ordinary/looped", k]
    unit = fastest(v, count["ordinary/looped"])
    n = 0
    for (i = 1; i <= names; i++) {
      name = order[i]
      if (name == "ordinary/looped" || name == "warm_up") continue
      for (k = 1; k <= count[name]; k++) v[k] = t[name, k]
      ratio[++n] = fastest(v, count[name]) / unit
      label[n] = name
      if (ratio[n] > bound) over++
    }
    # The dearest first.
    for (i = 2; i <= n; i++) {
      x = ratio[i]; y = label[i]
      for (j = i - 1; j >= 1 && ratio[j] < x; j--) { ratio[j + 1] = ratio[j]; label[j + 1] = label[j] }
      ratio[j + 1] = x; label[j + 1] = y
    }
    printf "ordinary/looped: %.3f ns per voice-frame (the fastest of %d runs)\n", unit, count["ordinary/looped"]
    for (i = 1; i <= n && i <= top; i++) printf "%-44s %6.2fx\n", label[i], ratio[i]
    printf "%d cases; %d over %gx; the dearest %.2fx\n", n, over + 0, bound, ratio[1]
  }' "$work/times"
