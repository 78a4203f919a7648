#!/usr/bin/env bash
# Builds the intro with another song (-DINTRO_SONG), in trees of its own
# under build/intro-song/: a song the loader rejects stops the configure with
# its reason; with a small written song, capture plays that song (its sound
# equals xmtool render of the file), the song's bytes are inside intro and
# intro.exe (the image it restores), and the size stage reports what the song
# takes there; a song that packs larger than the room stops the build of
# intro.exe, which says by how much it is over 64 KiB.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
base=$root/build/intro-song
songs=$base/songs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$songs"
jobs=$(nproc)
scripts/build.sh linux write_test_songs xmtool >/dev/null
build/linux/tests/tools/xmtool/write_test_songs "$songs"
small=$songs/small.xm
rejected=$songs/rejected.xm
large=$songs/large.xm
options=(-G Ninja -DINTRO_BUILD_TESTS=OFF -DINTRO_BUILD_BENCHMARKS=OFF)
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# A song the loader rejects: the configure stops and says why.
rm -rf "$base/rejected"
if cmake -S . -B "$base/rejected" "${options[@]}" -DINTRO_SONG="$rejected" >"$work/rejected.log" 2>&1; then
  fail "the configure took $rejected"
elif ! grep -q "player rejects this song" "$work/rejected.log" || ! grep -q "^ *$rejected\$" "$work/rejected.log" ||
     ! grep -q "channel count is 0 or above 32" "$work/rejected.log"; then
  cat "$work/rejected.log" >&2
  fail "the configure did not say why it refused $rejected"
fi
rm -rf "$base/rejected"

# A small song in the Linux programs.
cmake -S . -B "$base/linux" "${options[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_SONG="$small" >/dev/null
cmake --build "$base/linux" -- -j"$jobs" capture intro >/dev/null
"$base/linux/tools/capture/capture" --seconds 2 --fps 10 "$work/shots" >/dev/null
build/linux/tools/xmtool/xmtool render "$small" -o "$work/small.wav" --seconds 2 -q >/dev/null
python3 - "$work/shots/sound.wav" "$work/small.wav" <<'PY' || fail "capture does not play $small"
import sys, wave
def frames(path):
    with wave.open(path) as w:
        return w.readframes(w.getnframes())
captured, rendered = frames(sys.argv[1]), frames(sys.argv[2])
sys.exit(0 if captured == rendered and any(captured) else 1)
PY
python3 - "$base/linux/shell/intro" "$small" <<'PY' || fail "the Linux intro does not hold $small"
import sys
sys.exit(0 if open(sys.argv[2], "rb").read() in open(sys.argv[1], "rb").read() else 1)
PY

# The same song in intro.exe, and what it takes there.
cmake -S . -B "$base/windows" "${options[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel -DINTRO_SONG="$small" >/dev/null
cmake --build "$base/windows" -- -j"$jobs" intro intro_without_song >/dev/null
python3 tests/e2e/exe_resources.py --unpack "$base/windows/packer/packer" "$base/windows/shell/intro.exe" "$small" \
  resources/font.bin resources/intro.ico || fail "intro.exe does not hold $small"
bash scripts/stages/50-windows-exe.sh "$base/windows" || fail "the size stage refused intro.exe with $small"

# A song too large for the room, packed: xmtool check says so, and the build
# of intro.exe stops with the exact overshoot.
if build/linux/tools/xmtool/xmtool check "$large" >"$work/large-check.log" 2>&1 ||
   ! grep -q "more than the [0-9]* packed bytes that intro.exe leaves" "$work/large-check.log"; then
  cat "$work/large-check.log" >&2
  fail "xmtool check does not refuse $large"
fi
cmake -S . -B "$base/windows" -DINTRO_SONG="$large" >/dev/null
if cmake --build "$base/windows" -- intro >"$work/large.log" 2>&1; then
  fail "intro.exe was built with $large"
elif ! grep -q "intro.exe would be [0-9]* bytes packed, [0-9]* over the limit of 65536" "$work/large.log"; then
  cat "$work/large.log" >&2
  fail "the build of intro.exe with $large did not say by how much it is over"
else
  echo "intro-song: $(grep -o "intro.exe would be .*" "$work/large.log")"
fi

((status == 0)) && echo "intro-song: capture, intro and intro.exe carry and play the song they were built with"
exit $status
