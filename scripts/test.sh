#!/usr/bin/env bash
# Builds everything (Linux, Windows, sanitizer and fuzz trees) and runs every
# test. The extra stages live in scripts/stages/, run in name order; the main
# CTest run comes last. Ends with a table of what each step took (also when a
# step fails: that step is marked and the run stops there).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
steps=()
started=$EPOCHREALTIME

# The table of the steps run so far, each with its time in minutes and seconds.
stage_table() {
  local status=$? step
  local total=$(( ${EPOCHREALTIME/./} / 1000 - ${started/./} / 1000 ))
  echo "== what each step took ($jobs cores; load $(cut -d' ' -f1-3 /proc/loadavg))"
  for step in "${steps[@]}"; do echo "$step"; done
  printf '%-24s %4d:%02d.%d\n' total $((total / 60000)) $((total / 1000 % 60)) $((total / 100 % 10))
  ((status == 0)) || echo "== FAILED (exit $status)"
}
trap stage_table EXIT

# step NAME COMMAND...: runs the command, noting its time under NAME.
step() {
  local name=$1 begun=$EPOCHREALTIME result=0 took
  shift
  "$@" || result=$?
  took=$(( ${EPOCHREALTIME/./} / 1000 - ${begun/./} / 1000 ))
  steps+=("$(printf '%-24s %4d:%02d.%d%s' "$name" $((took / 60000)) $((took / 1000 % 60)) $((took / 100 % 10)) \
             "$( ((result == 0)) || echo "  FAILED (exit $result)")")")
  return $result
}

step "install deps" scripts/install_deps.sh test
step "build linux" scripts/build.sh linux -j"$jobs"
step "build windows" scripts/build.sh windows -j"$jobs"
for stage in scripts/stages/*.sh; do
  [[ -e "$stage" ]] || continue
  echo "== $(basename "$stage" .sh)"
  step "$(basename "$stage" .sh)" bash "$stage"
done
echo "== tests"
step "ctest" ctest --test-dir build/linux --output-on-failure -j"$jobs"
