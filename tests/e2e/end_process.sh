# One way to end a process the end-to-end checks started: a signal, up to 5 s
# for it to go, then SIGKILL, and its exit collected. Sourced by the server
# and load scripts (tests/e2e/pulse.sh, pipewire.sh, load.sh), in the shell
# that started the process.

# end_process SIGNAL TARGET: TARGET is a process id, or -PGID for a whole
# process group (the group's leader is the one collected).
end_process() {
  local signal=$1 target=$2 i
  kill "-$signal" -- "$target" 2>/dev/null || true
  for i in $(seq 1 50); do
    kill -0 -- "$target" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "$target" 2>/dev/null || true
  wait "${target#-}" 2>/dev/null || true
}
