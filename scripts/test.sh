#!/usr/bin/env bash
# Builds everything (Linux, Windows, sanitizer and fuzz trees) and runs every
# test. The extra stages live in scripts/stages/, run in name order; the main
# CTest run comes last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh test
jobs=$(nproc)
scripts/build.sh linux -j"$jobs"
scripts/build.sh windows -j"$jobs"
for stage in scripts/stages/*.sh; do
  [[ -e "$stage" ]] || continue
  echo "== $(basename "$stage" .sh)"
  bash "$stage"
done
echo "== tests"
ctest --test-dir build/linux --output-on-failure -j"$jobs"
