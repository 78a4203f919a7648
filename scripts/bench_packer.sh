#!/usr/bin/env bash
# The packed intro.exe's costs, as figures (nothing here passes or fails):
# its sizes and the stub's code bytes (its C and its hand-written part, built
# as the stub is, and each function's); the time the decoder takes over the
# real payload, run natively (the C one and the stub's) against zlib's inflate of the same image (packer_bench); our coder against
# `xz -9e` and `zpaq -m5` on the image the coder sees (the addresses made
# absolute) and on each of its parts alone (code, read-only data, imports,
# song, font); and under Wine, on
# a private X server, the time from starting intro.exe and intro_unpacked.exe
# (alternating) to their "FullScreen?" box, whose difference is the start-up
# delay the stub adds, and their peak memory there; the same for the program
# with 60 MiB more of zeros (a large .bss), and the time to pack that. On a
# busy machine the Wine runs spread by tens of milliseconds: the medians
# differ from run to run by about as much.
# BENCH_PACKER_STUB=STUB.exe also alternates intro.exe against the program
# packed with that stub (an earlier build's): whether the stub got slower.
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
flags=(-std=c11 -Oz -fno-function-sections -fno-inline-functions-called-once -malign-data=abi -ffreestanding -fno-builtin -fno-jump-tables -fno-tree-loop-distribute-patterns
       -fno-asynchronous-unwind-tables -fno-stack-protector -mno-stack-arg-probe -mgeneral-regs-only -I"$root")
x86_64-w64-mingw32-gcc "${flags[@]}" -c tools/packer/stub.c -o "$work/stub.o"
x86_64-w64-mingw32-gcc "${flags[@]}" -c tools/packer/stub_model.S -o "$work/model.o"
code_bytes() { x86_64-w64-mingw32-size -A "$1" | awk '$1 ~ /^\.text/ && $1 != ".text$zparams" {n += $2} END {print n}'; }
# Each function's bytes: from its address to the next symbol's (or the end of .text).
functions() {
  { x86_64-w64-mingw32-nm -n "$1"; x86_64-w64-mingw32-size -A "$1"; } | python3 -c '
import sys
lines = sys.stdin.read().split("\n")
symbols = sorted((int(a, 16), n) for a, k, n in (l.split() for l in lines if len(l.split()) == 3)
                 if k in "tT" and n != ".text")
end = next(int(l.split()[1]) for l in lines if l.split()[:1] == [".text"] and len(l.split()) == 3)
bounds = [a for a, _ in symbols[1:]] + [end]
print(" ".join("%s %d" % (n, b - a) for (a, n), b in zip(symbols, bounds)))'
}
echo "bench_packer: stub code $(( $(code_bytes "$work/stub.o") + $(code_bytes "$work/model.o") )) bytes:" \
     "C $(code_bytes "$work/stub.o"), hand-written $(x86_64-w64-mingw32-size -A "$work/model.o" | awk '$1 == ".text" {print $2}')" \
     "and its tables $(x86_64-w64-mingw32-size -A "$work/model.o" | awk '$1 == ".text$tables" {print $2}')" \
     "(and a $(x86_64-w64-mingw32-size -A "$work/stub.o" | awk '$1 == ".text$zparams" {print $2}')-byte record)"
echo "bench_packer: stub code by function, C: $(functions "$work/stub.o")"
echo "bench_packer: stub code by function, hand-written: $(functions "$work/model.o")"

build/linux/tests/tools/packer/packer_bench "$exe"

# The image as coded and its parts, as files, for the three coders.
build/windows/packer/packer unpack "$exe" "$work/image.bin" --as-coded >/dev/null
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
image = open(f"{work}/image.bin", "rb").read()
nt = struct.unpack_from("<I", image, 0x3C)[0]
count, optional = struct.unpack_from("<H", image, nt + 6)[0], struct.unpack_from("<H", image, nt + 20)[0]
parts = {}
for k in range(count):
    at = nt + 24 + optional + 40 * k
    length, rva = struct.unpack_from("<II", image, at + 8)
    parts[image[at:at + 8].rstrip(b"\0").decode()] = image[rva:rva + length]
for name, section in (("code", ".text"), ("rdata", ".rdata"), ("imports", ".idata")):
    open(f"{work}/{name}.bin", "wb").write(parts.get(section, b""))
