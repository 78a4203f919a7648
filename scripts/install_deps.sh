#!/usr/bin/env bash
# Installs the Debian packages that a build needs and the machine lacks.
# Usage: scripts/install_deps.sh run|test|web|release|fresh   (quick when everything is there)
# xfonts-base: the X core fonts that SDL's message boxes draw with (without
# them the intro cannot ask "FullScreen?" on X11). libpulse-dev,
# libpipewire-0.3-dev: the types of PulseAudio's and PipeWire's client
# libraries, which the Linux intro loads at run time.
set -euo pipefail
run_packages=(cmake ninja-build g++ pkg-config libsdl2-dev libpulse-dev libpipewire-0.3-dev libgl-dev libglu1-mesa-dev libegl-dev libegl-mesa0
              libgl1-mesa-dri zlib1g-dev xfonts-base)
test_packages=("${run_packages[@]}" clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
               g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 xvfb xauth xdotool x11-utils libx11-dev imagemagick sox ffmpeg
               wine wine64 console-setup-linux python3
               stress-ng  # the busy machine of the end-to-end sound checks
               pulseaudio pulseaudio-utils  # the sound server of the end-to-end caption timing checks, pactl
               pipewire pipewire-pulse wireplumber  # the PipeWire sound server of the same checks
               libasound2-plugins  # ALSA's pulse plugin, for SDL's ALSA backend on a sound server
               xmp  # xmp: the speed peer of scripts/bench_render.sh
               emscripten zopfli chromium firefox-esr  # the web page (zopfli packs its program) and its checks
               zip flac  # the release's quick check
               xz-utils  # the size stage's xz -9e figure
               zpaq)  # scripts/bench_packer.sh: the context-mixing peer of our coder
fresh_packages=(debootstrap)  # scripts/fresh_check.sh
# scripts/release.sh, beside the run and web packages: the Windows build, the
# video, the soundtrack (flac), the archives and the pass length.
release_packages=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 ffmpeg zip flac python3)
case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  web) wanted=(cmake ninja-build emscripten zopfli python3) ;;  # scripts/run.sh web: build and serve the page (and npm, below)
  fresh) wanted=("${fresh_packages[@]}") ;;
  release) wanted=("${release_packages[@]}") ;;
  *) echo "usage: $0 run|test|web|release|fresh" >&2; exit 2 ;;
esac
missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
# The web build takes its closure compiler from npm, and the web checks drive
# the browsers from node with npm. Debian's nodejs and npm are installed only
# where no npm is found: a node build that brings its own npm conflicts with
# Debian's npm package.
if [[ "${1:-run}" == test || "${1:-run}" == web ]] && ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
[[ ${#missing[@]} -eq 0 ]] && exit 0
sudo=""
[[ $(id -u) -eq 0 ]] || sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
