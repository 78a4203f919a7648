#!/usr/bin/env bash
# Builds the Linux intro and runs it. The intro's own tree (build/run) leaves
# out the tests and benchmarks, so only the run packages are needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh run
dir=build/run
if [[ ! -f "$dir/build.ninja" ]] || ! grep -qx 'INTRO_WERROR:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_BUILD_TESTS=OFF \
        -DINTRO_BUILD_BENCHMARKS=OFF -DINTRO_WERROR=ON >/dev/null
fi
cmake --build "$dir" --target intro capture -- -j"$(nproc)"
# No display: say so and make a short capture of the intro instead.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -x "$dir/tools/capture/capture" ]]; then
  echo "No display found: capturing the first 10 seconds of the intro instead."
  output="$root/build/capture/intro"
  command -v ffmpeg >/dev/null && output="$output.mp4"
  mkdir -p "$root/build/capture"
  "$dir/tools/capture/capture" --seconds 10 --force "$output"
  echo "The capture is in $output"
  exit 0
fi
exec "$dir/shell/intro"
