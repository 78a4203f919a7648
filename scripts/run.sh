#!/usr/bin/env bash
# Builds the Linux intro and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh run
scripts/build.sh linux -j"$(nproc)"
# No display: say so and make a short capture of the intro instead.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -x build/linux/tools/capture/capture ]]; then
  echo "No display found: capturing the first 10 seconds of the intro instead."
  output="$root/build/capture/intro"
  command -v ffmpeg >/dev/null && output="$output.mp4"
  mkdir -p "$root/build/capture"
  build/linux/tools/capture/capture --seconds 10 --force "$output"
  echo "The capture is in $output"
  exit 0
fi
if [[ -x build/linux/shell/intro ]]; then
  exec build/linux/shell/intro
fi
exec build/linux/tools/xmtool/xmtool info
