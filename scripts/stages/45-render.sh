#!/usr/bin/env bash
# Renders the embedded song and every song of the XM corpus (scripts/corpus.sh)
# with xmtool render of the Linux build, one pass each, and has sox read each
# WAV back: 16-bit stereo at 44,100 Hz and as long as xmtool said; then each
# WAV's SHA-256 must be the one tests/audio/render_digests.txt gives for the
# song, so that a change in the player or the mixer that changes a single
# sample shows here (a song the list lacks fails too, and so does a song of
# the list that was not rendered). A corpus that cannot be fetched whole fails
# the stage, unless INTRO_NO_CORPUS=1 asks for a run without it: then the
# embedded song alone. A few seconds.
# RENDER_DIR=build/<dir> uses the xmtool of that tree as it is built.
# RENDER_DIGESTS=update writes these renders' digests into the list (for a
# change that is meant to change the sound; say why in its commit), keeping
# the lines of songs not rendered here (a machine without the corpus).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
dir=${RENDER_DIR:-}
if [[ -z "$dir" ]]; then
  dir=build/linux
  scripts/build.sh linux xmtool >/dev/null
fi
xmtool=$dir/tools/xmtool/xmtool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
if [[ "${INTRO_NO_CORPUS:-0}" == 1 ]]; then
  echo "render: the embedded song only: INTRO_NO_CORPUS=1 asks for a run without the corpus"
elif ! corpus=$(scripts/corpus.sh) || [[ -z "$corpus" ]]; then
  echo "render: FAIL the corpus could not be fetched whole (INTRO_NO_CORPUS=1 runs without it)" >&2
  exit 1
else
  mapfile -t files <<<"$corpus"
fi
digests=tests/audio/render_digests.txt
update=${RENDER_DIGESTS:-}
[[ "$update" == update ]] && : >"$work/digests"
failed=0
for file in "" "${files[@]}"; do
  name=${file:+$(basename "$file" .xm)}
  name=${name:-embedded}
  out="$work/$name.wav"
  input=()
  [[ -n "$file" ]] && input=("$file")
  if ! frames=$("$xmtool" render "${input[@]}" -o "$out" | awk '{print $(NF-1)}'); then
    echo "render: $name: xmtool render failed" >&2
    failed=1
    continue
  fi
  read -r channels rate bits samples <<<"$(echo $(soxi -c "$out") $(soxi -r "$out") $(soxi -b "$out") $(soxi -s "$out"))"
  if [[ "$channels $rate $bits $samples" != "2 44100 16 $frames" ]]; then
    echo "render: $name: sox reads '$channels channels, $rate Hz, $bits bits, $samples frames', want $frames frames" >&2
    failed=1
    continue
  fi
  digest=$(sha256sum "$out" | cut -d' ' -f1)
  if [[ "$update" == update ]]; then
    echo "$name $digest" >>"$work/digests"
    echo "render: $name: $frames frames"
    continue
  fi
  want=$(awk -v n="$name" '$1 == n {print $2}' "$digests")
  if [[ "$digest" != "$want" ]]; then
    echo "render: $name: the WAV's SHA-256 is $digest, $digests says ${want:-nothing for it}" >&2
    failed=1
    continue
  fi
  echo "render: $name: $frames frames, the same bytes as before"
done
# Each song of the list was rendered, unless the run is without the corpus.
if [[ "$update" != update && "${INTRO_NO_CORPUS:-0}" != 1 ]]; then
  for name in $(awk '{print $1}' "$digests"); do
    if [[ ! -e "$work/$name.wav" ]]; then
      echo "render: $name: in $digests, but no song of that name was rendered" >&2
      failed=1
    fi
  done
fi
if [[ "$update" == update && $failed -eq 0 ]]; then
  # The list's lines in their order, each rendered song's with its new
  # digest, then the songs it lacked.
  awk 'FNR == NR { new[$1] = $2; order[++n] = $1; next }
       { if ($1 in new) { print $1, new[$1]; seen[$1] = 1 } else print }
       END { for (i = 1; i <= n; i++) if (!(order[i] in seen)) print order[i], new[order[i]] }' \
    "$work/digests" "$digests" >"$work/merged"
  cp "$work/merged" "$digests"
  echo "render: wrote $digests"
fi
exit $failed
