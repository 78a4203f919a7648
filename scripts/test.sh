#!/usr/bin/env bash
# Builds everything (Linux, Windows, sanitizer and fuzz trees) and runs every
# test. The extra stages live in scripts/stages/. Those of them that are CPU
# work whose outcome does not hang on timing run first, side by side in the
# lanes below (each lane in name order; each stage's report printed whole once
# it is done), with the main CTest run as one more lane; then, when all of
# them passed, the stages that take sound and pictures in real time (see
# below), and any stage not named, alone. Ends with a table of what each step
# took, also when one fails (that step marked).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
lanes=("10-asan 20-corpus" "30-fuzz" "40-tsan" "45-render 55-intro-song" "50-windows-exe 70-release" "ctest")
started=$EPOCHREALTIME
notes=$(mktemp -d)

milliseconds() { echo $(( ${1/./} / 1000 )); }
# clock MS: minutes, seconds and tenths.
clock() { printf '%d:%02d.%d' $(($1 / 60000)) $(($1 / 1000 % 60)) $(($1 / 100 % 10)); }

# The table of the steps run so far, in the order they began.
stage_table() {
  local status=$? line
  echo "== what each step took ($jobs cores; load $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
  for line in "$notes"/*.step; do [[ -e "$line" ]] && cat "$line"; done
  printf '%-24s %9s  (the lanes overlap)\n' total "$(clock $(( $(milliseconds $EPOCHREALTIME) - $(milliseconds $started) )))"
  rm -rf "$notes"
  ((status == 0)) || echo "== FAILED (exit $status)"
}
trap stage_table EXIT

# step NAME COMMAND...: runs the command, noting its time under NAME (in a
# file of its own, so that steps run side by side can note theirs).
count=0
step() {
  local name=$1 begun result=0 took note
  shift
  count=$((count + 1))
  note=$(printf '%s/%03d.step' "$notes" "$count")
  begun=$(milliseconds $EPOCHREALTIME)
  "$@" || result=$?
  took=$(( $(milliseconds $EPOCHREALTIME) - begun ))
  printf '%-24s %9s%s\n' "$name" "$(clock "$took")" "$( ((result == 0)) || echo "  FAILED (exit $result)")" >"$note"
  return $result
}

# run STAGE: a stage of scripts/stages/, ctest (the main CTest run), or
# 90-e2e:first or 90-e2e:second, a part of the e2e stage (E2E_PART).
run() {
  case "$1" in
    ctest) ctest --test-dir build/linux --output-on-failure -j"$jobs" ;;
    90-e2e:*) E2E_PART=${1#*:} bash scripts/stages/90-e2e.sh ;;
    *) bash "scripts/stages/$1.sh" ;;
  esac
}

# lane STAGE...: runs them in order, each one's report kept and printed
# whole when it is done; stops at the first that fails.
lane() {
  local stage result
  for stage in "$@"; do
    result=0
    step "$stage" run "$stage" >"$notes/$stage.log" 2>&1 || result=$?
    { echo "== $stage"; cat "$notes/$stage.log"; } | flock "$notes" cat
    ((result == 0)) || return $result
  done
}

# side_by_side LANE...: runs the lanes (each a list of stages in one word) at
# once; fails when one of them failed.
side_by_side() {
  local stages pids=() pid failed=0
  for stages in "$@"; do
    # shellcheck disable=SC2086 # a lane's stages are words
    lane $stages &
    pids+=($!)
    count=$((count + 10))
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return $failed
}

step "install deps" scripts/install_deps.sh test
step "build linux" scripts/build.sh linux -j"$jobs"
step "build windows" scripts/build.sh windows -j"$jobs"
count=100  # the lanes' steps after the builds in the table
side_by_side "${lanes[@]}" || exit 1
# Then the stages that take sound and pictures in real time. On eight cores
# or more the web stage runs beside the e2e stage's first part, whose checks
# judge no timing, and then the e2e stage's second part, whose checks judge
# timing, alone; on fewer cores each of the two stages alone. Any stage not
# named here or in a lane runs alone after them, in name order.
count=200
# One Wine prefix for both parts of the e2e stage to copy.
export E2E_WINE_DIR="$notes/wine"
if ((jobs >= 8)); then
  side_by_side 60-web 90-e2e:first || exit 1
  count=300
  echo "== 90-e2e:second"
  step 90-e2e:second run 90-e2e:second
else
  for stage in 60-web 90-e2e; do
    echo "== $stage"
    step "$stage" run "$stage"
  done
fi
for stage in scripts/stages/*.sh; do
  [[ -e "$stage" ]] || continue
  name=$(basename "$stage" .sh)
  [[ " ${lanes[*]} 60-web 90-e2e " == *" $name "* ]] && continue
  echo "== $name"
  step "$name" bash "$stage"
done
