#!/usr/bin/env bash
# Configures and builds one tree: linux (default), windows, asan, fuzz, web or
# release (the programs of scripts/release.sh, optimised, without the tests).
# web: the intro as a web page (emscripten) in build/web/: index.html and
# intro.js (the program inside it), with their sizes (scripts/web_size.sh); its CMake tree is build/web-tree. The
# closure compiler that minifies intro.js comes from npm with the web checks'
# node packages (tests/web/node_modules.sh, into build/web-node/).
# Usage: scripts/build.sh [linux|windows|asan|fuzz|web|release] [ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-linux}
shift || true
dir="$root/build/$kind"
case "$kind" in
  linux) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  release) args=(-DCMAKE_BUILD_TYPE=Release -DINTRO_BUILD_TESTS=OFF -DINTRO_BUILD_BENCHMARKS=OFF) ;;
  windows) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel) ;;
  asan) args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
              -DINTRO_SANITIZE=address,undefined -DINTRO_BUILD_BENCHMARKS=OFF) ;;
  fuzz) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
              -DINTRO_SANITIZE=address,undefined -DINTRO_FUZZ=ON -DINTRO_BUILD_BENCHMARKS=OFF) ;;
  web) dir="$root/build/web-tree"
       # Debian's emcc needs acorn from Debian's node modules at -O2 and above.
       export NODE_PATH=/usr/share/nodejs
       (cd "$root" && tests/web/node_modules.sh)
       args=(-DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
             -DCMAKE_BUILD_TYPE=Release -DINTRO_BUILD_TESTS=OFF -DINTRO_BUILD_BENCHMARKS=OFF
             -DINTRO_WEB_OUTPUT="$root/build/web"
             -DINTRO_CLOSURE_COMPILER="$root/build/web-node/node_modules/.bin/google-closure-compiler") ;;
  *) echo "usage: $0 [linux|windows|asan|fuzz|web|release] [targets...]" >&2; exit 2 ;;
esac
# The project's own builds treat warnings as errors (a plain cmake call does not).
args+=(-DINTRO_WERROR=ON)
if [[ ! -f "$dir/build.ninja" ]] || ! grep -qx 'INTRO_WERROR:BOOL=ON' "$dir/CMakeCache.txt" ||
   { [[ "$kind" == web ]] && ! grep -q '^INTRO_CLOSURE_COMPILER:' "$dir/CMakeCache.txt"; }; then
  cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir" -- "$@"
if [[ "$kind" == web ]]; then
  "$root"/scripts/web_size.sh "$root/build/web" || true
fi
