#!/usr/bin/env bash
# Budgets of the intro's web page (figures, not tests): the .wasm and .js at
# most 200 KiB gzipped together, song included; at least 60 frames per second
# at 320 x 240 in headless Chromium on its software WebGL; the first sound
# within 100 ms of the click that answers the question. Exits 1 when one is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh test
scripts/build.sh web -j"$(nproc)"
tests/web/node_modules.sh
node_dir=build/web-node
status=0
gzipped=$(($(gzip -9 -c build/web/intro.js | wc -c) + $(gzip -9 -c build/web/intro.wasm | wc -c)))
limit=$((200 * 1024))
if ((gzipped <= limit)); then verdict="ok  "; else verdict="OVER"; status=1; fi
echo "web bench: $verdict intro.js + intro.wasm gzipped: $gzipped bytes ($((gzipped * 100 / limit))% of 200 KiB)"
NODE_PATH="$root/$node_dir/node_modules" node tests/web/bench_page.js build/web || status=1
exit $status
