#!/usr/bin/env bash
# Renders one pass of resources/song.xm through the intro's own engine
# (xmtool render) and draws its spectrogram into docs/song-sonogram.png;
# prints the pass's peak and RMS level on the way.
# Usage: tools/songgen/song_levels.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/linux}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/xmtool/xmtool" render "$root/resources/song.xm" -o "$work/pass.wav" --loops 1 -q
sox "$work/pass.wav" -n stats 2>&1 | grep -E '^(Pk lev dB|RMS lev dB|Length s)'
mkdir -p "$root/docs"
sox "$work/pass.wav" -n remix - spectrogram -x 960 -y 320 -z 90 -t "The embedded song, one pass" \
    -c "xmtool render, left + right" -o "$root/docs/song-sonogram.png"
