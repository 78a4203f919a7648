#!/usr/bin/env bash
# The packed program's stub when it cannot start the program, under Wine:
# intro.exe with one bit flipped in its compressed image, and intro_unpacked.exe
# packed again with one imported DLL's name and one imported function's name
# changed, each end at once (within 10 s, no window) with the stub's exit code
# for a damaged image (101), a missing DLL (102) and a missing function (103).
# Usage: stub_exits.sh PACKER STUB.exe INTRO.exe INTRO_UNPACKED.exe
set -uo pipefail
source "$(dirname "$0")/lib.sh"
packer=$1 stub=$2 packed=$3 unpacked=$4
e2e_begin
e2e_start_xvfb || exit 1
e2e_wine_setup || exit 1
python3 - "$packed" "$unpacked" "$e2e_tmp" <<'PY' || { e2e_fail "could not write the damaged programs"; exit 1; }
import sys
packed, unpacked, out = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), sys.argv[3]
# The stub's record (tools/packer/stub_record.h): the magic, six slots, then
# its own rva, the image's size, the compressed image's rva and size.
record = packed.index(b"cmpack01")
field = lambda at: int.from_bytes(packed[record + at:record + at + 4], "little")
self_rva, payload_rva, payload_size = field(56), field(64), field(68)
damaged = bytearray(packed)
at = record + payload_rva - self_rva + payload_size // 2  # the middle of the compressed image
damaged[at] ^= 1
open(out + "/damaged.exe", "wb").write(damaged)
def renamed(old, new):
    assert unpacked.count(old) >= 1, old
    return unpacked.replace(old, new, 1)
open(out + "/no_dll_unpacked.exe", "wb").write(renamed(b"GLU32.dll\0", b"GLX32.dll\0"))
open(out + "/no_function_unpacked.exe", "wb").write(renamed(b"glClear\0", b"glClean\0"))
PY
for what in no_dll no_function; do
  "$packer" pack "$e2e_tmp/${what}_unpacked.exe" "$stub" "$e2e_tmp/$what.exe" >/dev/null || e2e_fail "could not pack $what"
done
for case in damaged:101 no_dll:102 no_function:103; do
  name=${case%%:*} expected=${case##*:}
  timeout 10 wine "$e2e_tmp/$name.exe" </dev/null >"$e2e_tmp/$name.log" 2>&1
  code=$?
  if [[ "$code" != "$expected" ]]; then
    e2e_fail "intro.exe $name: exit code $code, not $expected"
    cat "$e2e_tmp/$name.log" >&2
  else
    e2e_log "intro.exe $name: ends with exit code $code"
  fi
done
exit $((e2e_failures > 0))
