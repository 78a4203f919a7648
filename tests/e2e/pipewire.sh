# A PipeWire sound server of the end-to-end checks' own, as Debian 12's
# desktop runs one: pipewire with one null sink, "e2e", at 44,100 Hz (the
# rate of the whole graph, so that nothing is resampled; or at another rate
# asked for, as desktops whose graph runs at 48 kHz), wireplumber to link
# the streams, and pipewire-pulse serving PulseAudio clients; every process
# with its own runtime, configuration and state folders, no D-Bus, no real
# devices; the data threads of pipewire and pipewire-pulse at real-time
# priority, as on a desktop (module-rt; tests/e2e/realtime.sh). Sourced by scripts/stages/90-e2e.sh, whose
# EXIT trap runs pipewire_stop, and by tests/e2e/check_intro.sh, whose
# sound-back checks end the three and start them again (the ids of the
# running three are in DIR/pids, for whichever shell ends them).

source "$(dirname "${BASH_SOURCE[0]}")/end_process.sh"
source "$(dirname "${BASH_SOURCE[0]}")/realtime.sh"

pipewire_pids=()

# pipewire_start DIR [RATE]: starts the three with their files in DIR, the
# graph and the sink at RATE (default 44,100 Hz); exports
# XDG_RUNTIME_DIR (where PipeWire clients find it), PULSE_SERVER (the
# PulseAudio service's socket), E2E_SINK_MONITOR and E2E_PIPEWIRE_DIR (DIR).
pipewire_start() {
  local dir=$1 rate=${2:-44100} i
  mkdir -p "$dir/home" "$dir/runtime" "$dir/config" "$dir/state" "$dir/data"
  # wireplumber reads its fragments beside the configuration it finds first:
  # Debian's, copied, with overrides of our own (after its settings, before it enables them).
  rm -rf "$dir/config/wireplumber"
  cp -r /usr/share/wireplumber "$dir/config/wireplumber"
  chmod 700 "$dir/runtime"
  cat >"$dir/pipewire.conf" <<CONF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = $rate
    default.clock.allowed-rates = [ $rate ]
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 rt.prio = 88 } flags = [ nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy
                 priority.driver = 20000 } }
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Freewheel-Driver priority.driver = 19000
                 node.group = pipewire.freewheel node.freewheel = true } }
    { factory = adapter
        args = { factory.name = support.null-audio-sink node.name = e2e media.class = Audio/Sink
                 audio.rate = $rate audio.position = [ FL FR ] monitor.channel-volumes = true
                 object.linger = true } }
]
CONF
  cat >"$dir/pipewire-pulse.conf" <<'CONF'
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 rt.prio = 88 } flags = [ nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse args = { } }
]
pulse.cmd = [
    { cmd = "load-module" args = "module-always-sink" flags = [ ] }
]
pulse.properties = {
    server.address = [ "unix:native" ]
}
CONF
  cat >"$dir/config/wireplumber/main.lua.d/51-e2e.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
LUA
  echo 'bluez_monitor.enabled = false' >"$dir/config/wireplumber/bluetooth.lua.d/51-e2e.lua"
  local run=(env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime"
             XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/data")
  "${run[@]}" pipewire -c "$dir/pipewire.conf" </dev/null >"$dir/pipewire.log" 2>&1 &
  pipewire_pids+=($!)
  for i in $(seq 1 50); do
    [[ -S "$dir/runtime/pipewire-0" ]] && break
    sleep 0.1
  done
  "${run[@]}" wireplumber </dev/null >"$dir/wireplumber.log" 2>&1 &
  pipewire_pids+=($!)
  "${run[@]}" pipewire-pulse -c "$dir/pipewire-pulse.conf" </dev/null >"$dir/pipewire-pulse.log" 2>&1 &
  pipewire_pids+=($!)
  printf '%s\n' "${pipewire_pids[@]}" >"$dir/pids"
  export XDG_RUNTIME_DIR="$dir/runtime" PULSE_SERVER="unix:$dir/runtime/pulse/native" E2E_SINK_MONITOR=e2e.monitor
  export E2E_PIPEWIRE_DIR=$dir
  for i in $(seq 1 100); do
    if pactl info 2>/dev/null | grep -q '^Default Sink: e2e$'; then
      echo "e2e: PipeWire in $dir/runtime (PulseAudio service on $PULSE_SERVER), null sink e2e, graph at $rate Hz"
      realtime_report "PipeWire and its PulseAudio service" "${pipewire_pids[0]}" "${pipewire_pids[2]}"
      return 0
    fi
    sleep 0.1
  done
  echo "e2e: FAIL the PipeWire server did not start:" >&2
  tail -n 5 "$dir"/*.log >&2
  return 1
}

# pipewire_end SIGNAL: ends the three in E2E_PIPEWIRE_DIR (whoever started
# them), each waited for up to 5 s before it is killed outright.
pipewire_end() {
  local signal=$1 pid pids=()
  [[ -n "${E2E_PIPEWIRE_DIR:-}" ]] || return 0
  mapfile -t pids <"$E2E_PIPEWIRE_DIR/pids" 2>/dev/null || return 0
  for pid in "${pids[@]}"; do kill "-$signal" "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do end_process "$signal" "$pid"; done
  rm -f "$E2E_PIPEWIRE_DIR/pids"
  pipewire_pids=()
}

pipewire_stop() {
  pipewire_end TERM
  unset XDG_RUNTIME_DIR PULSE_SERVER E2E_SINK_MONITOR E2E_PIPEWIRE_DIR
}
