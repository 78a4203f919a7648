#!/usr/bin/env bash
# End-to-end checks of the two programs a user runs, each on its own private
# X server: the Linux intro, and intro.exe under Wine in a throwaway prefix,
# each with the sound it plays compared against `xmtool render` of the
# embedded song; and the song, font and icon inside intro.exe. About a minute.
# Screenshots and sound that a failing check looked at are kept in
# build/e2e-artifacts/, with one screenshot of each program's scene.
# E2E_STANDIN=1 runs the same checks on the stand-ins of tests/e2e/standin/,
# which proves the harness itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/install_deps.sh test
jobs=$(nproc)
# E2E_LINUX_BUILD and E2E_WINDOWS_BUILD name other configured trees to check.
linux_build=${E2E_LINUX_BUILD:-build/linux}
windows_build=${E2E_WINDOWS_BUILD:-build/windows}
if [[ -z "${E2E_LINUX_BUILD:-}" ]]; then
  scripts/build.sh linux -j"$jobs" intro xmtool x_close x_wm sound_compare >/dev/null
else
  cmake --build "$linux_build" -j"$jobs" --target intro xmtool x_close x_wm sound_compare >/dev/null
fi
if [[ -z "${E2E_WINDOWS_BUILD:-}" ]]; then
  scripts/build.sh windows -j"$jobs" >/dev/null
else
  cmake --build "$windows_build" -j"$jobs" >/dev/null
fi
export E2E_X_CLOSE="$root/$linux_build/tests/e2e/x_close"
export E2E_X_WM="$root/$linux_build/tests/e2e/x_wm"
export E2E_SOUND_COMPARE="$root/$linux_build/tests/e2e/sound_compare"
artifacts="$root/build/e2e-artifacts"
rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

linux_intro=$linux_build/shell/intro
windows_intro=$windows_build/shell/intro.exe
reference="$work/song.wav"
linux_reference=$reference
if [[ "${E2E_STANDIN:-0}" == 1 ]]; then
  linux_intro="$work/intro"
  windows_intro="$work/intro.exe"
  # shellcheck disable=SC2046
  gcc -O2 -o "$linux_intro" tests/e2e/standin/sdl_standin.c $(sdl2-config --cflags --libs)
  x86_64-w64-mingw32-gcc -O2 -mwindows -o "$windows_intro" tests/e2e/standin/win_standin.c -lwinmm
  python3 tests/e2e/standin/lcg_reference.py "$reference"
  linux_reference=""  # the Linux stand-in plays nothing
else
  "$linux_build/tools/xmtool/xmtool" render -o "$reference" --seconds 20 --force -q
fi

status=0
for program in "$linux_intro" "$windows_intro"; do
  [[ -f "$program" ]] || { echo "e2e: FAIL: $program was not built" >&2; status=1; }
done
((status == 0)) || exit 1

echo "e2e: the Linux intro"
E2E_DOCS_SHOT="$artifacts/linux-intro.png" timeout 300 tests/e2e/check_intro.sh linux "$linux_intro" $linux_reference ||
  status=1
echo "e2e: intro.exe under Wine"
E2E_DOCS_SHOT="$artifacts/windows-intro.png" timeout 300 \
  tests/e2e/check_intro.sh windows "$windows_intro" "$reference" || status=1
if [[ "${E2E_STANDIN:-0}" != 1 ]]; then
  python3 tests/e2e/exe_resources.py "$windows_intro" resources/song.xm resources/font.bin resources/intro.ico ||
    status=1
fi
if ((status != 0)); then
  echo "e2e: FAILED; what the failing checks looked at is in $artifacts" >&2
  exit 1
fi
echo "e2e: both programs passed"
