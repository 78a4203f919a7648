#!/usr/bin/env bash
# End-to-end checks of the two programs a user runs, each on its own private
# X server: the Linux intro, and intro.exe (packed) under Wine in a throwaway
# prefix, each with the sound it plays compared against `xmtool render` of the
# embedded song; intro_unpacked.exe (the linked program) through the question,
# the window and Escape; the song, font and icon inside intro.exe (in the image
# it restores, and the icon also in the file); intro.exe damaged, or missing a
# DLL or a function, ending with the stub's exit codes; then both programs
# at once, each for a minute of the song, while every core is busy, and again
# with everything held to two cores: the sound must stay identical to the
# rendering. The checks that judge no timing run first, side by side on
# eight cores or more; those that judge timing then run one after the other,
# alone (see "two parts" below; E2E_PART runs one of them). Each check's time
# is in a table at the end.
# Screenshots and sound that a failing check looked at are kept in
# build/e2e-artifacts/, with one screenshot of each program's scene.
# The Linux intro also plays on a PulseAudio server of the stage's own, into
# a null sink whose monitor is recorded: the sound must be identical there
# too, and the captions in time with it (tests/e2e/sync_lead.py).
# E2E_STANDIN=1 runs the checks the stand-ins of tests/e2e/standin/ can pass,
# which proves the harness itself. E2E_LONG=1 also records the Linux intro for
# three minutes, across the song's return to its restart position at 2:35.
# The Linux intro also plays on a PipeWire server of the stage's own (as it
# chooses there by itself, at two quanta of the graph and with the graph at
# 48 kHz, where the sound is resampled and not compared, only the
# captions' timing judged; through SDL's pipewire backend named; through its pulseaudio backend named), through
# SDL's ALSA backend and ALSA's pulse plugin, with libpulse not loadable,
# loses its sink and its server and must get its sound back, and is ended
# with Escape while its sink is suspended; with every core busy it also plays
# on the PulseAudio server beside the two load checks.
# E2E_ONLY=NAME runs one sound-server check alone (no Windows build):
# pulse-sync, sound-back, pipewire-sound-back, suspended-escape, pulse-load (pulse-sync with every
# core busy), alsa-pulse-sync, no-libpulse-sync, pipewire-pulse-sync (with
# pipewire-48k-sync, the graph at 48 kHz, at its end), pipewire-48k-sync,
# pipewire-sync;
# E2E_ONLY=load the all-cores load check, load-two-cores the two-core one
# (with the Windows build made before).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/install_deps.sh test
jobs=$(nproc)
# E2E_LINUX_BUILD and E2E_WINDOWS_BUILD name other configured trees to check.
linux_build=${E2E_LINUX_BUILD:-build/linux}
windows_build=${E2E_WINDOWS_BUILD:-build/windows}
only=${E2E_ONLY:-}
# The sound-server checks, each of which E2E_ONLY runs alone (no Windows build).
server_checks=(pulse-sync sound-back pipewire-sound-back suspended-escape pulse-load alsa-pulse-sync no-libpulse-sync pipewire-pulse-sync
               pipewire-48k-sync pipewire-sync load load-two-cores)
if [[ -n "$only" && ! " ${server_checks[*]} " =~ " $only " ]]; then
  echo "e2e: E2E_ONLY takes one of ${server_checks[*]}, not $only" >&2
  exit 2
fi
linux_targets=(intro xmtool x_close x_wm sound_compare no_desktop no_libpulse pulse_record pipewire_record row_starts)
if [[ -z "${E2E_LINUX_BUILD:-}" ]]; then
  scripts/build.sh linux -j"$jobs" "${linux_targets[@]}" >/dev/null
else
  cmake --build "$linux_build" -j"$jobs" --target "${linux_targets[@]}" >/dev/null
fi
if [[ -z "$only" && -z "${E2E_WINDOWS_BUILD:-}" ]]; then
  scripts/build.sh windows -j"$jobs" >/dev/null
