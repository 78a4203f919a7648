#!/usr/bin/env bash
# The page's AudioWorklet processor, its heard-position arithmetic and the
# checks' recorder in Node (tests/web/worklet_test.js, heard_test.js,
# recorder_test.js), then the intro's web page in Debian's headless Chromium,
# driven by puppeteer-core (tests/web/check_page.js): the question answered
# by a click, the scene's pictures, the sound at the output of the page's
# audio graph in the song's order while the page is left alone,
# CPU-throttled, behind a busy main thread and in a hidden tab, the captions
# against the row at the output, Escape pressed and let go at once, leaving
# full screen (the intro runs on) and playing again, Tab inside the question
# box and the box in a window 160 px wide, the page's words when intro.js is
# missing, damaged or never complete; then that output (some 35 s) against
# `xmtool render`, sample by sample, and the still frames against capture's
# frames of the same scene times. Then what else a visitor meets
# (tests/web/check_visitor.js: the page opened from disk, no WebGL, ?t=
# edges, a WebGL context lost and restored, a context that never starts,
# resize and zoom, a phone held upright, the wake lock, icon and accessible
# names) and the same page in Firefox ESR, headful under Xvfb: the question,
# pictures, from disk, out of full screen, the narrow box, and still frames
# against capture's. Then the page on a phone and on ordinary visits without
# the autoplay flag (tests/web/check_phone.js: ended and played again by
# touch, the end control by keyboard and its name, targets of 44 x 44 px, a
# window of 320 x 80, a back/forward round trip with the scene's clock and
# the caption row in step, a quiet console; in Firefox too, where it can be
# driven). Views taller than 4:3: the middle of capture's and the
# page's 320 x 694 frames against the 320 x 240 frame. The whole page
# (index.html, intro.js) must be at most 63,488 bytes gzipped
# (scripts/web_size.sh; a heavier page is checked to fail it). The sound is
# taken in real time: some 75 s on eight cores or more, where the page's,
# the visitor's and the phone's checks run side by side, three minutes
# otherwise; each part's time is printed. What a failing check looked at is
# kept in build/web-artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
began=${EPOCHREALTIME/./}
# seconds_since MICROSECONDS: the seconds since then, to a tenth.
seconds_since() {
  local took=$(((${EPOCHREALTIME/./} - $1) / 100000))
  echo "$((took / 10)).$((took % 10))"
}
scripts/install_deps.sh test
jobs=$(nproc)
scripts/build.sh web -j"$jobs"
scripts/build.sh linux -j"$jobs" xmtool capture sound_compare row_stamps >/dev/null

tests/web/node_modules.sh
node_dir=build/web-node

artifacts=build/web-artifacts
rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=45
build/linux/tests/web/row_stamps $((seconds + 5)) >"$work/stamps.txt"
build/linux/tools/xmtool/xmtool render -o "$work/song.wav" --seconds "$seconds" --force -q
build/linux/tools/capture/capture --seconds 13 --fps 60 --force "$work/capture" >/dev/null
build/linux/tools/capture/capture --seconds 3 --fps 60 --scale 2 --force "$work/capture-x2" >/dev/null
build/linux/tools/capture/capture --seconds 13 --fps 60 --size 320x694 --force "$work/capture-tall" >/dev/null

echo "web: builds, renders and captures took $(seconds_since "$began") s"
status=0
scripts/web_size.sh build/web || status=1
# The budget's check itself: a page a little heavier than allowed fails it.
mkdir "$work/heavy"
cp build/web/index.html build/web/intro.js "$work/heavy/"
heavy=$(scripts/web_size.sh "$work/heavy" | tail -1 | grep -o 'is [0-9]*' | grep -o '[0-9]*')
head -c $((63488 - heavy + 64)) /dev/urandom >>"$work/heavy/intro.js"  # random bytes do not pack
if scripts/web_size.sh "$work/heavy" >/dev/null; then
  echo "web: FAIL a page over its budget passes scripts/web_size.sh"
  status=1
