#!/usr/bin/env bash
# Budgets of the intro's web page (figures, not tests): the whole page
# (index.html, intro.js with the program inside) at most 63,488 bytes gzipped,
# song and font included, each file's size printed (scripts/web_size.sh); at least 60 frames per second
# at 320 x 240 in headless Chromium on its software WebGL; the first sound
# within 250 ms of a click that answers the question let go at once (as a
# tap), within 100 ms of one let go 150 ms after its press (as a hand's mouse
# button). Exits 1 when one is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh test
scripts/build.sh web -j"$(nproc)"
tests/web/node_modules.sh
node_dir=build/web-node
status=0
scripts/web_size.sh build/web || status=1
NODE_PATH="$root/$node_dir/node_modules" node tests/web/bench_page.js build/web || status=1
exit $status
