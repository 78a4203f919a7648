#!/usr/bin/env bash
# Loads every file of the real-world XM corpus (scripts/corpus.sh) with the
# sanitizer build of xmtool info: each loads, or is rejected with a reason;
# each that loads goes through xmtool check as well. A crash or any sanitizer
# report fails. A corpus that cannot be fetched whole fails the stage, unless
# INTRO_NO_CORPUS=1 asks for a run without it (then the stage loads nothing).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
if [[ "${INTRO_NO_CORPUS:-0}" == 1 ]]; then
  echo "corpus: not run: INTRO_NO_CORPUS=1 asks for a run without the corpus"
  exit 0
fi
if ! corpus=$(scripts/corpus.sh) || [[ -z "$corpus" ]]; then
  echo "corpus: FAIL the corpus could not be fetched whole (INTRO_NO_CORPUS=1 runs without it)" >&2
  exit 1
fi
mapfile -t files <<<"$corpus"
if ! scripts/build.sh asan -j"$(nproc)" xmtool; then
  echo "corpus: the sanitizer build of xmtool failed" >&2
  exit 1
fi
xmtool=build/asan/tools/xmtool/xmtool
# Sanitizer reports exit with 99, apart from the tool's own 1 (rejected).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:exitcode=99
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=99
loaded=0
rejected=0
failed=0
declare -A reasons=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for file in "${files[@]}"; do
  code=0
  "$xmtool" info "$file" >/dev/null 2>"$log" || code=$?
  if [[ $code -eq 0 ]]; then
    # 1 is the check's "something plays differently".
    check=0
    "$xmtool" check "$file" >/dev/null 2>>"$log" || check=$?
    [[ $check -le 1 ]] || code=$check
  fi
  if grep -q -E 'Sanitizer|runtime error' "$log"; then code=99; fi
  case $code in
    0) loaded=$((loaded + 1)) ;;
    1)
      rejected=$((rejected + 1))
      reason=$(sed -n 's/.*: rejected: \(.*\) (at byte.*/\1/p' "$log" | head -n1)
      reasons["${reason:-unreadable}"]=$(( ${reasons["${reason:-unreadable}"]:-0} + 1 ))
      echo "corpus: rejected $file: $(head -n1 "$log")"
      ;;
    *)
      failed=$((failed + 1))
      echo "corpus: FAILED on $file (exit $code):" >&2
      cat "$log" >&2
      ;;
  esac
done
summary="corpus: loaded $loaded, rejected $rejected"
if [[ $rejected -gt 0 ]]; then
  parts=""
  for reason in "${!reasons[@]}"; do parts+="${parts:+; }${reasons[$reason]} $reason"; done
  summary+=" with reasons: $parts"
fi
[[ $failed -gt 0 ]] && summary+=", FAILED $failed"
echo "$summary"
[[ $failed -eq 0 ]]
