#!/usr/bin/env bash
# Builds the asan tree (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs its tests with the leak checker on; any sanitizer report fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=$(nproc)
if ! scripts/build.sh asan -j"$jobs"; then
  echo "asan: the sanitizer build failed" >&2
  exit 1
fi
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=report_objects=1
ctest --test-dir build/asan --output-on-failure -j"$jobs"