elif [[ -z "$only" ]]; then
  cmake --build "$windows_build" -j"$jobs" >/dev/null
fi
export E2E_X_CLOSE="$root/$linux_build/tests/e2e/x_close"
export E2E_X_WM="$root/$linux_build/tests/e2e/x_wm"
export E2E_SOUND_COMPARE="$root/$linux_build/tests/e2e/sound_compare"
export E2E_NO_DESKTOP="$root/$linux_build/tests/e2e/libno_desktop.so"
export E2E_NO_LIBPULSE="$root/$linux_build/tests/e2e/libno_libpulse.so"
export E2E_PULSE_RECORD="$root/$linux_build/tests/e2e/pulse_record"
export E2E_ROW_STARTS="$root/$linux_build/tests/e2e/row_starts"
artifacts="$root/build/e2e-artifacts"
# (The second part alone keeps what the first part kept.)
[[ "${E2E_PART:-}" == second ]] || rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
source tests/e2e/load.sh
source tests/e2e/pulse.sh
source tests/e2e/pipewire.sh
trap 'load_stop; pulse_stop; pipewire_stop; rm -rf "$work"' EXIT
# No PulseAudio client of the checks starts a server of its own, nor finds
# one but the stage's (only while that one runs).
printf 'autospawn = no\n' >"$work/pulse-client.conf"
export PULSE_CLIENTCONFIG="$work/pulse-client.conf"
unset PULSE_SERVER

linux_intro=$linux_build/shell/intro
windows_intro=$windows_build/shell/intro.exe
reference="$work/song.wav"
linux_reference=$reference
if [[ "${E2E_STANDIN:-0}" == 1 ]]; then
  linux_intro="$work/intro"
  windows_intro="$work/intro.exe"
  # shellcheck disable=SC2046
  gcc -O2 -o "$linux_intro" tests/e2e/standin/sdl_standin.c $(sdl2-config --cflags --libs)
  x86_64-w64-mingw32-gcc -O2 -mwindows -o "$windows_intro" tests/e2e/standin/win_standin.c -lwinmm
  python3 tests/e2e/standin/lcg_reference.py "$reference"
  linux_reference=""  # the Linux stand-in plays nothing
else
  "$linux_build/tools/xmtool/xmtool" render -o "$reference" --seconds 60 --force -q
fi

# timed NAME COMMAND...: runs one check, noting when it began (seconds into
# the stage's checks) and how long it took, for the table at the end.
checks_began=${EPOCHREALTIME/./}
timed() {
  local name=$1 begun=${EPOCHREALTIME/./} result=0
  shift
  "$@" || result=$?
  printf '%-26s %7.1f %7.1f%s\n' "$name" "$(((begun - checks_began) / 100000))e-1" \
    "$(((${EPOCHREALTIME/./} - begun) / 100000))e-1" "$( ((result == 0)) || echo '  FAILED')" >>"$work/check-times.txt"
  return $result
}
# check_times: the table of the checks run so far.
check_times() {
  [[ -s "$work/check-times.txt" ]] || return 0
  printf 'e2e: what each check took (%s cores; load %s at the end)\n%-26s %7s %7s\n' "$jobs" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" check "began s" "took s"
  cat "$work/check-times.txt"
}

status=0
for program in "$linux_intro" "$windows_intro"; do
  [[ -n "$only" && "$program" == "$windows_intro" ]] && continue
  [[ -f "$program" ]] || { echo "e2e: FAIL: $program was not built" >&2; status=1; }
done
((status == 0)) || exit 1

# on_server pulse|pipewire SECONDS VAR=VALUE...: the Linux intro's
# check_intro.sh with these variables (E2E_SCENARIOS among them), for at most
# SECONDS, on a server of the stage's own, started for it in a folder of its
# own and stopped after.
on_server() {
  local server=$1 seconds=$2 result=0
  shift 2
  "${server}_start" "$(mktemp -d "$work/$server.XXXX")" || return 1
  env "$@" timeout "$seconds" tests/e2e/check_intro.sh linux "$linux_intro" "$reference" || result=1
  "${server}_stop"
  return $result
}

