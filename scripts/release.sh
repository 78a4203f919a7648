#!/usr/bin/env bash
# Makes the release, the files an audience downloads, into DIST (default dist/):
#   dulm-VERSION-windows.zip    intro.exe (packed), intro_unpacked.exe, dulm.nfo
#   dulm-VERSION-web.zip        every file of the web page (build/web/)
#   dulm-VERSION-1080p60.mp4    capture at 1920 x 1080, 60 fps, H.264 and AAC, from the
#                               start through one pass of the song and its return
#                               to the restart position
#   dulm-VERSION-linux.tar.gz   the Linux intro (Debian 12), README, dulm.nfo
#   SHA256SUMS                  over the four
# VERSION is `git describe --tags --always --dirty`. Everything is made in a
# folder beside DIST and renamed into place only when complete, so a failed
# step leaves an old DIST as it was and nothing half-written. The archives
# are reproducible: names in order, times from the commit, owners and modes
# fixed. RELEASE_SECONDS=N makes an N-second video instead (the quick check).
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
staging="" work=""
finish() {
  local status=$?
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
fail() {
  echo "release: $*" >&2
  exit 1
}
say() { echo "release: $*"; }
# 12345 -> 12,345
grouped() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }
# whole seconds -> m:ss
minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

step="checking the checkout and installing what the builds need"
work=$(mktemp -d)
# An existing DIST is replaced only when it holds a release and nothing else.
if [[ -e "$dist" ]]; then
  [[ -d "$dist" ]] || fail "$dist exists and is not a folder"
  for file in "$dist"/* "$dist"/.[!.]*; do
    [[ -e "$file" ]] || continue
    [[ -f "$file" && ( "$(basename "$file")" == dulm-* || "$(basename "$file")" == SHA256SUMS ) ]] ||
      fail "$dist holds $(basename "$file"), which is not a release's file; move it away or name another folder"
  done
fi
version=$(git -C "$root" describe --tags --always --dirty 2>/dev/null) ||
  fail "the version comes from git describe, and $root is not a git checkout"
# Every archive's times: the commit's, so that a second release of the same
# commit gives the same bytes.
epoch=$(git -C "$root" log -1 --format=%ct)
scripts/install_deps.sh run
scripts/install_deps.sh web
scripts/install_deps.sh release
jobs=$(nproc)

step="building the Windows intro"
say "$step"
build() { scripts/build.sh "$@" >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log" >&2; return 1; }; }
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

step="building the Linux intro, capture and xmtool (build/release)"
say "$step"
build release -j"$jobs" intro capture xmtool
tree=build/release

# Beside DIST, so that the last step is a rename on one file system.
mkdir -p "$(dirname "$dist")"
staging=$(mktemp -d "$(dirname "$dist")/.$(basename "$dist").partial-XXXXXX")
name="dulm-$version"

step="measuring the song's pass (xmtool render)"
"$tree/tools/xmtool/xmtool" render -o "$work/pass.wav" -q
pass_frames=$(python3 -c 'import sys, wave; print(wave.open(sys.argv[1]).getnframes())' "$work/pass.wav")
rm -f "$work/pass.wav"
pass_seconds=$((pass_frames / 44100))
# Whole seconds, the first past the return, so that the video shows it.
video_seconds=${seconds:-$(((pass_frames + 44099) / 44100))}
if [[ -n "$seconds" ]]; then
  video_span="its first $seconds s only (a short check release)."
else
  video_span="from the start through one whole pass of the song and its
  return to the restart position."
fi
say "one pass of the song is $pass_frames frames of sound ($(minutes "$pass_seconds")); the video lasts $video_seconds s"

step="making the video (capture --size 1920x1080 --fps 60 --seconds $video_seconds)"
say "$step"
"$tree/tools/capture/capture" --size 1920x1080 --fps 60 --seconds "$video_seconds" "$staging/$name-1080p60.mp4" >/dev/null

step="making the Linux intro's archive"
linux="$work/linux/$name-linux"
mkdir -p "$linux"
strip -o "$linux/intro" "$tree/shell/intro"
# What it needs, beyond Debian's base system; the release check holds this
# line against the libraries the program links.
packages="libsdl2-2.0-0 libopengl0 libgl1 libglx-mesa0 libgl1-mesa-dri libglu1-mesa xfonts-base"
cat >"$linux/README" <<EOF
Dulm // Wendrago k-trimbo* $version, the Linux intro (x86-64, built on Debian 12).

Run ./intro (./intro --help lists its options). It needs SDL2 and Mesa:
  apt install $packages
(xfonts-base: the fonts of its question box on X11). See dulm.nfo.
EOF

step="writing dulm.nfo"
web_files=$(find build/web -type f | wc -l)
web_bytes=$(find build/web -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
fill() {
  local line
  while IFS= read -r line; do
    if [[ "$line" == "@FONT_LICENSE@" ]]; then
      cat resources/FONT-LICENSE
      continue
    fi
    if [[ "$line" == "@LINUX_PACKAGES@" ]]; then
      fold -s -w 54 <<<"apt install $packages" | sed 's/ *$//; $!s/$/ \\/; 1s/^/            /; 2,$s/^/                /'
      continue
    fi
    line=${line//@VERSION@/$version}
    line=${line//@EXE_BYTES@/$(grouped "$(stat -c %s "$exe")")}
    line=${line//@UNPACKED_BYTES@/$(grouped "$(stat -c %s "$unpacked")")}
    line=${line//@LINUX_BYTES@/$(grouped "$(stat -c %s "$linux/intro")")}
    line=${line//@WEB_BYTES@/$(grouped "$web_bytes")}
    line=${line//@WEB_FILES@/$web_files}
    line=${line//@SONG_BYTES@/$(grouped "$(stat -c %s resources/song.xm)")}
    line=${line//@PASS_LENGTH@/$(minutes "$pass_seconds")}
    line=${line//@VIDEO_LENGTH@/$(minutes "$video_seconds")}
    line=${line//@VIDEO_SPAN@/$video_span}
    printf '%s\n' "$line"
  done <tools/release/dulm.nfo.in
}
fill >"$work/dulm.nfo"
grep -q '@[A-Z_]*@' "$work/dulm.nfo" && fail "dulm.nfo: a field of tools/release/dulm.nfo.in was left unfilled"
LC_ALL=C grep -qn '[^ -~]' "$work/dulm.nfo" && fail "dulm.nfo is not plain printable ASCII"
wide=$(awk 'length($0) > 80 { print NR; exit }' "$work/dulm.nfo")
[[ -z "$wide" ]] || fail "dulm.nfo: line $wide is wider than 80 columns (a long version: $version?)"
cp "$work/dulm.nfo" "$linux/dulm.nfo"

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
(cd "$staging" && sha256sum -- "$name-windows.zip" "$name-web.zip" "$name-1080p60.mp4" "$name-linux.tar.gz" \
   >SHA256SUMS)

step="moving the release into $dist"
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
