#!/usr/bin/env bash
# The mixer's cost over every short loop: mixer_bench --sweep (loops of 1 to
# 16 frames, forward and ping-pong, at steps 0.4, 1.37 and up, 2.6, 5.3 and the
# top; steady, ramping, held at gain 0 and released by a twin switch) on one
# pinned core, ROUNDS times, and each case's fastest ns per voice-frame over
# an ordinary voice's fastest (a looped one, steady, measured before and
# after the loops in the same rounds): the fastest of the rounds is the one
# that bursts of other load inflate least. Then its songs (32 channels of
# loops a little longer than their step, with silent twins, at volume 0, cut
# or keyed off) over its baseline song's fastest, per channel-frame.
# Prints the dearest cases, how many are over the bound (5 by default) and
# the dearest's ratio. A figure is steady when the two fastest runs of each
# unit and of each case near or over the bound agree within SWEEP_SPREAD
# (default 0.1, 10 %): when one does not (other load on the machine), or
# with one round, the script says so and prints no ratio (exit status 3).
# Figures only: nothing here passes or fails.
# Usage: scripts/bench_mixer_sweep.sh [ROUNDS]   (default 3)
#   BENCH_CPU picks the core (default 2), SWEEP_TOP how many cases to print
#   (default 20), SWEEP_BOUND the bound, SWEEP_MIN_TIME each case's seconds
#   (default 0.1), SWEEP_SPREAD the steadiness asked for, MIXER_BENCH another
#   build's mixer_bench (e.g. one from before a change) in place of this one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${1:-3}
if [[ -n ${MIXER_BENCH:-} ]]; then
  bench=$MIXER_BENCH
else
  scripts/build.sh linux mixer_bench >/dev/null
  bench=build/linux/tests/audio/bench/mixer_bench
fi
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${BENCH_CPU:-2}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((r = 0; r < rounds; r++)); do
  "${pin[@]}" "$bench" --sweep --benchmark_min_time="${SWEEP_MIN_TIME:-0.1}" --benchmark_format=csv 2>/dev/null |
    awk -F, -v r="$r" 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); if ($i == "ns_per_voice_frame") c = i } next }
                       { gsub(/"/, "", $1); print r, $1, $c }' >>"$work/times"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; core ${BENCH_CPU:-2}"
awk -v rounds="$rounds" -v top="${SWEEP_TOP:-20}" -v bound="${SWEEP_BOUND:-5}" -v spread="${SWEEP_SPREAD:-0.1}" '
  # The fastest and the second fastest of the runs of a case.
  function two_fastest(name,   k, x) {
    first = ""; second = ""
    for (k = 1; k <= count[name]; k++) {
      x = t[name, k] + 0
      if (first == "" || x < first) { second = first; first = x }
      else if (second == "" || x < second) second = x
    }
  }
  # Whether a case (or unit) held still: its two fastest runs within the spread.
  function steady(name) {
    two_fastest(name)
    if (second == "") return 0
    return second <= first * (1 + spread)
  }
  { if (!($2 in seen)) { seen[$2] = 1; order[++names] = $2 } count[$2]++; t[$2, count[$2]] = $3 }
  END {
    unsteady = ""
    for (u = 0; u < 2; u++) {
      unit_name = u ? "song/baseline" : "ordinary/looped"
      if (!steady(unit_name)) unsteady = unsteady " " unit_name
      two_fastest(unit_name)
      unit[u] = first
    }
    n = 0
    for (i = 1; i <= names; i++) {
      name = order[i]
      if (name == "ordinary/looped" || name == "song/baseline" || name == "warm_up") continue
      two_fastest(name)
      song = name ~ /^song\// ? 1 : 0
      ratio[++n] = first / unit[song]
      label[n] = name
      is_song[n] = song
      if (ratio[n] > 0.8 * bound && !steady(name)) unsteady = unsteady " " name
    }
    if (rounds < 2 || unsteady != "") {
      if (rounds < 2) print "one round cannot show whether the figures are steady: run two or more"
      else {
        printf "the machine cannot give a steady figure now: the fastest two runs of"
        split(unsteady, which, " ")
        for (i = 1; i <= length(which) && i <= 5; i++) printf " %s", which[i]
        if (length(which) > 5) printf " (and %d more)", length(which) - 5
        printf " differ by more than %g %%; no ratio printed\n", 100 * spread
      }
      exit 3
    }
    # The dearest first.
    for (i = 2; i <= n; i++) {
      x = ratio[i]; y = label[i]; z = is_song[i]
      for (j = i - 1; j >= 1 && ratio[j] < x; j--) { ratio[j + 1] = ratio[j]; label[j + 1] = label[j]; is_song[j + 1] = is_song[j] }
      ratio[j + 1] = x; label[j + 1] = y; is_song[j + 1] = z
    }
    for (u = 0; u < 2; u++) {
      printf "%s: %.3f ns per %s (the fastest of %d runs)\n", u ? "song/baseline" : "ordinary/looped", unit[u],
             u ? "channel-frame" : "voice-frame", count[u ? "song/baseline" : "ordinary/looped"]
      shown = 0; cases = 0; over = 0; dearest = 0
      for (i = 1; i <= n; i++) {
        if (is_song[i] != u) continue
        cases++
        if (ratio[i] > bound) over++
        if (ratio[i] > dearest) dearest = ratio[i]
        if (shown++ < top) printf "%-44s %6.2fx\n", label[i], ratio[i]
      }
      printf "%d %s; %d over %gx; the dearest %.2fx\n", cases, u ? "songs" : "cases", over, bound, dearest
    }
  }' "$work/times"
