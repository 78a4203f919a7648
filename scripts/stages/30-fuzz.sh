#!/usr/bin/env bash
# Fuzzes the XM loader (about a minute), the player over loaded songs (half a
# minute), the voice mixer over voice set-ups (20 s), the packer's coder
# (compress, decode, compare; 30 s, from the same seeds), its decoder on
# damaged streams (20 s), its PE side on mutated programs and packed files
# (30 s, from tests/tools/packer/fuzz/pe_seeds) and the stub's decoder against
# the C one (30 s) with libFuzzer, clang, ASan
# and UBSan, from the committed seeds and the embedded song (the mixer from
# its reproducers). A crash fails the stage; its input is kept under
# build/fuzz/crashes/ to be added to tests/song/regressions/ (the mixer's to
# tests/audio/fuzz/regressions/, which ctest runs) as a regression case.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/build.sh fuzz -j"$(nproc)" xm_loader_fuzz play_fuzz mixer_fuzz cm_roundtrip_fuzz cm_damaged_fuzz pe_pack_fuzz stub_decode_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds"
cp tests/song/fuzz/seeds/* resources/song.xm "$work/seeds/"
[[ -d tests/song/regressions ]] && cp tests/song/regressions/* "$work/seeds/" 2>/dev/null || true
crashes=build/fuzz/crashes
mkdir -p "$crashes"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# fuzz TARGET SECONDS [SEEDS]: runs one target over a private copy of the
# seeds; says how it went, in one piece once it is done (a failure also in
# the file failed of the work folder).
fuzz() {
  local target=$1 seconds=$2 corpus="$work/$1" log="$work/$1.log"
  cp -r "${3:-$work/seeds}" "$corpus"
  if ! "$(find build/fuzz/tests -name "$target" -type f -perm -u+x | head -n 1)" \
       -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$crashes/$target-" "$corpus" >"$log" 2>&1; then
    { tail -n 60 "$log"; echo "fuzz: $target failed; the input is in $crashes/"; } >&2
    touch "$work/failed"
    return 1
  fi
  echo "fuzz: $target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") inputs in $seconds s, no failure"
}
# Each fuzzer is one process on one core: they run side by side, one for
# every two cores (at least one, at most all seven at once), the longest first.
lanes=$(( $(nproc) / 2 ))
((lanes >= 1)) || lanes=1
runs=("xm_loader_fuzz ${FUZZ_SECONDS:-60}"
      "play_fuzz ${PLAY_FUZZ_SECONDS:-30}"
      "cm_roundtrip_fuzz ${PACKER_FUZZ_SECONDS:-30}"
      "pe_pack_fuzz ${PACKER_PE_FUZZ_SECONDS:-30} tests/tools/packer/fuzz/pe_seeds"
      "stub_decode_fuzz ${PACKER_STUB_FUZZ_SECONDS:-30}"
      "mixer_fuzz ${MIXER_FUZZ_SECONDS:-20} tests/audio/fuzz/regressions"
      "cm_damaged_fuzz ${PACKER_DAMAGE_FUZZ_SECONDS:-20}")
for run in "${runs[@]}"; do
  while (( $(jobs -rp | wc -l) >= lanes )); do wait -n || true; done
  # shellcheck disable=SC2086
  fuzz $run &
done
wait
[[ ! -e "$work/failed" ]]
