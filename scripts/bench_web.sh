#!/usr/bin/env bash
# Budgets of the intro's web page (figures, not tests): the whole page
# (index.html, intro.js, intro.wasm) at most 64 KiB gzipped, song and font
# included, each file's size printed; at least 60 frames per second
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
gzipped=0
for file in index.html intro.js intro.wasm; do
  bytes=$(gzip -9 -c "build/web/$file" | wc -c)
  printf 'web bench:      %-10s %7d bytes, %6d gzipped\n' "$file" "$(stat -c %s "build/web/$file")" "$bytes"
  gzipped=$((gzipped + bytes))
done
limit=65536
if ((gzipped <= limit)); then verdict="ok  "; else verdict="OVER"; status=1; fi
echo "web bench: $verdict the whole page gzipped: $gzipped bytes ($((gzipped * 100 / limit))% of 64 KiB)"
NODE_PATH="$root/$node_dir/node_modules" node tests/web/bench_page.js build/web || status=1
exit $status
