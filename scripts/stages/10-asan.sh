#!/usr/bin/env bash
# Builds the asan tree (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs all its tests with the leak checker on; any sanitizer report fails.
# Every target must build under clang: one that does not fails the stage,
# unless it is named in clang_skips below with the reason (then its tests are
# named as not run).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=$(nproc)
# "TARGET: why it cannot build under clang", one an entry. None today.
clang_skips=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! scripts/build.sh asan -k 0 -j"$jobs" >"$log" 2>&1; then
  # The targets of the failed steps: the object's CMakeFiles/TARGET.dir, or
  # the linked program's own name.
  mapfile -t broken < <(sed -n 's/^FAILED: //p' "$log" | awk '{print $1}' |
    sed -e 's|.*CMakeFiles/\([^/]*\)\.dir/.*|\1|' -e 's|.*/||' | LC_ALL=C sort -u)
  unexplained=()
  for target in "${broken[@]}"; do
    skip=""
    for entry in "${clang_skips[@]}"; do [[ "${entry%%:*}" == "$target" ]] && skip=$entry; done
    if [[ -n "$skip" ]]; then
      echo "asan: not built, skipped: $skip"
      # Not an older build of it in its place.
      find build/asan -type f -name "$target" -perm -u+x -delete
    else
      unexplained+=("$target")
    fi
  done
  if ((${#unexplained[@]} > 0 || ${#broken[@]} == 0)); then
    grep -E -A20 '^FAILED: ' "$log" | head -n 200 >&2 || tail -n 50 "$log" >&2
    echo "asan: FAIL does not build under clang: ${unexplained[*]:-(see the log above)}" >&2
    exit 1
  fi
fi
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
skipped=()
for entry in "${clang_skips[@]}"; do skipped+=("^${entry%%:*}_NOT_BUILT\$"); done
if ((${#skipped[@]} > 0)); then
  ctest --test-dir build/asan --output-on-failure -j"$jobs" -E "$(IFS='|'; echo "${skipped[*]}")"
else
  ctest --test-dir build/asan --output-on-failure -j"$jobs"
fi
