#!/usr/bin/env bash
# What the Linux intro costs: CPU seconds per second (user and system, all its
# threads) and frames shown per second, in a 320 x 240 window, minimised, and
# in the window again while every core is busy (stress-ng: BENCH_LOAD_PER_CORE
# CPU-bound stressors per core, default 2, and one streaming through memory;
# the intro without the right to raise its priority), and with the intro
# stopped for 60 ms twice a second (SIGSTOP, SIGCONT: the slow frames a much
# busier machine's scheduler gives, which the stressors alone may not), on a private X server (Xvfb, Mesa's software
# renderer) with the sound going to a private PulseAudio null sink, as a
# desktop user's would. The machine's load (uptime) is printed first: on a
# machine that others load too the figures move. Figures only: nothing here
# passes or fails.
# Usage: scripts/bench_cpu.sh [INTRO ...]   (default: build/linux/shell/intro)
# BENCH_SECONDS=N measures N seconds each way (default 10). Several programs
# (another build, say) are measured one after the other in one run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh test
programs=("$@")
if [[ ${#programs[@]} -eq 0 ]]; then
  scripts/build.sh linux intro x_wm >/dev/null
  programs=(build/linux/shell/intro)
else
  scripts/build.sh linux x_wm >/dev/null
fi
seconds=${BENCH_SECONDS:-10}
x_wm=$root/build/linux/tests/e2e/x_wm
work=$(mktemp -d)
xvfb=""
source tests/e2e/pulse.sh
source tests/e2e/end_process.sh
load_pid=""
trap '[[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null; [[ -n "$load_pid" ]] && end_process TERM "-$load_pid"; pulse_stop;
      rm -rf "$work"' EXIT
printf 'autospawn = no\n' >"$work/pulse-client.conf"
export PULSE_CLIENTCONFIG="$work/pulse-client.conf"
pulse_start "$work/pulse" >/dev/null
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 150); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
ticks=$(getconf CLK_TCK)

# cpu_ticks PID: user and system clock ticks of the process so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

monotonic_now() { python3 -c 'import time; print("%.6f" % time.monotonic())'; }

# measure PID: prints "CPU-PER-SECOND FROM TO" over $seconds, FROM and TO on
# the monotonic clock of the trace's lines (frames_in counts them once the
# program has ended: the trace is written through a buffer).
measure() {
  local pid=$1 before after from to
  before=$(cpu_ticks "$pid")
  from=$(monotonic_now)
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  to=$(monotonic_now)
  awk -v c=$((after - before)) -v t="$ticks" -v s="$seconds" -v a="$from" -v b="$to" \
    'BEGIN {printf "%.2f %s %s", c / t / s, a, b}'
}

# frames_in TRACE "CPU FROM TO": "CPU CPU s/s, FRAMES frames/s" of that stretch.
frames_in() {
  local cpu from to
  read -r cpu from to <<<"$2"
  awk -v a="$from" -v b="$to" -v c="$cpu" '$1 >= a && $1 < b {n++} END {printf "%.2f CPU s/s, %.0f frames/s", c, n / (b - a)}' "$1"
}

# stall PID: stops the process for 60 ms every 500 ms until killed.
stall() {
  while kill -STOP "$1" 2>/dev/null; do
    sleep 0.06
    kill -CONT "$1"
    sleep 0.44
  done
}

echo "load before: $(uptime)"
printf '%-32s %-28s %-28s %-28s %s\n' program window minimised "window, every core busy" "window, stopped 60 ms in 500"
for program in "${programs[@]}"; do
  trace="$work/trace.txt"
  : >"$trace"
  SDL_AUDIODRIVER=pulseaudio setpriv --bounding-set -sys_nice --inh-caps -sys_nice \
    "$program" --window --trace-sync "$trace" >/dev/null 2>&1 &
  pid=$!
  window=$(xdotool search --sync --name 'Dulm Wendrago' | head -n 1)
  sleep 3
  shown=$(measure "$pid")
  "$x_wm" "$window" iconify
  sleep 2
  minimised=$(measure "$pid")
  "$x_wm" "$window" normal
  # Its own process group, so that the stop reaches every stressor it forked.
  setsid stress-ng --cpu $(($(nproc) * ${BENCH_LOAD_PER_CORE:-2})) --stream 1 --timeout $((seconds + 10))s --quiet \
    </dev/null >/dev/null 2>&1 &
  load_pid=$!
  sleep 3
  loaded=$(measure "$pid")
  end_process TERM "-$load_pid"
  load_pid=""
  stall "$pid" &
  staller=$!
  sleep 2
  stalled=$(measure "$pid")
  kill "$staller"
  wait "$staller" 2>/dev/null || true
  kill -CONT "$pid"
  kill -TERM "$pid"
  wait "$pid" || true
  printf '%-32s %-28s %-28s %-28s %s\n' "$program" "$(frames_in "$trace" "$shown")" "$(frames_in "$trace" "$minimised")" \
    "$(frames_in "$trace" "$loaded")" "$(frames_in "$trace" "$stalled")"
done
echo "load after: $(uptime)"
