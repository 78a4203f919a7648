# What real-time scheduling the stage's own sound servers got: a desktop runs
# their audio threads at real-time priority (rtkit grants it), and a server
# starved by a busy machine would fail the checks for a fault of the machine,
# not of the intro. As root (or with an RLIMIT_RTPRIO above 0, as Debian's
# pipewire package gives its group) the servers take it themselves; a user
# without either, and without rtkit on a session bus, gets none, and the
# stage says so. Sourced by tests/e2e/pulse.sh and pipewire.sh.

# realtime_report NAME PID...: prints how many threads of the processes run
# at a real-time policy (FIFO or RR), and their priorities.
realtime_report() {
  local name=$1 pid threads fifo
  shift
  threads=$(for pid in "$@"; do ps -L -o cls=,rtprio= -p "$pid" 2>/dev/null; done)
  fifo=$(awk '$1 == "FF" || $1 == "RR" {print $1 " " $2}' <<<"$threads" | sort | uniq -c |
         awk '{printf "%s%d %s at %s", (NR > 1 ? ", " : ""), $1, $2, $3}')
  if [[ -n "$fifo" ]]; then
    echo "e2e: $name: real-time threads: $fifo (of $(grep -c . <<<"$threads"))"
  else
    echo "e2e: $name: no thread at real-time priority (RLIMIT_RTPRIO $(ulimit -r), $(id -un)):" \
         "a busy machine can starve it"
  fi
}
