#!/usr/bin/env bash
# Configures and builds one tree: linux (default), windows, asan or fuzz.
# Usage: scripts/build.sh [linux|windows|asan|fuzz] [ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-linux}
shift || true
dir="$root/build/$kind"
case "$kind" in
  linux) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  windows) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel) ;;
  asan) args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
              -DINTRO_SANITIZE=address,undefined -DINTRO_BUILD_BENCHMARKS=OFF) ;;
  fuzz) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
              -DINTRO_SANITIZE=address,undefined -DINTRO_FUZZ=ON -DINTRO_BUILD_BENCHMARKS=OFF) ;;
  *) echo "usage: $0 [linux|windows|asan|fuzz] [targets...]" >&2; exit 2 ;;
esac
# The project's own builds treat warnings as errors (a plain cmake call does not).
args+=(-DINTRO_WERROR=ON)
if [[ ! -f "$dir/build.ninja" ]] || ! grep -qx 'INTRO_WERROR:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir" -- "$@"
