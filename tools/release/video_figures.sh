#!/usr/bin/env bash
# Prints the figures of a release's video: profile and level, GOP and
# B-frames (x264's own settings in the stream), the picture's and the
# sound's bit rates, and the SSIM of every frame before the fade against
# capture's frames of the same span, drawn again and piped in raw
# (ffmpeg's ssim, "All": Y, U and V weighted, the frames converted as the
# release converts them). A figure, not a test; it draws the whole span
# again, so it takes about as long as the release's capture.
# Usage: tools/release/video_figures.sh VIDEO.mp4 FADE_AT_SECONDS
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
video=$1 fade_at=$2
capture="$root/build/release/tools/capture/capture"
[[ -x "$capture" ]] || { echo "video_figures: build capture first (scripts/build.sh release capture)" >&2; exit 1; }
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$video")
seconds=$(printf '%.0f' "$seconds")
unfaded=$(awk -v f="$fade_at" 'BEGIN { printf "%d", f * 60 }')
ffprobe -v error -show_entries stream=codec_type,codec_name,profile,level,sample_rate,bit_rate -of compact "$video"
strings -n 20 "$video" | grep -o 'x264 - core.*' | tr ' ' '\n' |
  grep -E '^(threads|ref|bframes|b_pyramid|keyint|keyint_min|open_gop|me|merange|crf|vbv_maxrate|vbv_bufsize)=' |
  tr '\n' ' '
echo
echo "bytes: $(stat -c %s "$video") over $seconds s"
"$capture" --size 1920x1080 --fps 60 --seconds "$seconds" - |
  ffmpeg -nostdin -v error -i "$video" -f rawvideo -pixel_format rgba -video_size 1920x1080 -framerate 60 -i pipe:0 \
    -lavfi "[0:v]select='lt(n,$unfaded)',format=yuv420p[heard];
            [1:v]select='lt(n,$unfaded)',scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[drawn];
            [heard][drawn]ssim=stats_file=-" -f null - |
  grep -o 'All:[0-9.]*' | cut -d: -f2 |
  awk 'BEGIN { low = 1 } { n++; sum += $1; if ($1 < low) low = $1 }
       END { printf "SSIM over the %d frames before the fade: mean %.4f, lowest %.4f\n", n, sum / n, low }'
