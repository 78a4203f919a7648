#!/usr/bin/env bash
# Makes the release, the files an audience downloads, into DIST (default dist/):
#   dulm-VERSION-windows.zip         intro.exe (packed), intro_unpacked.exe, dulm.nfo
#   dulm-VERSION-web.zip             every file of the web page (build/web/)
#   dulm-VERSION-1080p60.mp4         capture at 1920 x 1080, 60 fps, H.264 and AAC: one
#                                    pass of the song, then picture and sound fading
#                                    to black and silence over 2 s
#   dulm-VERSION-soundtrack.flac     the video's sound alone: the pass and the fade
#   dulm-VERSION-linux.tar.gz        the Linux intro (Debian 12), README, dulm.nfo
#   dulm-VERSION.png                 a frame of the video: the scene and a caption
#   SHA256SUMS                       over the six
# VERSION is `git describe --tags --always --dirty`: the tag when there is one,
# else the commit's hash. Before anything is built it checks that DIST holds
# nothing but an earlier release's own files (dulm-VER-* and dulm-VER.png,
# listed with their right hashes in its SHA256SUMS, and SHA256SUMS), that the
# programs the release runs are there and that it can write beside DIST; once
# the song's length is known, that there is room for what it will write.
# Everything is made in a folder beside DIST and renamed into place only when
# complete, so a failed or interrupted step (SIGINT: exit 130, SIGTERM: 143,
# within a second or so) names itself and leaves an old DIST as it was and
# nothing half-written. Every file is the same bytes on any machine: archives
# with names in order, fixed owners and modes, every time the commit's, and
# the encoder's threads fixed. RELEASE_SECONDS=N makes an N-second video and
# soundtrack instead, the fade over their last 2 s (the quick check).
# Usage: scripts/release.sh [DIST]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath -m "${1:-$root/dist}")  # a relative DIST is taken from where it was called
cd "$root"
seconds=${RELEASE_SECONDS:-}
if [[ -n "$seconds" ]] && ! [[ "$seconds" =~ ^[1-9][0-9]*$ && "$seconds" -le 600 ]]; then
  echo "release: RELEASE_SECONDS takes a whole number of seconds from 1 to 600, not '$seconds'" >&2
  exit 2
fi

