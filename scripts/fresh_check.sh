#!/usr/bin/env bash
# Checks the README's promise on a machine that has nothing yet: a throwaway
# Debian 12 root (debootstrap minbase from this machine's apt sources, plus git
# and ca-certificates and nothing else) gets a clone of the committed HEAD of
# this repository and runs the README's two commands there, scripts/run.sh and
# then scripts/test.sh, each through chroot with a clean environment (no
# DISPLAY) and no standard input. Prints each command's exit code and time and,
# when one fails, its first failing lines; the full logs stay in the folder it
# names. Exits non-zero when either command fails.
#
# Run it before resolving anything that touches an install step or a build
# script. Needs root (debootstrap, chroot, mounts); about 16 minutes on 15
# idle cores (the test command's web and end-to-end checks run in real time),
# longer on a small or busy machine; not part of scripts/test.sh. The
# pristine root is made once and kept as a tarball in ~/.cache/intro-fresh/
# (delete bookworm-minbase.tar there to make it anew); the throwaway root is
# removed afterwards unless FRESH_KEEP=1.
# Usage: scripts/fresh_check.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $(id -u) -eq 0 ]] || exec sudo -- "$0" "$@"

cache=${XDG_CACHE_HOME:-$HOME/.cache}/intro-fresh
tarball=$cache/bookworm-minbase.tar
bootstrap=$cache/bootstrap   # where debootstrap works before the tarball is made
fresh=$cache/root            # the throwaway root
logs=$cache/logs/$(date -u +%Y%m%dT%H%M%SZ)
root_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
mkdir -p "$cache" "$logs"

# One check at a time: the roots live at fixed places.
exec 9>"$cache/lock"
if ! flock -n 9; then
  echo "fresh check: another one is running (lock $cache/lock)" >&2
  exit 1
fi

# Mount points at or below $1, deepest first.
mounts_below() {
  awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 { print $5 }' /proc/self/mountinfo | LC_ALL=C sort -r
}

