#!/usr/bin/env bash
# Compares x264 settings for the release's video on its first 3 s (180
# frames, drawn by capture into a folder once): for each, the picture's Mb/s,
# the lowest and the mean SSIM of the 180 frames against capture's (ffmpeg's
# ssim, "All", the frames converted as the release converts them) and the
# encoding's wall time, which on a busy machine is only a rough guide. Every
# trial keeps what players and video sites ask for: High at level 4.2,
# closed GOPs of 30 frames, 2 B-frames, 16 threads. A figure, not a test.
# Usage: tools/release/encode_trials.sh ["CRF X264_PARAMS" ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
capture="$root/build/release/tools/capture/capture"
[[ -x "$capture" ]] || { echo "encode_trials: build capture first (scripts/build.sh release capture)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$capture" --size 1920x1080 --fps 60 --seconds 3 "$work/frames" >/dev/null
fixed="threads=16:keyint=30:min-keyint=30:scenecut=0:open-gop=0:bframes=2:vbv-maxrate=50000:vbv-bufsize=50000"
(($# > 0)) || set -- "23.5 " "23 " "22.5 " "23.5 qcomp=0.7" "23.5 me=tesa:merange=24" "23.5 me=tesa:merange=32" \
                    "23.5 me=tesa:merange=48" "24 me=tesa:merange=32" "23 me=tesa:merange=32"
convert="scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"
for trial in "$@"; do
  crf=${trial%% *} extra=${trial#* }
  start=$(date +%s%N)
  ffmpeg -nostdin -v error -y -framerate 60 -i "$work/frames/frame_%05d.png" -vf "$convert" -c:v libx264 \
    -preset veryslow -crf "$crf" -profile:v high -level:v 4.2 -x264-params "$fixed${extra:+:$extra}" "$work/trial.mp4"
  took=$((($(date +%s%N) - start) / 1000000))
  ffmpeg -nostdin -v error -i "$work/trial.mp4" -framerate 60 -i "$work/frames/frame_%05d.png" \
    -lavfi "[0:v]format=yuv420p[heard];[1:v]$convert[drawn];[heard][drawn]ssim=stats_file=-" -f null - |
    grep -o 'All:[0-9.]*' | cut -d: -f2 |
    awk -v name="CRF $crf ${extra:-(preset alone)}" -v bytes="$(stat -c %s "$work/trial.mp4")" -v took="$took" '
      BEGIN { low = 1 } { n++; sum += $1; if ($1 < low) low = $1 }
      END { printf "%-32s %6.2f Mb/s  SSIM lowest %.4f mean %.4f  %5.1f s\n", name, bytes * 8 / 3e6, low, sum / n,
            took / 1000 }'
done