PY
cp resources/song.xm "$work/song.bin"
cp resources/font.bin "$work/font.bin"
zpaq_size() { rm -f "$work/z.zpaq"; zpaq a "$work/z.zpaq" "$1" -m5 >/dev/null 2>&1; stat -c %s "$work/z.zpaq"; }
# zpaq's archive holds its model's description too: the archive of one byte is taken off its figures.
printf 'a' >"$work/one.bin"
zpaq_own=$(zpaq_size "$work/one.bin")
echo "bench_packer: packed bytes, ours / xz -9e / zpaq -m5 (each part alone; zpaq less its archive's own $zpaq_own bytes):"
for part in image code rdata imports song font; do
  file="$work/$part.bin"
  printf '  %-8s %7d bytes: %6d / %6d / %6d\n' "$part" "$(stat -c %s "$file")" \
    "$(build/windows/packer/packer size "$file" | cut -d' ' -f1)" "$(xz -9e -c "$file" | wc -c)" \
    "$(($(zpaq_size "$file") - zpaq_own))"
done

# Under Wine: a display, a prefix, a wineserver kept running between runs.
display=:$((200 + RANDOM % 300))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
export DISPLAY=$display WINEPREFIX="$work/prefix" WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
WINEDEBUG=-all wineboot -i >/dev/null 2>&1
WINEDEBUG=-all wineserver -p || true
now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# to_box EXE: milliseconds from its start to its first box (Wine's msgbox
# trace), then the process's peak resident memory at the box in KiB (VmHWM;
# the wine command execs the program's process, which keeps its pid).
to_box() {
  local log="$work/run.log" start pid ms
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
  ms=$(( ($(now) - start) / 1000000 ))
  echo "$ms $(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# alternate NAME PACKED UNPACKED [LABEL_A LABEL_B]: both started in turn,
# rounds times; the medians of their times to the first box and of their
# peak memory (the labels say which is which: packed and unpacked).
alternate() {
  local name=$1 packed_ms=() unpacked_ms=() packed_kib=() unpacked_kib=() t a=${4:-packed} b=${5:-unpacked}
  to_box "$2" >/dev/null  # a first run warms the prefix and the caches
  for ((i = 0; i < rounds; ++i)); do
    read -r -a t <<<"$(to_box "$2")"
    packed_ms+=("${t[0]}") packed_kib+=("${t[1]}")
    read -r -a t <<<"$(to_box "$3")"
    unpacked_ms+=("${t[0]}") unpacked_kib+=("${t[1]}")
  done
  local p u
  p=$(median "${packed_ms[@]}")
  u=$(median "${unpacked_ms[@]}")
  echo "bench_packer: under Wine, $name, start to the first box: $a ${p} ms, $b ${u} ms," \
       "difference $((p - u)) ms (medians of $rounds; $a ${packed_ms[*]}; $b ${unpacked_ms[*]});" \
       "peak memory at the box: $a $(($(median "${packed_kib[@]}") / 1024)) MiB," \
       "$b $(($(median "${unpacked_kib[@]}") / 1024)) MiB"
}
alternate "intro.exe" "$exe" "$unpacked"
# BENCH_PACKER_STUB=STUB.exe (another build's packer_stub.exe, an earlier
# one): intro_unpacked.exe packed with it too, alternated against intro.exe.
if [[ -n "${BENCH_PACKER_STUB:-}" ]]; then
  build/windows/packer/packer pack "$unpacked" "$BENCH_PACKER_STUB" "$work/other.exe" >/dev/null
  alternate "intro.exe against it packed with $BENCH_PACKER_STUB ($(stat -c %s "$work/other.exe") bytes)" \
    "$exe" "$work/other.exe" "this stub" "that stub"
fi

# The same program with 60 MiB more of zeros at its end (its last section's
# virtual size and SizeOfImage grown: a large .bss), packed with this packer:
# the time to pack it, and its start-up against its unpacked form.
python3 - "$unpacked" "$work/zeros_unpacked.exe" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
nt = struct.unpack_from("<I", data, 0x3C)[0]
count, optional = struct.unpack_from("<HH", data, nt + 6)[0], struct.unpack_from("<H", data, nt + 20)[0]
last = nt + 24 + optional + 40 * (count - 1)
grow = 60 << 20
struct.pack_into("<I", data, last + 8, struct.unpack_from("<I", data, last + 8)[0] + grow)
struct.pack_into("<I", data, nt + 24 + 56, struct.unpack_from("<I", data, nt + 24 + 56)[0] + grow)
open(sys.argv[2], "wb").write(data)
PY
start=$(now)
build/windows/packer/packer pack "$work/zeros_unpacked.exe" build/windows/shell/packer_stub.exe "$work/zeros.exe" >/dev/null
echo "bench_packer: intro_unpacked.exe with 60 MiB more of zeros: packed in $(( ($(now) - start) / 1000000 )) ms" \
     "to $(stat -c %s "$work/zeros.exe") bytes"
alternate "intro_unpacked.exe with 60 MiB more of zeros" "$work/zeros.exe" "$work/zeros_unpacked.exe"
