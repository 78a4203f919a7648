#!/usr/bin/env bash
# Builds the asan tree (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs its tests with the leak checker on; any sanitizer report fails.
# The song tests must build; other test programs run when they
# build under clang and are named as skipped when they do not.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=$(nproc)
required=(song_stream_test xm_loader_test)
if ! scripts/build.sh asan -k 0 -j"$jobs" >/tmp/asan-build.$$.log 2>&1; then
  grep -E '^FAILED: ' /tmp/asan-build.$$.log | sed 's/^/asan: did not build: /' >&2 || true
  if ! scripts/build.sh asan -j"$jobs" "${required[@]}"; then
    rm -f /tmp/asan-build.$$.log
    echo "asan: the song tests do not build" >&2
    exit 1
  fi
  echo "asan: WARNING: some targets do not build with clang; the tests of those targets are skipped" >&2
fi
rm -f /tmp/asan-build.$$.log
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build/asan --output-on-failure -j"$jobs" -E '_NOT_BUILT$'
