#!/usr/bin/env bash
# The packed intro.exe's costs, as figures (nothing here passes or fails):
# its sizes and the stub's code bytes (the decoder alone, built as the stub
# is); the time the stub's decoder takes over the real payload, run natively
# against zlib's inflate of the same image (packer_bench); and under Wine, on
# a private X server, the time from starting intro.exe and intro_unpacked.exe
# (alternating) to their "FullScreen?" box, whose difference is the start-up
# delay the stub adds.
# Usage: scripts/bench_packer.sh [ROUNDS] (default 11).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${1:-11}
scripts/build.sh windows >/dev/null
scripts/build.sh linux packer_bench >/dev/null
exe=build/windows/shell/intro.exe
unpacked=build/windows/shell/intro_unpacked.exe
work=$(mktemp -d)
server=""
cleanup() {
  [[ -n "${WINEPREFIX:-}" ]] && wineserver -k 2>/dev/null || true
  [[ -n "$server" ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "bench_packer: intro.exe $(stat -c %s "$exe") bytes, intro_unpacked.exe $(stat -c %s "$unpacked") bytes"
flags=(-std=c11 -Os -ffunction-sections -ffreestanding -fno-builtin -fno-jump-tables -fno-tree-loop-distribute-patterns
       -fno-asynchronous-unwind-tables -fno-stack-protector -mno-stack-arg-probe -I"$root")
printf '#include "tools/packer/cm_decode.h"\nint decode(const uint8_t* i, uint32_t m, uint8_t* o, uint32_t n, '\
'uint16_t* p) {\nreturn cm_decode(i, m, o, n, p) && cm_checksum(o, n) && cm_image_calls_restore(o, n); }\n' >"$work/decoder.c"
x86_64-w64-mingw32-gcc "${flags[@]}" -c "$work/decoder.c" -o "$work/decoder.o"
x86_64-w64-mingw32-gcc "${flags[@]}" -c tools/packer/stub.c -o "$work/stub.o"
code_bytes() { x86_64-w64-mingw32-size -A "$1" | awk '$1 ~ /^\.text/ && $1 != ".text$zparams" {n += $2} END {print n}'; }
echo "bench_packer: stub code $(code_bytes "$work/stub.o") bytes, of which the decoder $(code_bytes "$work/decoder.o")" \
     "(and a $(x86_64-w64-mingw32-size -A "$work/stub.o" | awk '$1 == ".text$zparams" {print $2}')-byte record)"

build/linux/tests/tools/packer/packer_bench "$exe"

# Under Wine: a display, a prefix, a wineserver kept running between runs.
display=:$((200 + RANDOM % 300))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
export DISPLAY=$display WINEPREFIX="$work/prefix" WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
WINEDEBUG=-all wineboot -i >/dev/null 2>&1
WINEDEBUG=-all wineserver -p || true
now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# to_box EXE: milliseconds from its start to its first box (Wine's msgbox trace).
to_box() {
  local log="$work/run.log" start pid
  : >"$log"
  start=$(now)
  WINEDEBUG=-all,trace+msgbox wine "$1" >"$log" 2>&1 &
  pid=$!
  while ! grep -q "FullScreen?" "$log" 2>/dev/null; do
    sleep 0.005
    if (( $(now) - start > 30000000000 )); then
      echo "bench_packer: $1 showed no box in 30 s" >&2
      exit 1
    fi
  done
  echo $(( ($(now) - start) / 1000000 ))
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
to_box "$exe" >/dev/null  # a first run warms the prefix and the caches
packed_ms=()
unpacked_ms=()
for ((i = 0; i < rounds; ++i)); do
  packed_ms+=("$(to_box "$exe")")
  unpacked_ms+=("$(to_box "$unpacked")")
done
p=$(median "${packed_ms[@]}")
u=$(median "${unpacked_ms[@]}")
echo "bench_packer: under Wine, start to the first box: intro.exe ${p} ms, intro_unpacked.exe ${u} ms," \
     "difference $((p - u)) ms (medians of $rounds; intro.exe ${packed_ms[*]}; intro_unpacked.exe ${unpacked_ms[*]})"
