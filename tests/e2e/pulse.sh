# A PulseAudio server of the end-to-end checks' own: a user-mode server
# (no system mode, no default script, no autospawn, its own runtime folder
# and configuration) with one null sink, "e2e", at 44,100 Hz signed 16-bit
# stereo, reached on a socket of its own; its sink's thread at real-time
# priority, as on a desktop (tests/e2e/realtime.sh). Sourced by scripts/stages/90-e2e.sh,
# whose EXIT trap runs pulse_stop, and by tests/e2e/check_intro.sh, whose
# fault checks take the sink away and kill and restart the server (the
# server's folder is E2E_PULSE_DIR, its process id in the folder's file pid).

source "$(dirname "${BASH_SOURCE[0]}")/end_process.sh"
source "$(dirname "${BASH_SOURCE[0]}")/realtime.sh"

pulse_pid=""

# pulse_start DIR: starts the server with its files in DIR; exports
# PULSE_SERVER (its socket), E2E_SINK_MONITOR (the sink's monitor source)
# and E2E_PULSE_DIR.
pulse_start() {
  local dir=$1 i
  mkdir -p "$dir/home" "$dir/runtime" "$dir/config"
  chmod 700 "$dir/runtime"
  # The sink before the socket, as a desktop server loads its devices before
  # it takes clients: a client never finds it without one.
  cat >"$dir/server.pa" <<PA
load-module module-null-sink sink_name=e2e rate=44100 format=s16le channels=2
set-default-sink e2e
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
PA
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" \
    pulseaudio --system=no -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
      --realtime=yes --high-priority=yes --log-target=stderr --log-level=debug --log-time=1 </dev/null >"$dir/server.log" 2>&1 &
  pulse_pid=$!
  echo "$pulse_pid" >"$dir/pid"
  export PULSE_SERVER="unix:$dir/native" E2E_SINK_MONITOR=e2e.monitor E2E_PULSE_DIR=$dir
  for i in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then
      echo "e2e: PulseAudio on $PULSE_SERVER, null sink e2e"
      realtime_report PulseAudio "$pulse_pid"
      return 0
    fi
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "e2e: FAIL the PulseAudio server did not start:" >&2
  tail -n 20 "$dir/server.log" >&2
  return 1
}

# pulse_end SIGNAL: ends the server in E2E_PULSE_DIR (whoever started it),
# waiting up to 5 s before it is killed outright.
pulse_end() {
  local signal=$1 pid
  pid=$(cat "$E2E_PULSE_DIR/pid" 2>/dev/null) || return 0
  end_process "$signal" "$pid"
  rm -f "$E2E_PULSE_DIR/pid"
}

pulse_stop() {
  [[ -n "${E2E_PULSE_DIR:-}" ]] || return 0
  pulse_end TERM
  pulse_pid=""
  unset PULSE_SERVER E2E_SINK_MONITOR E2E_PULSE_DIR
}