# The Linux intro through SDL's pulseaudio driver on the stage's own server.
check_pulse_sync() {
  echo "e2e: the Linux intro on a PulseAudio null sink: the sound there and the captions' timing"
  on_server pulse 200 E2E_SCENARIOS=pulse-sync
}

# The same check on the other ways a Linux user's sound reaches a PulseAudio
# server: SDL's ALSA backend through ALSA's pulse plugin, and SDL's
# pulseaudio backend where the intro cannot load libpulse for the latency.
# There the intro cannot learn all of the latency: the lead is measured, not
# judged (docs/linux-sound.md: the paths measured).
check_sync_path() {
  local path=$1
  echo "e2e: the Linux intro on a PulseAudio null sink, $path: the sound there and the captions' timing"
  on_server pulse 200 E2E_SYNC_PLAIN=1 E2E_SYNC_PATH="$path" E2E_SCENARIOS=pulse-sync
}
check_alsa_pulse_sync() { check_sync_path alsa-pulse; }

# The same check on a PipeWire server (Debian 12's desktop default). Without
# SDL_AUDIODRIVER the intro takes SDL's pipewire backend there by itself; the
# lead is judged at two quanta of the graph (512 frames, and 1,024 forced as
# any program may with pw-metadata) and with the graph at 48 kHz, as it is
# through SDL's pipewire backend named. Through SDL's pulseaudio backend
# named, and PipeWire's PulseAudio service, the stream reports no latency:
# the lead there is measured, not judged. The monitor is recorded through
# PipeWire itself (tests/e2e/pipewire_record.cpp), which places each buffer
# by the graph's clock: the sink's own position at the cycle that carried
# it, within microseconds of one line. PipeWire's PulseAudio service's
# account of a monitor's latency, which placed the line before, differed
# from that clock by 3 to 13 ms from run to run and wandered by up to 24 ms
# within one, so the lead it gave at a quantum of 1,024 moved by more than
# its bound. A cycle the recorder misses fails the recorder, not the intro.
# pipewire_sync PATH PLAIN [QUANTUM]: one run on the running PipeWire server,
# the graph's quantum forced to QUANTUM (0: none).
# E2E_SYNC_RESAMPLED=1 (a graph at 48 kHz): the sound is resampled on its way
# and is not compared, only the captions' timing judged (check_intro.sh says why).
pipewire_sync() {
  local path=$1 plain=$2 quantum=${3:-0} result=0
  pw-metadata -n settings 0 clock.force-quantum "$quantum" >/dev/null
  local what="the sound there and the captions' timing"
  [[ "${E2E_SYNC_RESAMPLED:-0}" == 1 ]] && what="the captions' timing (the sound is resampled there: not compared)"
  echo "e2e: the Linux intro on a PipeWire null sink, path $path, quantum forced to $quantum (0: none): $what"
  E2E_PULSE_RECORD="$root/$linux_build/tests/e2e/pipewire_record" E2E_SYNC_PLAIN=$plain E2E_SYNC_PATH=$path \
    E2E_SCENARIOS=pulse-sync timeout 200 tests/e2e/check_intro.sh linux "$linux_intro" "$reference" || result=1
  pw-metadata -n settings 0 clock.force-quantum 0 >/dev/null
  return $result
}
check_pipewire_pulse_sync() {
  pipewire_start "$work/pipewire" || return 1
  local result=0 run
  pipewire_sync default 0 512 || result=1
  pipewire_sync default 0 1024 || result=1
  pipewire_sync pulse 1 || result=1
  pipewire_stop
  check_pipewire_48k_sync || result=1
  return $result
}
# The graph at 48 kHz, as many desktops run it: the intro's stream is
# resampled into it, and its quantum is counted at the graph's rate.
check_pipewire_48k_sync() {
  pipewire_start "$work/pipewire" 48000 || return 1
  local result=0
  E2E_SYNC_RESAMPLED=1 pipewire_sync default 0 || result=1
  pipewire_stop
  return $result
}
check_pipewire_sync() {
  pipewire_start "$work/pipewire" || return 1
  local result=0
  pipewire_sync pipewire 0 || result=1
  pipewire_stop
  return $result
}
check_no_libpulse_sync() { check_sync_path no-libpulse; }

