#!/usr/bin/env bash
# Prints the real-world XM corpus, one path a line: every .xm shipped in a few
# Debian packages, fetched once with apt-get download into a cache outside the
# repository and unpacked there. A package that cannot be fetched is named on
# stderr and the exit status is 1 (the files of the others are printed all the
# same). Usage: scripts/corpus.sh
set -euo pipefail
packages=(vodovod vor ballz-data bomberclone-data njam-data)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/intro-corpus
mkdir -p "$cache/debs" "$cache/files"

fetch() {
  (cd "$cache/debs" && apt-get download -qq "$1" >/dev/null 2>&1)
}

for package in "${packages[@]}"; do
  [[ -e "$cache/files/$package.done" ]] && continue
  if ! compgen -G "$cache/debs/${package}_*.deb" >/dev/null; then
    # The package lists may be missing on a fresh machine: refresh once.
    if ! fetch "$package"; then
      if [[ -z "${refreshed:-}" ]]; then
        refreshed=1
        sudo=""
        [[ $(id -u) -eq 0 ]] || sudo=sudo
        $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq >/dev/null 2>&1 || true
      fi
      if ! fetch "$package"; then
        echo "corpus: cannot fetch $package from the package registry" >&2
        missing=1
        continue
      fi
    fi
  fi
  rm -rf "$cache/files/$package"
  mkdir -p "$cache/files/$package"
  for deb in "$cache/debs/${package}"_*.deb; do dpkg-deb -x "$deb" "$cache/files/$package"; done
  touch "$cache/files/$package.done"
done
find "$cache/files" -type f -iname '*.xm' | LC_ALL=C sort
exit "${missing:-0}"