step="starting"
staging="" work="" child=""
# Stops the step running in the background (its own process group): asked
# to end, then, if any of it is still there after a second, killed.
halt_child() {
  [[ -n "$child" ]] || return 0
  kill -TERM -- "-$child" 2>/dev/null || true
  local tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    kill -0 -- "-$child" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$child" 2>/dev/null || true
  wait "$child" 2>/dev/null || true
  child=""
}
finish() {
  local status=$?
  trap '' INT TERM
  halt_child
  [[ -n "$staging" ]] && rm -rf "$staging"
  [[ -n "$work" ]] && rm -rf "$work"
  if ((status != 0)); then
    echo "release: FAILED while $step (exit $status); nothing was written to $dist" >&2
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Runs a long step (a command or a function) in the background, in a process
# group of its own, and waits for it: a signal to the release interrupts the
# wait at once, and finish stops the whole step, however deep its children.
run() {
  set -m
  "$@" &
  child=$!
  set +m
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}
fail() {
  echo "release: $*" >&2
  exit 1
}
say() { echo "release: $*"; }
# 12345 -> 12,345
grouped() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }
# whole seconds -> m:ss
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# An existing DIST is replaced only when it holds an earlier release's own
# files and nothing else: SHA256SUMS, whose every line lists a file of one
# release (dulm-VER-windows.zip, -web.zip, -1080p60.mp4, -soundtrack.flac,
# -linux.tar.gz, dulm-VER.png) with the hash that file has now, and files it
# lists. Anything else is someone's (a file or folder it does not list, a
# SHA256SUMS of other files, a listed file changed since), and the release
# stops, naming them, before it has touched anything. Run again just before
# the old DIST goes, for files put there while the release was being made.
release_name='^dulm-([^/]+)(-windows\.zip|-web\.zip|-1080p60\.mp4|-soundtrack\.flac|-linux\.tar\.gz|\.png)$'
check_dist() {
  [[ -e "$dist" ]] || return 0
  [[ -d "$dist" ]] || fail "$dist exists and is not a folder; name another folder"
  local -A ours=([SHA256SUMS]=1)
  local sum file line release="" strangers=() changed=()
  if [[ -f "$dist/SHA256SUMS" && ! -L "$dist/SHA256SUMS" ]]; then
    while IFS= read -r line; do
      if ! [[ "$line" =~ ^([0-9a-f]{64})\ [\ *](.+)$ ]]; then
        strangers+=("SHA256SUMS (a line that is no release's: ${line:0:60})")
        continue
      fi
      sum=${BASH_REMATCH[1]} file=${BASH_REMATCH[2]}
      if ! [[ "$file" =~ $release_name ]] || [[ -n "$release" && "${BASH_REMATCH[1]}" != "$release" ]]; then
        strangers+=("SHA256SUMS (it lists $file, not a file of this project's release)")
        continue
      fi
      release=${BASH_REMATCH[1]}
      ours["$file"]=$sum
    done <"$dist/SHA256SUMS"
  fi
  while IFS= read -r -d '' file; do
    file=${file#"$dist"/}
    if [[ -d "$dist/$file" && ! -L "$dist/$file" ]]; then
      strangers+=("$file/")
    elif ! [[ -f "$dist/$file" && ! -L "$dist/$file" && -n "${ours["$file"]:-}" ]]; then
      strangers+=("$file")
    elif [[ "$file" != SHA256SUMS ]]; then
      sum=$(sha256sum -- "$dist/$file") || fail "cannot read $dist/$file"
      [[ "${sum%% *}" == "${ours["$file"]}" ]] || changed+=("$file")
    fi
  done < <(find "$dist" -mindepth 1 -maxdepth 1 -print0 | LC_ALL=C sort -z)
  ((${#changed[@]} == 0)) || strangers+=("${changed[@]/%/ (not the file SHA256SUMS lists: changed since)}")
  if ((${#strangers[@]} == 0)); then return 0; fi
  local list them=them
  list=$(printf '%s, ' "${strangers[@]}")
  ((${#strangers[@]} > 1)) || them=it
  if [[ -f "$dist/SHA256SUMS" ]]; then
    fail "$dist holds ${list%, }, which is not an earlier release's; nothing was changed:" \
         "move $them away, or name another folder"
  fi
  fail "$dist holds ${list%, } and no SHA256SUMS, so it is not a release's folder; nothing was changed:" \
       "move $them away, or name another folder"
}

step="checking the release folder $dist"
check_dist

step="checking the programs the release runs"
scripts/install_deps.sh run
scripts/install_deps.sh web
scripts/install_deps.sh release
# What the builds and the release run, each with its Debian package: all of
# them are looked for before anything is built, and all that are missing
# are named at once.
needed="git:git cmake:cmake ninja:ninja-build g++:g++ x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64
        emcc:emscripten python3:python3 strip:binutils objdump:binutils ffmpeg:ffmpeg zip:zip flac:flac
        tar:tar gzip:gzip sha256sum:coreutils"
missing=()
for entry in $needed; do
  command -v "${entry%%:*}" >/dev/null || missing+=("${entry%%:*} (Debian package ${entry#*:})")
done
if ((${#missing[@]} > 0)); then
  fail "the release needs programs that are not on PATH: $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
fi

step="checking the checkout"
version=$(git -C "$root" describe --tags --always --dirty 2>/dev/null) ||
  fail "the version comes from git describe, and $root is not a git checkout"
# Every archive's times and the release date: the commit's, so that a
# second release of the same commit gives the same bytes.
epoch=$(git -C "$root" log -1 --format=%ct)
release_date=$(date -u -d "@$epoch" +%Y-%m-%d)
name="dulm-$version"

step="making a place for the release beside $dist"
parent=$(dirname "$dist")
mkdir -p "$parent" 2>/dev/null || fail "cannot create $parent, the folder that holds $dist"
# Beside DIST, so that the last step is a rename on one file system.
staging=$(mktemp -d "$parent/.$(basename "$dist").partial-XXXXXX" 2>/dev/null) ||
  fail "cannot write in $parent, where the release is made before it becomes $dist"
work=$(mktemp -d 2>/dev/null) || fail "cannot make a working folder in ${TMPDIR:-/tmp}"
jobs=$(nproc)
build() {
  run scripts/build.sh "$@" >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log" >&2; return 1; }
}

step="building the Linux intro, capture and xmtool (build/release)"
say "$step"
build release -j"$jobs" intro capture xmtool
tree=build/release

step="measuring the song's pass (xmtool render)"
run "$tree/tools/xmtool/xmtool" render -o "$work/pass.wav" -q
# The rate and the length as the render wrote them into its WAV.
read -r rate pass_frames < <(python3 -c 'import sys, wave
w = wave.open(sys.argv[1]); print(w.getframerate(), w.getnframes())' "$work/pass.wav")
rm -f "$work/pass.wav"
pass_seconds=$((pass_frames / rate))
# The fade to black and silence: 2 s, over the half of a shorter video.
fade_seconds=2
if [[ -n "$seconds" ]]; then
  sound_frames=$((seconds * rate))
  fade_frames=$((fade_seconds * rate < sound_frames / 2 ? fade_seconds * rate : sound_frames / 2))
  video_seconds=$seconds
  video_span="its first $seconds s only (a short check release), the last
  $(awk -v f="$fade_frames" -v r="$rate" 'BEGIN { printf "%g", f / r }') s fading to black and silence."
else
  # The whole pass, then the fade as the song comes round again; the video
  # in whole seconds, the first past the fade's end, black and silent after it.
  fade_frames=$((fade_seconds * rate))
  sound_frames=$((pass_frames + fade_frames))
  video_seconds=$(((sound_frames + rate - 1) / rate))
  video_span="one whole pass of the song from the start; then, as it comes round
  again, picture and sound fade to black and silence over $fade_seconds s."
fi
fade_start=$((sound_frames - fade_frames))
fade_at=$(awk -v f="$fade_start" -v r="$rate" 'BEGIN { printf "%.6f", f / r }')
fade_span=$(awk -v f="$fade_frames" -v r="$rate" 'BEGIN { printf "%.6f", f / r }')
sound_seconds=$(((sound_frames + rate / 2) / rate))
say "one pass of the song is $pass_frames frames of sound at $rate Hz ($(minutes "$pass_seconds"));" \
    "the video lasts $video_seconds s, fading out from $fade_at s for $fade_span s"
# The screenshot: frame 150 (2.5 s in: the scene, and "slEep" over it), or
# the last frame before the fade of a shorter video.
shot_frame=$((fade_start * 60 / rate))
shot_frame=$((shot_frame > 150 ? 150 : shot_frame - 1))

step="checking the room for the release"
# Beside DIST: the video (13-14 Mb/s; 3 MiB a second leaves room), the
# soundtrack and the rest. In the working folder: the sound twice as WAV, the
# page and the intros. Both on one file system: the sum.
free_kib() { df -Pk "$1" | awk 'NR == 2 { print $4 }'; }
beside_kib=$((video_seconds * 3 * 1024 + 64 * 1024))
work_kib=$((2 * video_seconds * rate * 4 / 1024 + 64 * 1024))
if [[ "$(stat -c %d "$parent")" == "$(stat -c %d "$work")" ]]; then
  beside_kib=$((beside_kib + work_kib)) work_kib=0
fi
(($(free_kib "$parent") >= beside_kib)) ||
  fail "the release needs about $((beside_kib / 1024)) MiB in $parent, beside $(basename "$dist")," \
       "which has $(($(free_kib "$parent") / 1024)) MiB free"
(($(free_kib "$work") >= work_kib)) ||
  fail "the release needs about $((work_kib / 1024)) MiB in its working folder $work, which has" \
       "$(($(free_kib "$work") / 1024)) MiB free (TMPDIR=FOLDER puts it elsewhere)"

step="building the Windows intro"
say "$step"
build windows -j"$jobs"
exe=build/windows/shell/intro.exe
unpacked=build/windows/shell/intro_unpacked.exe
for file in "$exe" "$unpacked"; do
  [[ -f "$file" ]] || fail "the Windows build made no $file"
done

step="building the web page"
say "$step"
build web -j"$jobs"
[[ -f build/web/index.html ]] || fail "the web build made no build/web/index.html"

step="stripping the Linux intro and writing its README"
linux="$work/linux/$name-linux"
mkdir -p "$linux"
strip -o "$linux/intro" "$tree/shell/intro"
# What it needs, beyond Debian's base system; the release check holds this
# line against the libraries the program links.
packages="libsdl2-2.0-0 libopengl0 libgl1 libglx-mesa0 libgl1-mesa-dri libglu1-mesa xfonts-base"
# The newest C library version among the symbols it takes from glibc.
glibc=$(objdump -T "$linux/intro" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/^GLIBC_//' | sort -u -V | tail -n 1)
[[ -n "$glibc" ]] || fail "objdump -T finds no glibc version in the Linux intro"
cat >"$linux/README" <<EOF
Dulm // Wendrago k-trimbo* $version, the Linux intro (x86-64, built on Debian 12).

Run ./intro (./intro --help lists its options). It needs glibc $glibc or newer,
SDL2 and Mesa:
  apt install $packages
(xfonts-base: the fonts of its question box on X11). See dulm.nfo.
EOF

step="writing dulm.nfo"
# The song's own name, as its XM file holds it (20 bytes after the
# 17-byte "Extended Module: ").
song_title=$(head -c 37 resources/song.xm | tail -c 20 | tr -d '\0' | sed 's/ *$//')
web_files=$(find build/web -type f | wc -l)
web_bytes=$(find build/web -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
# The font's author as its licence names him: "Copyright (c) YEARS by NAME."
font_author=$(sed -n 's/^Copyright (c) [0-9, ]* by \(.*\)\.  *All Rights Reserved\.$/\1/p' resources/FONT-LICENSE |
              head -n 1)
[[ -n "$font_author" ]] || fail "resources/FONT-LICENSE has no line \"Copyright (c) YEARS by NAME.\""
fill() {
  local line
  while IFS= read -r line; do
    case "$line" in
      @FONT_LICENSE@) cat resources/FONT-LICENSE; continue ;;
      @GREETINGS@) python3 tools/release/greetings.py scene/scroll_text.cpp 76 2; continue ;;
      @LINUX_PACKAGES@)
        fold -s -w 54 <<<"apt install $packages" | sed 's/ *$//; $!s/$/ \\/; 1s/^/            /; 2,$s/^/                /'
        continue ;;
    esac
    line=${line//@VERSION@/$version}
    line=${line//@DATE@/$release_date}
    line=${line//@EXE_BYTES@/$(grouped "$(stat -c %s "$exe")")}
    line=${line//@UNPACKED_BYTES@/$(grouped "$(stat -c %s "$unpacked")")}
    line=${line//@LINUX_BYTES@/$(grouped "$(stat -c %s "$linux/intro")")}
    line=${line//@WEB_BYTES@/$(grouped "$web_bytes")}
    line=${line//@WEB_FILES@/$web_files}
    line=${line//@SONG_BYTES@/$(grouped "$(stat -c %s resources/song.xm)")}
    line=${line//@SONG_TITLE@/$song_title}
    line=${line//@PASS_LENGTH@/$(minutes "$pass_seconds")}
    line=${line//@VIDEO_LENGTH@/$(minutes "$video_seconds")}
    line=${line//@VIDEO_SPAN@/$video_span}
    line=${line//@SOUND_LENGTH@/$(minutes "$sound_seconds")}
    line=${line//@RATE@/$(grouped "$rate")}
    line=${line//@SHOT_AT@/$(awk -v f="$shot_frame" 'BEGIN { printf "%g", f / 60 }')}
    line=${line//@FONT_AUTHOR@/$font_author}
    line=${line//@GLIBC@/$glibc}
    printf '%s\n' "$line"
  done <tools/release/dulm.nfo.in
}
fill >"$work/dulm.nfo"
grep -q '@[A-Z_]*@' "$work/dulm.nfo" && fail "dulm.nfo: a field of tools/release/dulm.nfo.in was left unfilled"
LC_ALL=C grep -qn '[^ -~]' "$work/dulm.nfo" && fail "dulm.nfo is not plain printable ASCII"
wide=$(awk 'length($0) > 80 { print NR; exit }' "$work/dulm.nfo")
[[ -z "$wide" ]] || fail "dulm.nfo: line $wide is wider than 80 columns"
cp "$work/dulm.nfo" "$linux/dulm.nfo"

step="rendering the sound (xmtool render --seconds $video_seconds)"
# The sound capture plays with its frames, rendered on its own (equal sample
# for sample), so that the frames can go straight to the encoder.
run "$tree/tools/xmtool/xmtool" render -o "$work/render.wav" --seconds "$video_seconds" -q

step="fading out the sound (tools/release/fade_wav.py)"
run python3 tools/release/fade_wav.py "$work/render.wav" "$work/sound.wav" "$fade_start" "$fade_frames"
rm "$work/render.wav"

# The frames, raw, from capture straight into ffmpeg, which encodes them as
# they come (no frame is stored) and keeps frame shot_frame as the screenshot.
# Fade in RGB, so that black is 0 before the conversion; then BT.709 in
# limited range, as the video says of itself. x264's veryslow preset at CRF
# 23 with the exhaustive motion search over 32 pixels (see docs/release.md for
# how it was chosen), for players and video sites: High at level 4.2, closed
# GOPs of 30 frames, 2 B-frames, the rate kept within the level (VBV). 16
# threads on any machine, so that the bytes do not depend on it. No edit lists: the B-frames' delay is taken by negative
# composition offsets, and the AAC encoder's priming (its first 1,024 frames,
# at 48 kHz) by leaving out the first 1,024 frames of sound, so that a player
# that plays the priming (as without an edit list they do) stays in time.
x264_params="threads=16:keyint=30:min-keyint=30:scenecut=0:open-gop=0:bframes=2:me=tesa:merange=32"
x264_params+=":vbv-maxrate=50000:vbv-bufsize=50000"
aac_priming=1024
encode_video() {
  local stats=-nostats
  [[ -t 2 ]] && stats=-stats
  set -o pipefail
  "$tree/tools/capture/capture" --size 1920x1080 --fps 60 --seconds "$video_seconds" - |
    ffmpeg -nostdin -hide_banner -loglevel error "$stats" -filter_complex_threads 4 \
      -f rawvideo -pixel_format rgba -video_size 1920x1080 -framerate 60 -i pipe:0 -i "$work/sound.wav" \
      -filter_complex "[0:v]split=2[video][shot];
        [video]fade=t=out:st=$fade_at:d=$fade_span,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[picture];
        [shot]select=eq(n\,$shot_frame),format=rgb24[screenshot];
        [1:a]aresample=48000,atrim=start_sample=$aac_priming,asetpts=N/SR/TB[sound]" \
      -map "[picture]" -map "[sound]" \
      -c:v libx264 -preset veryslow -crf 23 -profile:v high -level:v 4.2 -x264-params "$x264_params" \
      -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv \
      -c:a aac -profile:a aac_low -b:a 384k -metadata title="Dulm // Wendrago k-trimbo*" \
      -metadata artist="Wendrago k-trimbo*" -metadata date="$release_date" \
      -use_editlist 0 -movflags +faststart+negative_cts_offsets -f mp4 "$staging/$name-1080p60.mp4" \
      -map "[screenshot]" -frames:v 1 -update 1 -f image2 -c:v png "$staging/$name.png"
}
step="drawing and encoding the video (capture --size 1920x1080 --fps 60 --seconds $video_seconds - | ffmpeg)"
say "$step"
run encode_video
[[ -s "$staging/$name.png" ]] || fail "ffmpeg made no screenshot (frame $shot_frame)"

step="making the soundtrack (flac)"
run flac --silent --best --verify --until="$sound_frames" -T "TITLE=$song_title" -T "ARTIST=Wendrago k-trimbo*" \
  -T "ALBUM=Dulm" -T "DATE=$release_date" -T "COMMENT=the soundtrack of Dulm, release $version" \
  -o "$staging/$name-soundtrack.flac" "$work/sound.wav"

# A folder's files, with the commit's time and fixed modes, into a zip in
# name order (TZ=UTC: zip stores local times; -X: no owners or extra times).
zip_folder() {
  local folder=$1 output=$2
  find "$folder" -type f -exec chmod u=rw,go=r {} + -exec env TZ=UTC touch -d "@$epoch" {} +
  find "$folder" -type f -name '*.exe' -exec chmod a+x {} +
  (cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -X -D -q -9 "$output" -@)
}

step="making the Windows zip"
windows="$work/windows"
mkdir -p "$windows"
cp "$exe" "$unpacked" "$windows/"
sed 's/$/\r/' "$work/dulm.nfo" >"$windows/dulm.nfo"  # CRLF, for Windows viewers
zip_folder "$windows" "$staging/$name-windows.zip"

step="making the web page's zip"
cp -r build/web "$work/web"
zip_folder "$work/web" "$staging/$name-web.zip"

step="making the Linux intro's archive"
chmod 755 "$linux/intro"
tar -C "$work/linux" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --mode=u+rw,go-w \
    --format=gnu -cf - "$name-linux" | gzip -9 -n >"$staging/$name-linux.tar.gz"

step="writing SHA256SUMS"
(cd "$staging" && sha256sum -- "$name-windows.zip" "$name-web.zip" "$name-1080p60.mp4" "$name-soundtrack.flac" \
   "$name-linux.tar.gz" "$name.png" >SHA256SUMS)
# Every file dated from the commit, as the archives' entries are.
find "$staging" -type f -exec chmod u=rw,go=r {} + -exec env TZ=UTC touch -d "@$epoch" {} +

step="moving the release into $dist"
check_dist
chmod 755 "$staging"
old=""
if [[ -e "$dist" ]]; then
  old="$dist.old-$$"
  mv "$dist" "$old"
fi
if ! mv "$staging" "$dist"; then
  [[ -n "$old" ]] && mv "$old" "$dist"
  fail "cannot move the release into $dist"
fi
staging=""
[[ -n "$old" ]] && rm -rf "$old"
step="done"
say "$dist holds release $version:"
(cd "$dist" && find . -maxdepth 1 -type f -printf '%f\t%s\n' | LC_ALL=C sort |
   while IFS=$'\t' read -r file bytes; do printf '  %-40s %12s bytes\n' "$file" "$(grouped "$bytes")"; done)
