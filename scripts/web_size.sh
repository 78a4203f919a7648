#!/usr/bin/env bash
# The web page's weight: each of its own files (index.html, and intro.js with
# the program inside it; not the icon or the README, which a visitor's
# browser does not need to start) raw and gzipped (gzip -9), and the whole
# page gzipped against its budget: 63,488 bytes, 2 KiB under 64 KiB, so that
# the next change has room. Exits 1 above the budget.
# Usage: scripts/web_size.sh [PAGE_DIR]   (default build/web)
set -euo pipefail
dir=${1:-$(cd "$(dirname "$0")/.." && pwd)/build/web}
budget=63488
total=0
for file in index.html intro.js; do
  bytes=$(gzip -9 -c "$dir/$file" | wc -c)
  printf 'web: %-10s %8d bytes, %7d gzipped\n' "$file" "$(stat -c %s "$dir/$file")" "$bytes"
  total=$((total + bytes))
done
if ((total <= budget)); then
  echo "web: ok   the whole page is $total bytes gzipped (at most $budget, $((budget - total)) to spare)"
else
  echo "web: FAIL the whole page is $total bytes gzipped, $((total - budget)) over its $budget"
  exit 1
fi