fi
node tests/web/worklet_test.js audio/web/web_audio_worklet.js || status=1
node tests/web/heard_test.js audio/web/web_audio_heard.js || status=1
node tests/web/recorder_test.js || status=1
# on_own_display COMMAND...: the command on a virtual display of its own,
# ended with it (tests/e2e/lib.sh's Xvfb, which takes a free display number
# itself, so that two can start at once).
on_own_display() (
  export E2E_ARTIFACTS="$root/$artifacts"
  source tests/e2e/lib.sh
  e2e_begin
  e2e_start_xvfb 1280x1024x24 >/dev/null || exit 1
  "$@"
)
# checks NAME: the checks of tests/web/check_NAME.js; those where Firefox
# takes part (visitor, phone) on a display of their own, as Firefox draws
# only headful here (headless it has no WebGL).
checks() {
  local begun=${EPOCHREALTIME/./} result=0 display=()
  [[ "$1" == page ]] || display=(on_own_display)
  "${display[@]}" env NODE_PATH="$root/$node_dir/node_modules" node "tests/web/check_$1.js" build/web "$work" || result=1
  echo "web: the $1 checks took $(seconds_since "$begun") s"
  cp "$work/$1"-*.png "$artifacts/" 2>/dev/null || true
  return $result
}
# The page's checks in Chromium (headless), then what a visitor meets, then
# a phone (390 x 844 at pixel ratio 3, touch, no keyboard) and ordinary
# visits, without the autoplay flag: ended and played again by touch, the
# targets' sizes, a back/forward round trip in step, a quiet console. On
# eight cores or more the three run side by side, each report printed whole
# once all are done.
pids=()
for name in page visitor phone; do
  if ((jobs >= 8)); then
    checks "$name" >"$work/$name.log" 2>&1 &
    pids+=($!)
  else
    checks "$name" || status=1
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
((jobs < 8)) || cat "$work/page.log" "$work/visitor.log" "$work/phone.log"

if [[ -f "$work/sound-played.raw" ]]; then
  build/linux/tests/e2e/sound_compare "$work/sound-played.raw" "$work/song.wav" | tee "$work/sound.txt" || true
  if grep -q '^sound: reference frame 0 is capture frame 0 ' "$work/sound.txt" &&
     grep -q '^sound: ok identical sample by sample$' "$work/sound.txt"; then
    echo "web: ok   the sound the page's audio graph put out is xmtool render's, sample by sample, from its first frame"
  else
    echo "web: FAIL the sound the page's audio graph put out is not xmtool render's, sample by sample, from its first frame"
    cp "$work/sound-played.raw" "$work/song.wav" "$artifacts/"
    status=1
  fi
fi
# A view taller than 4:3 keeps the 4:3 view's width, one rule for capture
# --size, the Linux window and the page: the middle 240 rows of a 320 x 694
# frame (from row 227) are the 320 x 240 frame of the same time, captions
# whole, in capture and in the page's still frame with the window's size.
for tall in capture-tall/frame_00744 still-12.4-tall still-firefox-12.4-tall; do
  if [[ -f "$work/$tall.png" ]] && convert "$work/$tall.png" -crop 320x240+0+227 +repage "$work/middle.png" &&
     python3 tests/web/compare_frames.py "$work/capture/frame_00744.png" "$work/middle.png"; then
    echo "web: ok   the middle of the 320 x 694 frame $tall is the 320 x 240 frame at 12.4 s"
  else
    echo "web: FAIL the middle of the 320 x 694 frame $tall is not the 320 x 240 frame at 12.4 s"
    cp "$work/$tall.png" "$artifacts/" 2>/dev/null || true
    status=1
  fi
done

# Still frame : capture's frame at 60 fps; the last one at pixel ratio 2
# against capture --scale 2; Firefox's against the same frames.
for pair in 2.2:capture/frame_00132 12.4:capture/frame_00744 12.7:capture/frame_00762 2.2-x2:capture-x2/frame_00132 \
            firefox-2.2:capture/frame_00132 firefox-12.4:capture/frame_00744 firefox-12.7:capture/frame_00762; do
  t=${pair%:*}
  frame="$work/${pair#*:}.png"
  if [[ -f "$work/still-$t.png" ]] && python3 tests/web/compare_frames.py "$frame" "$work/still-$t.png"; then
    continue
  fi
  echo "web: FAIL the still frame at $t s is not capture's"
  cp "$frame" "$artifacts/capture-$t.png"
  cp "$work/still-$t.png" "$artifacts/" 2>/dev/null || true
  status=1
done

echo "web: all took $(seconds_since "$began") s"
if ((status != 0)); then
  echo "web: FAILED; what the failing checks looked at is in $artifacts" >&2
  exit 1
fi
echo "web: the page passed"
