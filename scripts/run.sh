#!/usr/bin/env bash
# Builds the Linux intro and runs it. The intro's own tree (build/run) leaves
# out the tests and benchmarks, so only the run packages are needed.
# scripts/run.sh web builds the web page (build/web/) instead and serves it on
# 127.0.0.1 only (port INTRO_WEB_PORT, default 8000) until stopped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [[ "${1:-}" == web ]]; then
  scripts/install_deps.sh web
  scripts/build.sh web -j"$(nproc)"
  port=${INTRO_WEB_PORT:-8000}
  echo "The intro's page: http://127.0.0.1:$port/ (still frames: http://127.0.0.1:$port/?t=12.4); Ctrl+C stops serving."
  exec python3 -m http.server --bind 127.0.0.1 --directory build/web "$port"
fi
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
