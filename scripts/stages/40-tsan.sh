#!/usr/bin/env bash
# Builds the output engine's tests with ThreadSanitizer (clang, build/tsan)
# and runs the cases where a second thread runs beside the main thread: the
# feeder's start, play and stop, and the SDL device's callback (on SDL's disk
# driver). Any report fails. Takes well under a minute.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
dir=build/tsan
if [[ ! -f "$dir/build.ninja" ]] || ! grep -qx 'INTRO_WERROR:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DINTRO_SANITIZE=thread -DINTRO_BUILD_BENCHMARKS=OFF -DINTRO_WERROR=ON >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" --target output_engine_test sdl_device_test
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$dir/tests/audio/output_engine_test" --gtest_filter='EngineTest.ThreadedStartPlayStopCycle:EngineTest.SongStartUp*'
"$dir/tests/audio/sdl_device_test"