# The PulseAudio check again while every core is busy, the intro without the
# right to raise its priority, as in the load checks below (the server, as
# a desktop's, at real-time priority).
check_pulse_load() {
  echo "e2e: the Linux intro on a PulseAudio null sink with every core busy"
  pulse_start "$work/pulse" || return 1
  load_start all 300
  local result=0
  E2E_SCENARIOS=pulse-sync timeout 200 setpriv --bounding-set -sys_nice --inh-caps -sys_nice \
    tests/e2e/check_intro.sh linux "$linux_intro" "$reference" || result=1
  load_stop
  pulse_stop
  return $result
}

# The sound going and coming back: the sink taken away and a new one made
# the default, then the server killed and started again; and the intro
# started on the server while it has no sink, one made later.
check_sound_back() {
  echo "e2e: the Linux intro's sound coming back after its sink or its server went"
  on_server pulse 260 E2E_SCENARIOS="sound-back-sink sound-back-server sound-late-sink"
}

# The same on PipeWire, the intro on its own path there: all of PipeWire
# killed and started again; and the intro started before PipeWire. The
# recorder reads 20 ms pieces there, as in the sync checks above.
check_pipewire_sound_back() {
  echo "e2e: the Linux intro's sound coming back on PipeWire after all of PipeWire went"
  on_server pipewire 200 E2E_RECORD_FRAGMENT_FRAMES=882 E2E_SCENARIOS="sound-back-pipewire sound-late-server"
}

# Escape while the intro's sink is suspended ends it within a second.
check_suspended_escape() {
  echo "e2e: the Linux intro ended with Escape while its sink is suspended"
  on_server pulse 120 E2E_SCENARIOS=suspended-escape
}

# check_under_load CORES: both programs at once, each playing a minute of the
# song, while the load runs on CORES ("all", or a taskset list that then holds
# everything: the load, the programs, their X servers and Wine). They run as a
# desktop user's programs do, without the right to raise their priority, so
# the feeder thread's time-critical request is refused.
check_under_load() {
  local cores=$1 pin=() kind program pids=() result=0
  [[ "$cores" == all ]] || pin=(taskset -c "$cores")
  load_start "$cores" 300
  local kinds=(linux windows)
  # With every core busy the Linux intro also plays on the PulseAudio server
  # (its check as above), beside the two.
  if [[ "$cores" == all ]]; then
    pulse_start "$work/pulse" || return 1
    kinds+=(pulse)
  fi
  for kind in "${kinds[@]}"; do
    program=$linux_intro
    [[ "$kind" == windows ]] && program=$windows_intro
    # The two play through ALSA into files, never to the server (Wine and
    # ALSA's pulse plugin would take it where they find one).
    local scenario=(-u PULSE_SERVER -u E2E_SINK_MONITOR -u E2E_PULSE_DIR E2E_SCENARIOS=long-sound
                    E2E_SOUND_SECONDS=60)
    # On fewer than four cores the Linux intro's frames wait for a core
    # behind the load and the other two programs (2 cores: 101 of 111 caption
    # changes within 25 ms, the recorder's times within 0.1 ms, no underrun):
    # there the lead is measured, not judged; the sound still must be exact.
    # With four cores or more its lead is judged, all but the share of
    # changes within 25 ms: the load keeps every core busy at the intro's
    # own priority, so when the last few frames come is the scheduler's
    # (101 and 98 of 107 seen, the median 4 to 9 ms).
    if [[ "$kind" == pulse ]]; then
      scenario=(E2E_SCENARIOS=pulse-sync)
      if ((jobs < 4)); then
        echo "e2e: $jobs cores: the PulseAudio check's caption lead beside the load checks is measured, not judged"
        scenario+=(E2E_SYNC_PLAIN=1)
      else
        scenario+=(E2E_SYNC_LOADED=1)
      fi
    fi
    env "${scenario[@]}" timeout 280 "${pin[@]}" \
      setpriv --bounding-set -sys_nice --inh-caps -sys_nice \
      tests/e2e/check_intro.sh "${kind/pulse/linux}" "$program" "$reference" >"$work/load-$kind.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[i]}" || result=1
  done
  load_stop
  [[ "$cores" == all ]] && pulse_stop
  for kind in "${kinds[@]}"; do
    sed "s/^/[$kind, load on ${cores/all/all cores}] /" "$work/load-$kind.log"
  done
  return $result
}

