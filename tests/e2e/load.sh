# A busy machine for the end-to-end sound checks: one CPU-bound stressor at
# normal priority on every core that may be used, plus one that streams
# through memory (Debian's stress-ng), bounded in time. Sourced by
# scripts/stages/90-e2e.sh, whose EXIT trap runs load_stop, so the load ends
# with the checks however they end; it also ends by itself after its time.

source "$(dirname "${BASH_SOURCE[0]}")/end_process.sh"

load_pid=""

# load_start CORES SECONDS: CORES is "all" or a taskset list such as 0,1.
load_start() {
  local cores=$1 seconds=$2 count pin=()
  if [[ "$cores" == all ]]; then
    count=$(nproc)
  else
    pin=(taskset -c "$cores")
    count=$("${pin[@]}" nproc)
  fi
  # Its own process group, so the stop reaches every stressor it forked.
  setsid "${pin[@]}" stress-ng --cpu "$count" --stream 1 --timeout "${seconds}s" --quiet </dev/null >/dev/null 2>&1 &
  load_pid=$!
  echo "e2e: load: $count CPU-bound stressors and one memory-streaming one on ${cores/all/all cores} for at most $seconds s"
}

load_stop() {
  [[ -n "$load_pid" ]] || return 0
  end_process TERM "-$load_pid"
  load_pid=""
}
