#!/usr/bin/env bash
# Builds the Linux intro and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh run
scripts/build.sh linux -j"$(nproc)"
if [[ -x build/linux/shell/intro ]]; then
  exec build/linux/shell/intro
fi
exec build/linux/tools/xmtool/xmtool info