# E2E_ONLY=load: both programs and the PulseAudio check with every core busy
# (the Windows build must be there).
check_load() { check_under_load all; }
check_load_two_cores() { check_under_load 0,1; }

# wine_template: a booted Wine prefix that each Windows check copies
# (E2E_WINE_TEMPLATE, tests/e2e/lib.sh), rather than booting its own; booted
# by the first check that wants it (before any load of its own), in
# E2E_WINE_DIR when set (scripts/test.sh: one for both parts), else in the
# stage's temporary folder.
wine_dir=${E2E_WINE_DIR:-$work/wine}
wine_template() {
  local begun=${EPOCHREALTIME/./} lock
  # One boots it while the others wait (checks run side by side).
  exec {lock}>"$wine_dir.lock"
  flock "$lock"
  if [[ ! -f "$wine_dir.ready" && ! -f "$wine_dir.failed" ]]; then
    if (source tests/e2e/lib.sh && e2e_wine_template "$wine_dir") >"$wine_dir.log" 2>&1; then
      touch "$wine_dir.ready"
      echo "e2e: a Wine prefix for the Windows checks to copy, booted in $(((${EPOCHREALTIME/./} - begun) / 1000)) ms"
    else
      touch "$wine_dir.failed"
      cat "$wine_dir.log"
    fi
  fi
  exec {lock}>&-
  if [[ -f "$wine_dir.ready" ]]; then
    export E2E_WINE_TEMPLATE=$wine_dir
  else
    echo "e2e: no Wine prefix to copy: each Windows check boots its own"
  fi
}

if [[ -n "$only" ]]; then
  [[ "$only" == load* ]] && wine_template
  "check_${only//-/_}" || { echo "e2e: FAILED; what the failing check looked at is in $artifacts" >&2; exit 1; }
  echo "e2e: the $only check passed"
  exit 0
fi

# The Windows programs under Wine, each check on its own X server and Wine
# prefix: intro.exe's check set.
check_windows() {
  echo "e2e: intro.exe under Wine"
  E2E_DOCS_SHOT="$artifacts/windows-intro.png" timed "windows intro" timeout 300 \
    tests/e2e/check_intro.sh windows "$windows_intro" "$reference"
}
# intro_unpacked.exe under Wine, intro.exe's resources and the stub's exit codes.
check_windows_unpacked() {
  local result=0
  if [[ "${E2E_STANDIN:-0}" != 1 ]]; then
    echo "e2e: intro_unpacked.exe under Wine"
    E2E_SCENARIOS=no-then-escape timed "windows unpacked" timeout 300 \
      tests/e2e/check_intro.sh windows "$windows_build/shell/intro_unpacked.exe" || result=1
    timed "windows resources" python3 tests/e2e/exe_resources.py --unpack "$windows_build/packer/packer" "$windows_intro" \
      resources/song.xm resources/font.bin resources/intro.ico || result=1
    echo "e2e: the stub's exit codes under Wine"
    timed "windows stub exits" timeout 300 tests/e2e/stub_exits.sh "$windows_build/packer/packer" \
      "$windows_build/shell/packer_stub.exe" "$windows_intro" "$windows_build/shell/intro_unpacked.exe" || result=1
  fi
  return $result
}