# Ends what still runs inside the roots (a test's X server, a wineserver) and
# unmounts everything mounted in them, also what an interrupted run left.
release_roots() {
  local link pid target
  for link in /proc/[0-9]*/root; do
    target=$(readlink "$link" 2>/dev/null) || continue
    case "$target" in
      "$fresh" | "$fresh"/* | "$bootstrap" | "$bootstrap"/*)
        pid=${link#/proc/}
        kill -KILL "${pid%/root}" 2>/dev/null || true ;;
    esac
  done
  for dir in "$fresh" "$bootstrap"; do
    mounts_below "$dir" | while read -r target; do
      umount "$target" 2>/dev/null || umount -l "$target" || true
    done
  done
}

# Removes a root folder, never crossing into a file system mounted in it.
remove_root() {
  if [[ -n "$(mounts_below "$1")" ]]; then
    echo "fresh check: $1 still has mounts; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

cleanup() {
  release_roots
  [[ "${FRESH_KEEP:-0}" == 1 ]] || remove_root "$fresh" || true
}
trap cleanup EXIT
trap 'echo "fresh check: interrupted" >&2; exit 130' INT
trap 'echo "fresh check: stopped" >&2; exit 143' TERM

# The main Debian mirror of this machine's apt sources.
debian_mirror() {
  local url=""
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    url=$(awk '
      function take() { if (!found && types ~ / deb / && suites ~ / bookworm / && uri != "") { print uri; found = 1 } }
      /^[Tt]ypes:/ { types = " " $0 " " }
      /^URIs:/ { uri = $2 }
      /^[Ss]uites:/ { suites = " " $0 " " }
      /^[[:space:]]*$/ { take(); types = suites = uri = "" }
      END { take() }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [[ -z "$url" && -f /etc/apt/sources.list ]]; then
    url=$(sed -E 's/\[[^]]*\]//' /etc/apt/sources.list | awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }')
  fi
  echo "${url:-http://deb.debian.org/debian}"
}

# Runs a command line in the root with a clean environment, no display and no
# input, its output into a log. Started in the background so that an interrupt
# is handled at once.
in_root() {
  env -i HOME=/root PATH="$root_path" chroot "$fresh" /bin/bash -c "$2" </dev/null >"$1" 2>&1 9>&- &
  wait $!
}

release_roots
remove_root "$fresh"
"$root/scripts/install_deps.sh" fresh
echo "fresh check: logs in $logs"

if [[ ! -f "$tarball" ]]; then
  mirror=$(debian_mirror)
  echo "fresh check: making the pristine root (debootstrap --variant=minbase bookworm, $mirror)"
  remove_root "$bootstrap"
  if ! debootstrap --variant=minbase bookworm "$bootstrap" "$mirror" >"$logs/debootstrap.log" 2>&1; then
    echo "fresh check: debootstrap failed; the end of $logs/debootstrap.log:" >&2
    tail -n 20 "$logs/debootstrap.log" >&2
    exit 1
  fi
  release_roots
  tar --numeric-owner -C "$bootstrap" -cf "$tarball.partial" .
  mv "$tarball.partial" "$tarball"
  remove_root "$bootstrap"
fi

mkdir -p "$fresh"
tar --numeric-owner -xpf "$tarball" -C "$fresh"
# This machine's apt sources (and the settings and keys they rely on for
# fetching) and its name service, as a fresh machine of this kind has them.
rm -f "$fresh/etc/apt/sources.list"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [[ -f "$file" ]]; then cp "$file" "$fresh$file"; fi
done
for file in /etc/apt/apt.conf.d/*; do
  if [[ -f "$file" ]] && grep -q '^Acquire::' "$file"; then cp "$file" "$fresh$file"; fi
done
if [[ -d /etc/apt/keyrings ]]; then
  mkdir -p "$fresh/etc/apt/keyrings"
  cp -a /etc/apt/keyrings/. "$fresh/etc/apt/keyrings/"
fi
cp /etc/resolv.conf "$fresh/etc/resolv.conf"
cp /etc/hosts "$fresh/etc/hosts"
# The certificates this machine adds to its trust store (a network that
# inspects TLS has its own authority), which the root's ca-certificates takes
# in when it is installed, and npm told to trust that store as it is told
# here: the npm registry is reached over TLS.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$fresh/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$fresh/usr/local/share/ca-certificates/"
fi
npm_cafile=$(command -v npm >/dev/null && npm config get cafile 2>/dev/null || true)
if [[ -n "$npm_cafile" && "$npm_cafile" != null && "$npm_cafile" != undefined ]]; then
  echo "cafile=$npm_cafile" >"$fresh/root/.npmrc"
fi

mount -t proc proc "$fresh/proc"
mount -t sysfs sysfs "$fresh/sys"
mount --bind /dev "$fresh/dev"
mount --make-private "$fresh/dev"
mount -t devpts -o newinstance,gid=5,mode=620,ptmxmode=666 devpts "$fresh/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$fresh/dev/shm"

echo "fresh check: adding git and ca-certificates"
if ! in_root "$logs/git.log" "apt-get -qq update && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
              --no-install-recommends git ca-certificates && apt-get clean && rm -rf /var/lib/apt/lists/*"; then
  echo "fresh check: installing git failed; the end of $logs/git.log:" >&2
  tail -n 20 "$logs/git.log" >&2
  exit 1
fi

head=$(git -C "$root" -c safe.directory='*' rev-parse HEAD)
if [[ -n "$(git -C "$root" -c safe.directory='*' status --porcelain --untracked-files=no)" ]]; then
  echo "fresh check: the work tree has uncommitted changes; they are left out"
fi
git -C "$root" -c safe.directory='*' bundle create -q "$fresh/tmp/intro.bundle" HEAD
if ! in_root "$logs/clone.log" "git clone -q -c advice.detachedHead=false /tmp/intro.bundle /root/intro &&
                                rm /tmp/intro.bundle"; then
  cat "$logs/clone.log" >&2
  exit 1
fi
echo "fresh check: cloned $head into $fresh/root/intro"

# The first failing lines of a log, then its end. Build steps, passing tests
# (whose names may say "Failed") and ALSA's chatter are not failures.
failing_lines() {
  local first
  first=$(grep -nE 'FAIL|[Ff]ailed|[Ee]rror:|ERROR|^E: |[Ff]atal|deadly signal|Killed|Segmentation' "$1" |
          grep -vE '^[0-9]+:(\[[0-9]+/[0-9]+\] |.* Passed +[0-9.]+ sec|.* Start +[0-9]+: |.* 0 tests failed|ALSA lib)' |
          head -n 1 | cut -d: -f1 || true)
  if [[ -n "$first" ]]; then
    sed -n "$(( first > 5 ? first - 5 : 1 )),$(( first + 30 ))p" "$1"
    echo "    [...] the last lines:"
  fi
  tail -n 15 "$1"
}

status=0
for command in scripts/run.sh scripts/test.sh; do
  log="$logs/$(basename "$command" .sh).log"
  start=$(date +%s)
  if in_root "$log" "cd /root/intro && $command"; then code=0; else code=$?; fi
  seconds=$(( $(date +%s) - start ))
  printf 'fresh check: %s: exit %d after %dm%02ds (log: %s)\n' "$command" "$code" $(( seconds / 60 )) \
         $(( seconds % 60 )) "$log"
  if [[ $code -ne 0 ]]; then
    status=1
    failing_lines "$log" | sed 's/^/    /'
  fi
  # What failing checks keep (a fuzzer's input, the e2e screenshots) outlives the root.
  for kept in build/fuzz/crashes build/e2e-artifacts; do
    if [[ -n "$(ls -A "$fresh/root/intro/$kept" 2>/dev/null)" ]]; then
      mkdir -p "$logs/$(dirname "$kept")"
      cp -r "$fresh/root/intro/$kept" "$logs/$kept"
    fi
  done
  # Stages that ran but left something out say so; show those lines too.
  grep -E '^[a-z0-9-]+: .*(skipped|WARNING)' "$log" | head -n 5 | sed 's/^/    note: /' || true
done
if [[ $status -eq 0 ]]; then
  echo "fresh check: both commands passed"
else
  echo "fresh check: FAILED" >&2
fi
exit $status