check_linux() {
  echo "e2e: the Linux intro"
  E2E_DOCS_SHOT="$artifacts/linux-intro.png" timed "linux intro" timeout 300 \
    tests/e2e/check_intro.sh linux "$linux_intro" $linux_reference
}

# The checks fall in two parts. Those of the first judge no timing: they
# compare the sound and the pictures, and where they play on a sound server
# they measure the captions' lead but do not judge it. They may run beside
# one another and beside other work (scripts/test.sh runs the web stage
# beside them). Those of the second judge timing (the captions' lead, the
# sound back within 2 s, Escape within 1 s) or load the machine (the load
# checks): each runs alone, so that none judges a machine the checks made
# busy themselves.
# E2E_PART=first or second runs one part alone; unset, both, in that order.
part=${E2E_PART:-}
first_part=(linux windows windows-unpacked alsa-pulse-sync no-libpulse-sync)
second_part=(pulse-sync sound-back pipewire-sound-back suspended-escape pipewire-pulse-sync pipewire-sync load
             load-two-cores)
if [[ "${E2E_STANDIN:-0}" == 1 ]]; then
  first_part=(linux windows windows-unpacked)
  second_part=()
fi
case "$part" in
  first) second_part=() ;;
  second) first_part=() ;;
  "") ;;
  *) echo "e2e: E2E_PART takes first or second, not $part" >&2; exit 2 ;;
esac

# run_check NAME: one check, its time noted.
run_check() {
  case "$1" in
    load) echo "e2e: both programs with every core busy" ;;
    load-two-cores) echo "e2e: both programs held to two cores, both busy" ;;
  esac
  case "$1" in
    windows*|load*) wine_template ;;
  esac
  case "$1" in
    linux|windows*) "check_${1//-/_}" ;;
    *) timed "$1" "check_${1//-/_}" ;;
  esac
}

# On eight cores or more the first part's checks run side by side, each
# report printed whole once all are done, in the order above; on four to
# seven the Windows ones beside the others; on fewer, one after the other.
pids=()
for check in "${first_part[@]}"; do
  if ((jobs >= 8)) || { ((jobs >= 4)) && [[ "$check" == windows* ]]; }; then
    # Each in a shell of its own, which stops whatever server it started.
    (trap 'load_stop; pulse_stop; pipewire_stop' EXIT; run_check "$check") >"$work/$check.log" 2>&1 &
    pids+=("$!:$check")
  else
    run_check "$check" || status=1
  fi
done
for entry in "${pids[@]}"; do
  wait "${entry%%:*}" || status=1
  cat "$work/${entry#*:}.log"
done
for check in "${second_part[@]}"; do
  run_check "$check" || status=1
done
if [[ "$part" != first && "${E2E_LONG:-0}" == 1 ]]; then
  echo "e2e: the Linux intro for three minutes, across the song's loop at 2:35"
  long_reference="$work/song-180s.wav"
  "$linux_build/tools/xmtool/xmtool" render -o "$long_reference" --seconds 180 --force -q
  E2E_SCENARIOS=long-sound E2E_SOUND_SECONDS=180 timeout 400 \
    tests/e2e/check_intro.sh linux "$linux_intro" "$long_reference" || status=1
fi

check_times
if ((status != 0)); then
  echo "e2e: FAILED; what the failing checks looked at is in $artifacts" >&2
  exit 1
fi
if [[ -n "$part" ]]; then
  echo "e2e: the $part part passed"
else
  echo "e2e: both programs passed"
fi
