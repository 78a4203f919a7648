#!/usr/bin/env bash
# End-to-end checks of one build of the intro as a user meets it, on a private
# X server: the "FullScreen?" question, the window and what it shows, Escape,
# the windowed fallback and its refusal, closing the window, losing the focus
# and being minimised, running without a sound device; and the sound it plays,
# through ALSA into a file, against a reference rendering of the song.
# The Linux intro also: Yes at full screen over the desktop (its screen has no
# 320 x 240 mode), a window sized on the command line, points that grow with
# the view, bad command lines, a --song file that does not load; its fallback
# runs with E2E_NO_DESKTOP preloaded. Named alone (E2E_SCENARIOS=pulse-sync,
# on a PulseAudio server) it plays on that server, and the sound at its sink
# and the captions' timing against it are checked.
#
# Usage: check_intro.sh linux PROGRAM [REFERENCE.wav]
#        check_intro.sh windows PROGRAM.exe [REFERENCE.wav]
# Needs E2E_X_CLOSE and E2E_X_WM (the x_close and x_wm helpers), for the sound
# E2E_SOUND_COMPARE, and for the Linux fallback E2E_NO_DESKTOP (the no_desktop
# library).
# E2E_DOCS_SHOT=FILE keeps a 320 x 240 screenshot of the running scene there,
# and for Linux one at full screen beside it (FILE's name with -fullscreen).
# E2E_SCENARIOS="long-sound ..." runs only the scenarios named (see the end);
# long-sound plays the song for E2E_SOUND_SECONDS (default 60) and wants all
# of it identical to the reference, which must be at least that long.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pulse.sh"
source "$(dirname "$0")/pipewire.sh"
: "${E2E_X_CLOSE:?the x_close helper (build/linux/tests/e2e/x_close)}"
: "${E2E_X_WM:?the x_wm helper (build/linux/tests/e2e/x_wm)}"

kind=$1
program=$2
reference=${3:-}
question_title="Dulm // Wendrago k-trimbo*"
window_title="Dulm Wendrago k-trimbo*"
fallback_title="Dulm"
error_title="ERROR"
question_text="FullScreen?"
fallback_text='El modo de resoulucion pedido en FullScreen no es soportado\npor tu placa de video. Usar modo ventana?'
closing_text="El programa se cerrara."
shutdown_title="SHUTDOWN ERROR"
song_title="Sonabrix"
case "$kind" in
  # SDL's boxes: Return takes the default button (Yes, OK), Escape answers No.
  # Its screen offers no 320 x 240 mode, so Yes gives desktop full screen,
  # unless the no_desktop library stands in for a display without it.
  linux) launch=(env SDL_AUDIODRIVER=alsa "$program"); key_yes=Return; key_no=Escape; key_ok=Return
         screen=1280x1024x24; no_desktop=(env "LD_PRELOAD=${E2E_NO_DESKTOP:?the no_desktop library}") ;;
  # The system's boxes: the buttons' mnemonics. Wine's msgbox trace names the
  # text of every box shown.
  windows) launch=(env WINEDEBUG=-all,trace+msgbox wine "$program"); key_yes=y; key_no=n; key_ok=Return
           screen=1024x768x24; no_desktop=() ;;
  *) echo "usage: $0 linux|windows PROGRAM [REFERENCE.wav]" >&2; exit 2 ;;
esac
label="$kind intro"
shots=()

# timed COMMAND...: runs a scenario's command and says how long it took.
timed() {
  local begun=${EPOCHREALTIME/./} result=0 took
  "$@" || result=$?
  took=$(((${EPOCHREALTIME/./} - begun) / 100000))
  e2e_log "$label, $1: $((took / 10)).$((took % 10)) s"
  return $result
}

e2e_begin
e2e_start_xvfb "$screen" || exit 1
read -r screen_width screen_height <<<"$(xdpyinfo | awk '/dimensions:/ {sub("x", " ", $2); print $2}')"
e2e_sound_setup
if [[ "$kind" == windows ]]; then
  timed e2e_wine_setup || exit 1
fi

# Reports a failed check with everything it looked at.
scenario_failed() {
  e2e_fail "$label, $scenario: $*"
  e2e_show_output "$scenario"
  echo "--- mapped windows:" >&2
  e2e_windows_left | sed 's/^/    /' >&2
  local shot
  shot=$(e2e_shot "$kind-$scenario-at-failure")
  shots+=("$shot")
  e2e_keep "${shots[@]}"
  # Ends what is left of this run, so that the next one starts alone.
  if [[ -n "${pid:-}" ]] && kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null
    [[ "$kind" == windows ]] && wineserver -k 2>/dev/null
    e2e_wait_exit "$pid" 10
  fi
}

# run_program NAME [ARG...]: runs the program with these arguments (a
# scenario that runs it another way sets its own launch words); sets scenario
# and pid.
run_program() {
  scenario=$1
  shift
  shots=()
  e2e_run "$scenario" "${launch[@]}" "$@"
  pid=$e2e_last_pid
}

# start NAME [ARG...]: runs the program and waits for the question.
start() {
  run_program "$@"
  e2e_wait_window "$question_title" 60 >/dev/null || { scenario_failed "no \"FullScreen?\" question"; return 1; }
}

# answer TITLE KEY: answers the box with this title.
answer() {
  local id
  id=$(e2e_wait_window "$1" 20) || { scenario_failed "no box \"$1\""; return 1; }
  sleep 0.3
  e2e_tap_key "$id" "$2"
}

# intro_window [W H]: waits for the intro's window with a client area of
# W x H (320 x 240); sets window (the titled window), client (where the scene
# is drawn) and its place and size.
intro_window() {
  local width=${1:-320} height=${2:-240}
  if ! window=$(e2e_wait_window "$window_title" 30); then
    # Whether it is still starting, or ended, and what it said.
    local state="ended"
    kill -0 "$pid" 2>/dev/null && state="still running"
    e2e_show_output "$scenario"
    scenario_failed "no window \"$window_title\" (the program is $state)"
    return 1
  fi
  client=""
  local deadline=$((SECONDS + 10))
  while [[ -z "$client" ]] && ((SECONDS < deadline)); do
    client=$(e2e_client_of "$window" "$width" "$height")
    [[ -n "$client" ]] || sleep 0.2
  done
  if [[ -z "$client" ]]; then
    scenario_failed "the window's client area is not $width x $height: $(e2e_geometry "$window")"
    return 1
  fi
  read -r client_x client_y client_width client_height <<<"$(e2e_geometry "$client")"
  e2e_log "$label: window $window, client area $width x $height at $client_x,$client_y"
}

# ends CODES...: the program exits by itself with one of these codes and
# leaves no window behind.
ends() {
  e2e_wait_exit "$pid" 20
  if [[ "$e2e_exit_code" == running ]]; then
    scenario_failed "still running 20 s later"
    return 1
  fi
  local code ok=""
  for code in "$@"; do [[ "$e2e_exit_code" == "$code" ]] && ok=1; done
  if [[ -z "$ok" ]]; then
    scenario_failed "exit code $e2e_exit_code, wanted $*"
    return 1
  fi
  local title
  for title in "$question_title" "$window_title" "$fallback_title" "$error_title" "$shutdown_title" "$song_title"; do
    if ! e2e_wait_no_window "$title" 5; then
      scenario_failed "window \"$title\" still there after the exit"
      return 1
    fi
  done
  e2e_log "$label, $scenario: ok, exit code $e2e_exit_code"
}

# boxes_shown TEXT...: the texts of the boxes the run showed, in order, exactly
# these (Windows only: SDL's boxes tell their texts to no one). A line break
# reads \n.
boxes_shown() {
  [[ "$kind" == windows ]] || return 0
  local shown wanted
  shown=$(sed -n 's/^.*trace:msgbox:MSGBOX_OnInit L"\(.*\)"\r\{0,1\}$/\1/p' "$e2e_tmp/$scenario.err")
  wanted=$(printf '%s\n' "$@")
  if [[ "$shown" != "$wanted" ]]; then
    echo "--- boxes wanted:" >&2
    printf '    %s\n' "$@" >&2
    echo "--- boxes shown:" >&2
    printf '%s\n' "$shown" | sed 's/^/    /' >&2
    scenario_failed "other boxes than wanted"
    return 1
  fi
  e2e_log "$label, $scenario: boxes shown as wanted ($# of them)"
}

# view_scale: the scale of this view against 320 x 240, its height over 240,
# or in a view taller than 4:3 its width over 320 (view.py).
view_scale() { python3 "$e2e_here/view.py" scale "$client_width" "$client_height"; }

# view_rect X Y W H: the rectangle of the client area that a 320 x 240 view's
# rectangle becomes in this view, scaled by view_scale about its centre and
# cut to the client area (view.py). Prints "X Y W H" on the screen.
view_rect() {
  python3 "$e2e_here/view.py" rect "$client_x" "$client_y" "$client_width" "$client_height" "$@"
}

# scene_checks [silent] [FILE]: screenshots of the running scene. Every one shows the
# letterbox bands and the dark blue clear colour. The caption words flash on
# chosen song rows only, so some screenshots show caption dots and some show
# none; seeing both tells that the captions follow the song (a song that did
# not load, say, would leave row 0's word on for good). In a larger view the
# caption's dots are drawn apart, each view_scale times the
# 1.72 pixels of a point at 320 x 240: that size is measured there. FILE keeps
# the client area of a screenshot with caption dots. "silent": the intro
# plays nothing, so row 0's word must be on in all of five screenshots.
scene_checks() {
  local silent=""
  if [[ "${1:-}" == silent ]]; then
    silent=1
    shift
  fi
  local keep=${1:-} n shot caption_seen="" blank_seen="" log="$e2e_tmp/pixels.txt"
  local scale top bottom middle caption caption_min blank_max dot_check=""
  scale=$(view_scale)
  # Top band: rows 0-32 are the top bar; bottom band: rows 200-239, where the
  # scroller's dots show through the bar on the sphere's nearer lines.
  # Caption rows 42-65, from the centre to about column 281.
  top=$(view_rect 0 2 320 28)
  bottom=$(view_rect 0 206 320 32)
  middle=$(view_rect 0 70 320 125)
  caption=$(view_rect 160 38 140 32)
  # Bright pixels of a caption at least, of a blank one at most, and in a
  # larger view the check of its dots' size (view.py says why).
  read -r caption_min blank_max dot_check <<<"$(python3 "$e2e_here/view.py" caption "$client_width" "$client_height")"
  : >"$log"
  sleep 3
  for n in $(seq 1 25); do
    shot=$(e2e_shot "$kind-$scenario-$n")
    shots+=("$shot")
    echo "screenshot $n:" >>"$log"
    # shellcheck disable=SC2086 # the rectangles are four words each
    if ! { e2e_pixels "$shot" $top "near:0,0,0,16>=0.98" &&
           e2e_pixels "$shot" $bottom "near:0,0,0,16>=0.75" &&
           e2e_pixels "$shot" $middle "near:0,0,77,14>=0.02"; } >>"$log"; then
      cat "$log" >&2
      scenario_failed "screenshot $n does not show the scene"
      return 1
    fi
    if [[ -n "$silent" ]]; then
      # shellcheck disable=SC2086
      if ! e2e_pixels "$shot" $caption "bright:230>=$caption_min" >>"$log"; then
        cat "$log" >&2
        scenario_failed "no caption dots in screenshot $n: with no row heard, row 0's word stays on"
        return 1
      fi
      ((n < 5)) && { sleep 0.2; continue; }
      e2e_log "$label: the scene, with row 0's caption in all $n screenshots"
      return 0
    fi
    # shellcheck disable=SC2086
    if e2e_pixels "$shot" $caption "bright:230>=$caption_min" >>"$log"; then
      if [[ -n "$dot_check" ]] && ! e2e_pixels "$shot" $caption "$dot_check" >>"$log"; then
        cat "$log" >&2
        scenario_failed "screenshot $n: the caption's dots are not $scale times their size at 320 x 240"
        return 1
      fi
      [[ -n "$caption_seen" ]] || caption_seen=$shot
    elif e2e_pixels "$shot" $caption "bright:230<=$blank_max" >>"$log"; then
      blank_seen=$shot
    fi
    [[ -n "$caption_seen" && -n "$blank_seen" ]] && break
    sleep 0.2
  done
  if [[ -z "$caption_seen" || -z "$blank_seen" ]]; then
    cat "$log" >&2
    if [[ -z "$caption_seen" ]]; then
      scenario_failed "no caption dots in $n screenshots"
    else
      scenario_failed "caption dots in every one of $n screenshots: the captions do not follow the song"
    fi
    return 1
  fi
  # What the two telling screenshots showed (the checks that did not apply left out).
  local with=${caption_seen##*-} without=${blank_seen##*-}
  awk -v a="screenshot ${with%.png}:" -v b="screenshot ${without%.png}:" '
    /^screenshot/ { show = ($0 == a || $0 == b) } show && !/FAIL/' "$log"
  e2e_log "$label: caption dots in ${caption_seen##*/}, none in ${blank_seen##*/} (view ${client_width} x ${client_height}, scale $scale)"
  if [[ -n "$keep" ]]; then
    convert "$caption_seen" -crop "${client_width}x${client_height}+$client_x+$client_y" +repage "$keep"
    e2e_log "scene screenshot kept as $keep"
  fi
}

run_no_then_escape() {
  start no-then-escape || return 1
  answer "$question_title" "$key_no" || return 1
  intro_window || return 1
  scene_checks "${E2E_DOCS_SHOT:-}" || return 1
  e2e_hold_key "$window" Escape
  # The exit code is the wParam of the last message taken: 0, or the Escape
  # key's own code (27) when its key message was the last one.
  ends 0 27 || return 1
  boxes_shown "$question_text"
}

# Linux: Yes on a screen without the 320 x 240 mode is full screen at the
# desktop's size, the scene scaled to it; nothing else is asked.
run_yes_then_escape() {
  start yes-then-escape || return 1
  answer "$question_title" "$key_yes" || return 1
  intro_window "$screen_width" "$screen_height" || return 1
  if [[ "$client_x $client_y" != "0 0" ]] || [[ -n "$(e2e_windows "$fallback_title")" ]]; then
    scenario_failed "not full screen: client area at $client_x,$client_y, or the fallback asked"
    return 1
  fi
  local keep=""
  [[ -n "${E2E_DOCS_SHOT:-}" ]] && keep="${E2E_DOCS_SHOT%.png}-fullscreen.png"
  scene_checks "$keep" || return 1
  e2e_hold_key "$window" Escape
  ends 0 27
}

# Linux: the command line answers the question and sizes the window.
run_window_size_then_escape() {
  run_program window-size-then-escape --window --size 960x720
  intro_window 960 720 || return 1
  if [[ -n "$(e2e_windows "$question_title")" ]]; then
    scenario_failed "the question was asked"
    return 1
  fi
  scene_checks || return 1
  e2e_hold_key "$window" Escape
  ends 0 27
}

# Linux: bad command lines print the usage and exit 2 without a window, and
# --help prints it and exits 0.
run_command_lines() {
  local words expected stream
  for words in "--help:0:out" "--bogus:2:err" "--size 0x240:2:err" "--size 640:2:err" "--fullscreen --window:2:err"; do
    expected=${words#*:}
    stream=${expected#*:}
    expected=${expected%%:*}
    # shellcheck disable=SC2086 # the words of the command line
    run_program "command-line" ${words%%:*}
    ends "$expected" || return 1
    if ! grep -q '^usage: ' "$e2e_tmp/command-line.$stream"; then
      scenario_failed "\"${words%%:*}\" printed no usage on std$stream"
      return 1
    fi
  done
  # A sync trace that cannot be written whole (a full device) fails the run.
  run_program trace-sync-full --window --trace-sync /dev/full
  intro_window || return 1
  sleep 1
  e2e_hold_key "$window" Escape
  ends 1 || return 1
  if ! grep -q -- '--trace-sync: /dev/full: not all written' "$e2e_tmp/$scenario.err"; then
    scenario_failed "no \"not all written\" on stderr"
    return 1
  fi
  e2e_log "$label: the command lines ended as wanted"
}

# Linux: a song file that does not load gives the song box, then the intro
# runs on in silence until Escape, as with a broken built-in song.
run_missing_song() {
  run_program missing-song --window --song "$e2e_tmp/no-such-song.xm"
  answer "$song_title" "$key_ok" || return 1
  intro_window || return 1
  e2e_hold_key "$window" Escape
  ends 0 27
}

run_fallback_yes_then_close() {
  local launch=("${no_desktop[@]}" "${launch[@]}")
  start fallback-yes-then-close || return 1
  answer "$question_title" "$key_yes" || return 1
  answer "$fallback_title" "$key_yes" || return 1
  intro_window || return 1
  sleep 1
  e2e_close "$window"
  ends 0 || return 1
  boxes_shown "$question_text" "$fallback_text"
}

# Alt+F4 reaches the system's window procedure as a close (Windows only: on
# Linux it is the window manager's key).
run_no_then_alt_f4() {
  start no-then-alt-f4 || return 1
  answer "$question_title" "$key_no" || return 1
  intro_window || return 1
  sleep 1
  e2e_tap_key "$window" alt+F4
  ends 0 || return 1
  boxes_shown "$question_text"
}

run_fallback_no() {
  local launch=("${no_desktop[@]}" "${launch[@]}")
  start fallback-no || return 1
  answer "$question_title" "$key_yes" || return 1
  answer "$fallback_title" "$key_no" || return 1
  answer "$error_title" "$key_ok" || return 1
  ends 0 || return 1
  boxes_shown "$question_text" "$fallback_text" "$closing_text"
}

# check_sound [SOUND_COMPARE OPTIONS...]: what the last run played against the
# reference.
check_sound() {
  local played=$scenario
  scenario=sound
  if [[ ! -s "$e2e_sound_file" ]]; then
    scenario_failed "nothing was played"
    return 1
  fi
  # The pacing pipe may still be writing its last part.
  local size=-1
  while [[ "$(stat -c %s "$e2e_sound_file")" != "$size" ]]; do
    size=$(stat -c %s "$e2e_sound_file")
    sleep 0.5
  done
  local kept="$e2e_tmp/$kind-$played-sound.raw"
  cp "$e2e_sound_file" "$kept"
  if ! "$E2E_SOUND_COMPARE" "$@" "$kept" "$reference"; then
    e2e_fail "$label, $played: the sound played differs from the song's rendering"
    e2e_keep "$kept"
    return 1
  fi
}

# wait_sound SECONDS: until the capture holds that much sound.
wait_sound() {
  local bytes=$(($1 * 44100 * 4)) deadline=$((SECONDS + $1 + 120))
  while (($(stat -c %s "$e2e_sound_file" 2>/dev/null || echo 0) < bytes)); do
    if ((SECONDS >= deadline)) || ! kill -0 "$pid" 2>/dev/null; then
      scenario_failed "only $(($(stat -c %s "$e2e_sound_file" 2>/dev/null || echo 0) / 176400)) s of sound played"
      return 1
    fi
    sleep 0.5
  done
}

# The song for a minute (E2E_SOUND_SECONDS) and a little more, all of it
# identical to the reference; the stage runs this one while every core is busy.
run_long_sound() {
  local seconds=${E2E_SOUND_SECONDS:-60}
  start long-sound || return 1
  answer "$question_title" "$key_no" || return 1
  intro_window || return 1
  wait_sound $((seconds + 1)) || return 1
  e2e_hold_key "$window" Escape
  ends 0 27 || return 1
  check_sound --exact --seconds "$seconds"
}

# swaps: buffer swaps so far (Windows: Wine's wgl trace, which the focus
# scenario turns on).
swaps() { grep -c 'wglSwapBuffers' "$e2e_tmp/$scenario.err"; }

# scene_still YES|NO: whether the intro drew no frame for a second. On Linux
# two screenshots a second apart tell (the scene moves in every frame, and
# the window, left on the screen, keeps its last one); under Wine a minimised
# window's picture no longer changes whatever the program does, so the buffer
# swaps are counted. Either way the picture is the scene's: bands and clear
# colour.
scene_still() {
  local first second x=$client_x y=$client_y log="$e2e_tmp/pixels.txt" before="" after="" still
  [[ "$kind" == windows ]] && before=$(swaps)
  first=$(e2e_shot "$kind-$scenario-still-1")
  sleep 1
  second=$(e2e_shot "$kind-$scenario-still-2")
  [[ "$kind" == windows ]] && after=$(swaps)
  shots+=("$first" "$second")
  if ! { e2e_pixels "$second" "$x" $((y + 2)) 320 28 "near:0,0,0,16>=0.98" &&
         e2e_pixels "$second" "$x" $((y + 70)) 320 125 "near:0,0,77,14>=0.02"; } >"$log"; then
    cat "$log" >&2
    scenario_failed "the window does not show the scene"
    return 1
  fi
  if [[ "$kind" == windows ]]; then
    e2e_log "$label, $scenario: $((after - before)) frames drawn in a second"
    if ((after == before)); then still=yes; else still=no; fi
  else
    if e2e_pixels "$second" "$x" "$y" 320 240 "changed:$first<=0" >"$log"; then still=yes; else still=no; fi
    e2e_log "$label, $scenario: $(grep -o '[0-9]* pixels differ' "$log") between screenshots a second apart"
  fi
  [[ "$still" == "$1" ]] && return 0
  if [[ "$1" == yes ]]; then scenario_failed "the scene is drawn on while minimised"
  else scenario_failed "the scene stands still while it should be drawn"; fi
  return 1
}

# focus_is TITLE: the window with the keyboard focus has this title.
focus_is() { [[ "$(xdotool getwindowfocus getwindowname 2>/dev/null)" == "$1" ]]; }

# Another program's window takes the focus and gives it back: the intro
# draws on throughout (losing the focus alone is not being minimised). Then
# it is minimised: no frames (the last one stays on the screen, as no window
# manager hides it); restored, it draws again with the captions of the rows
# heard then. The song plays on unchanged throughout.
run_focus_and_minimise() {
  # Under Wine its wgl trace counts the frames drawn.
  [[ "$kind" == windows ]] && local launch=(env WINEDEBUG=-all,trace+wgl wine "$program")
  start focus-and-minimise || return 1
  answer "$question_title" "$key_no" || return 1
  intro_window || return 1
  "$E2E_X_WM" "$window" focus
  scene_still no || return 1
  "$E2E_X_WM" away 30 &
  local away=$!
  e2e_track "$away"
  if ! e2e_until 5 focus_is "e2e elsewhere"; then
    scenario_failed "the other window did not take the focus"
    return 1
  fi
  scene_checks || return 1
  e2e_log "$label, $scenario: drawn on while another window has the focus"
  "$E2E_X_WM" "$window" focus
  kill "$away" 2>/dev/null
  wait "$away" 2>/dev/null
  "$E2E_X_WM" "$window" iconify
  sleep 1
  scene_still yes || return 1
  e2e_log "$label, $scenario: no frames while minimised"
  "$E2E_X_WM" "$window" normal
  "$E2E_X_WM" "$window" focus
  scene_checks || return 1
  e2e_log "$label, $scenario: drawn again after restoring"
  e2e_hold_key "$window" Escape
  ends 0 27 || return 1
  check_sound --exact --seconds 10
}

# Without a sound device the intro opens, draws (row 0's caption stays, as no
# row is heard) and ends as usual; the Linux one says once on stderr that it
# runs without sound. On both: the default ALSA device is a card that is not
# there; on Linux also an SDL audio driver that does not exist.
run_no_sound_device() {
  local asoundrc="$HOME/.asoundrc" variant
  cp "$asoundrc" "$asoundrc.sound"
  printf 'pcm.!default { type hw card 31 }\nctl.!default { type hw card 31 }\n' >"$asoundrc"
  local variants=(no-alsa-device)
  [[ "$kind" == linux ]] && variants+=(no-sdl-driver)
  for variant in "${variants[@]}"; do
    if [[ "$variant" == no-sdl-driver ]]; then
      local launch=(env SDL_AUDIODRIVER=none_such "$program")
    fi
    start "$variant" || break
    answer "$question_title" "$key_no" || break
    intro_window || break
    scene_checks silent || break
    e2e_hold_key "$window" Escape
    ends 0 27 || break
    if [[ "$kind" == linux ]]; then
      local told
      told=$(grep -c 'without sound' "$e2e_tmp/$scenario.err")
      if [[ "$told" != 1 ]]; then
        scenario_failed "stderr says $told times that it runs without sound, wanted once"
        break
      fi
      e2e_log "$label, $scenario: $(grep 'without sound' "$e2e_tmp/$scenario.err")"
    fi
  done
  cp "$asoundrc.sound" "$asoundrc"
}

# Linux, on a PulseAudio server (PULSE_SERVER, with a null sink whose monitor
# is E2E_SINK_MONITOR): the intro plays through SDL's pulseaudio driver for
# E2E_SYNC_SECONDS (default 20) with --trace-sync while the monitor is
# recorded with the time each chunk was played. The sound must be identical
# to the reference (where it is not resampled: E2E_SYNC_RESAMPLED below),
# and each caption change timely against the moment its row was played at
# the sink (sync_lead.py says how timely).
# E2E_RECORD_FRAGMENT_FRAMES: the recorder's pieces (pulse_record). Needs
# E2E_PULSE_RECORD and E2E_ROW_STARTS (the pulse_record and row_starts helpers).
# sync_launch PATH: sets launch to run the intro on the sound server the way
# PATH names: default (no SDL_AUDIODRIVER: the intro's own choice, SDL's
# pipewire backend on PipeWire, its pulseaudio one on PulseAudio), pulse
# (SDL's pulseaudio backend, named), alsa-pulse
# (SDL's alsa backend, ALSA's default device the pulse plugin), no-libpulse
# (as pulse, with libpulse not loadable at run time: E2E_NO_LIBPULSE
# preloaded), pipewire (SDL's pipewire backend). E2E_INTRO_PULSE_LATENCY=MS
# gives the intro alone PULSE_LATENCY_MSEC (libpulse's target for its streams).
sync_launch() {
  case "$1" in
    default) launch=(env -u SDL_AUDIODRIVER "$program") ;;
    pulse) launch=(env SDL_AUDIODRIVER=pulseaudio ${E2E_INTRO_PULSE_LATENCY:+PULSE_LATENCY_MSEC=$E2E_INTRO_PULSE_LATENCY}
                   "$program") ;;
    pipewire) launch=(env SDL_AUDIODRIVER=pipewire "$program") ;;
    no-libpulse) launch=(env SDL_AUDIODRIVER=pulseaudio "LD_PRELOAD=${E2E_NO_LIBPULSE:?the no_libpulse library}"
                         "$program") ;;
    alsa-pulse)
      printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$e2e_tmp/asoundrc-pulse"
      launch=(env SDL_AUDIODRIVER=alsa "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$e2e_tmp/asoundrc-pulse"
              "$program") ;;
    *) scenario_failed "no sound path $1"; return 1 ;;
  esac
}

run_pulse_sync() {
  local seconds=${E2E_SYNC_SECONDS:-20} trace="$e2e_tmp/sync-trace.txt" recording="$e2e_tmp/sink.raw"
  local times="$e2e_tmp/sink-times.txt" starts="$e2e_tmp/row-starts.txt" compared="$e2e_tmp/sink-compare.txt"
  local recorder offset result=0
  : "${PULSE_SERVER:?a PulseAudio server}" "${E2E_SINK_MONITOR:?the monitor of its null sink}"
  scenario=pulse-sync
  record sink "$E2E_SINK_MONITOR" || return 1
  # E2E_SYNC_PATH: how the sound reaches the server (see sync_launch).
  local path=${E2E_SYNC_PATH:-pulse} launch
  sync_launch "$path" || return 1
  run_program pulse-sync --window --trace-sync "$trace"
  intro_window || return 1
  sleep "$seconds"
  end_with_recorder sink || return 1
  # The server's debug log and the recorder's lateness say which side failed.
  # (PulseAudio's; PipeWire's sink has no such log: E2E_PULSE_DIR unset.)
  local report=(true)
  [[ -n "${E2E_PULSE_DIR:-}" ]] &&
    report=(python3 "$e2e_here/sink_report.py" "$E2E_PULSE_DIR/server.log" "$e2e_tmp/sink.out")
  # E2E_SYNC_RESAMPLED=1: a graph at another rate than the song's (PipeWire
  # at 48 kHz) resamples the sound into the sink, and again into the
  # recorder at 44,100 Hz; PipeWire's resampler is its own, so no rendering
  # made here (sox's included) can be identical to it sample by sample, and
  # its correlation with the rendering falls in the song's brightest blocks
  # (0.984 in one at 13.5 s, 0.998 in another run of the same sound). There
  # the sound is not compared: the recording only places the song for the
  # captions' timing (sound_compare's figures printed, not judged). The same
  # path at 44,100 Hz compares it sample by sample.
  if [[ "${E2E_SYNC_RESAMPLED:-0}" == 1 ]]; then
    "$E2E_SOUND_COMPARE" --seconds $((seconds - 5)) "$recording" "$reference" >"$compared" || true
    grep -v '^sound: reference frame [0-9]* \(left\|right\)' "$compared" | sed 's/^sound: FAIL /sound: (not judged) /'
    e2e_log "$label, $scenario: the sound at the sink is resampled: not compared with the rendering, only placed in it for the captions' timing"
  elif ! "$E2E_SOUND_COMPARE" --exact --seconds $((seconds - 5)) "$recording" "$reference" >"$compared"; then
    cat "$compared"
    "${report[@]}" "$compared"
    e2e_fail "$label, $scenario: the sound at the sink differs from the song's rendering"
    e2e_keep "$recording" ${E2E_PULSE_DIR:+"$E2E_PULSE_DIR/server.log"}
    return 1
  else
    "${report[@]}"
    grep -v '^sound: reference frame [0-9]* \(left\|right\)' "$compared"
  fi
  offset=$(sed -n 's/^sound: reference frame 0 is capture frame \(-\{0,1\}[0-9]*\) .*/\1/p' "$compared")
  if [[ -z "$offset" ]]; then
    scenario_failed "the song was not found in the sound at the sink"
    e2e_keep "$recording"
    return 1
  fi
  "${E2E_ROW_STARTS:?the row_starts helper}" $((seconds + 10)) >"$starts"
  # E2E_SYNC_PLAIN=1: the lead measured, not judged (where the intro cannot
  # learn the server's share; docs/linux-sound.md: the paths measured).
  local options=()
  [[ "${E2E_SYNC_PLAIN:-0}" == 1 ]] && options+=(--plain)
  # E2E_SYNC_LOADED=1: beside a load on every core, all judged but the
  # share within 25 ms (sync_lead.py --loaded).
  [[ "${E2E_SYNC_LOADED:-0}" == 1 ]] && options+=(--loaded)
  python3 "$e2e_here/sync_lead.py" "$trace" "$times" "$offset" "$starts" "${options[@]}" || result=1
  if ((result != 0)); then
    e2e_fail "$label, $scenario: the captions are not in time with the sound at the sink"
    e2e_keep "$trace" "$times" "$starts" "$recording" "$e2e_tmp/$scenario.err"
    return 1
  fi
  e2e_log "$label, $scenario: captions in time with the sound at the sink"
}

# record NAME MONITOR: records the monitor source into $e2e_tmp/NAME.raw, the
# time each chunk was played into NAME-times.txt, in pieces of
# E2E_RECORD_FRAGMENT_FRAMES (pulse_record's default if unset); sets recorder
# (its pid).
record() {
  "${E2E_PULSE_RECORD:?the pulse_record helper}" "$2" "$e2e_tmp/$1.raw" "$e2e_tmp/$1-times.txt" \
    ${E2E_RECORD_FRAGMENT_FRAMES:-} >"$e2e_tmp/$1.out" 2>"$e2e_tmp/$1.err" &
  recorder=$!
  e2e_track "$recorder"
  if ! e2e_until 10 grep -q ready "$e2e_tmp/$1.out"; then
    cat "$e2e_tmp/$1.err" >&2
    scenario_failed "the monitor recorder did not start"
    return 1
  fi
}

# end_with_recorder NAME: ends the intro with Escape, then the monitor
# recorder started as NAME.
end_with_recorder() {
  e2e_hold_key "$window" Escape
  ends 0 27 || return 1
  sleep 0.5
  kill -TERM "$recorder"
  wait "$recorder" || { cat "$e2e_tmp/$1.err" >&2; scenario_failed "the monitor recorder failed"; return 1; }
}

# told_once_each: the intro's stderr says once that the sound went and once
# that it is back, and nothing else (no library's own lines while it
# reconnects).
told_once_each() {
  local lost told others
  lost=$(grep -c 'running without sound' "$e2e_tmp/$scenario.err")
  told=$(grep -c 'sound back' "$e2e_tmp/$scenario.err")
  others=$(grep -vc 'running without sound\|sound back' "$e2e_tmp/$scenario.err")
  [[ "$lost" == 1 && "$told" == 1 && "$others" == 0 ]] && return 0
  cat "$e2e_tmp/$scenario.err" >&2
  scenario_failed "stderr says $lost times that the sound went and $told times that it is back, wanted once each, and has $others other lines, wanted none"
  return 1
}

# sound_begins COMPARED TIMES SINCE: from sound_compare --continues' report
# and the recorder's times, sets resumed (the song frame the capture's first
# sound is), sound_at (when it was played at the sink) and delay (the seconds
# from SINCE, a monotonic time, to then).
sound_begins() {
  local first
  read -r first resumed <<<"$(sed -n 's/^sound: the capture.s first sound (capture frame \([0-9]*\)) is reference frame \([0-9]*\) .*/\1 \2/p' \
    "$1")"
  sound_at=$(awk -v f="$first" '$1 <= f {t = $2 + (f - $1) / 44100} END {print t}' "$2")
  delay=$(python3 -c "print('%.2f' % ($sound_at - $3))")
}

# came_in_time WHAT HOW: the sound came within 2 s of WHAT ("the server"),
# and the captions (the trace in trace) follow the song from then on, HOW
# ("across the fault"); sound_begins before. The files of keep are kept when
# either fails.
came_in_time() {
  if python3 -c "import sys; sys.exit(0 if $delay <= 2.0 else 1)"; then :; else
    scenario_failed "the sound came $delay s after $1, more than 2 s"
    e2e_keep "${keep[@]}"
    return 1
  fi
  "${E2E_ROW_STARTS:?the row_starts helper}" 40 >"$e2e_tmp/row-starts.txt"
  if ! python3 "$e2e_here/rows_in_order.py" "$trace" "$e2e_tmp/row-starts.txt" "$sound_at" 20; then
    scenario_failed "the captions do not follow the song $2"
    e2e_keep "${keep[@]}"
    return 1
  fi
}

monotonic_now() { python3 -c 'import time; print("%.6f" % time.monotonic())'; }

# sound_back FAULT: on the stage's PulseAudio server the intro plays 8 s, then
# loses its sound: "sink" unloads the null sink and loads a new default one
# 3 s later; "server" kills the server (SIGKILL) and starts it again on the
# same socket 4 s later. "pipewire": on the stage's PipeWire, the intro on
# its own path (SDL's pipewire backend), all of PipeWire (pipewire,
# wireplumber, pipewire-pulse) is killed and started again 4 s later. The intro must say once on stderr that the sound went
# and once that it is back; the new sink's sound must come within 2 s of the
# new sink (the new server) and be the song from a point on, sample by sample
# for 6 s, no earlier in the song than where the old sink's sound stopped;
# and the captions must follow the song's order throughout (no row repeated)
# and move on after the sound is back.
sound_back() {
  local fault=$1
  local trace="$e2e_tmp/back-$fault-trace.txt" back_at stopped resumed sound_at delay keep
  local launch=(env SDL_AUDIODRIVER=pulseaudio "$program")
  if [[ "$fault" == pipewire ]]; then
    : "${E2E_PIPEWIRE_DIR:?the folder of the PipeWire server}"
    launch=(env -u SDL_AUDIODRIVER "$program")
  else
    : "${PULSE_SERVER:?a PulseAudio server}" "${E2E_PULSE_DIR:?the folder of the server}"
  fi
  record "before-$fault" @DEFAULT_MONITOR@ || return 1
  local before=$recorder
  run_program "sound-back-$fault" --window --trace-sync "$trace"
  intro_window || return 1
  sleep 8
  if [[ "$fault" == sink ]]; then
    pactl unload-module "$(pactl list short modules | awk '$2 == "module-null-sink" {print $1; exit}')"
    sleep 3
    pactl load-module module-null-sink sink_name=e2e2 rate=44100 format=s16le channels=2 >/dev/null
    pactl set-default-sink e2e2
    back_at=$(monotonic_now)
    record "after-$fault" e2e2.monitor || return 1
  elif [[ "$fault" == pipewire ]]; then
    pipewire_end KILL
    sleep 4
    pipewire_start "$E2E_PIPEWIRE_DIR" >/dev/null || { scenario_failed "PipeWire did not start again"; return 1; }
    back_at=$(monotonic_now)
    record "after-$fault" "$E2E_SINK_MONITOR" || return 1
  else
    pulse_end KILL
    sleep 4
    pulse_start "$E2E_PULSE_DIR" >/dev/null || { scenario_failed "the server did not start again"; return 1; }
    back_at=$(monotonic_now)
    record "after-$fault" "$E2E_SINK_MONITOR" || return 1
  fi
  wait "$before" 2>/dev/null  # ended with its source
  sleep 8
  end_with_recorder "after-$fault" || return 1
  keep=("$e2e_tmp/before-$fault.raw" "$e2e_tmp/after-$fault.raw" "$e2e_tmp/after-$fault-times.txt"
    "$trace" "$e2e_tmp/$scenario.err")
  told_once_each || { e2e_keep "${keep[@]}"; return 1; }
  e2e_log "$label, $scenario: $(grep -h 'running without sound\|sound back' "$e2e_tmp/$scenario.err" | tr '\n' ' ')"
  # Where the old sink's sound stopped in the song.
  "$E2E_SOUND_COMPARE" --exact --seconds 5 "$e2e_tmp/before-$fault.raw" "$reference" >"$e2e_tmp/before.txt" || {
    cat "$e2e_tmp/before.txt"
    scenario_failed "the sound before the fault differs from the song's rendering"
    e2e_keep "${keep[@]}"
    return 1
  }
  stopped=$(awk '/^sound: capture [0-9]* frames/ {frames=$3} /^sound: reference frame 0 is capture frame/ {
    offset=$8} /frames of silence after the last sound/ {quiet=$2} END {print frames - quiet - offset}' "$e2e_tmp/before.txt")
  if ! "$E2E_SOUND_COMPARE" --exact --continues --seconds 6 "$e2e_tmp/after-$fault.raw" "$reference" \
      >"$e2e_tmp/after.txt"; then
    cat "$e2e_tmp/after.txt"
    scenario_failed "the new sink's sound is not the song from a point on"
    e2e_keep "${keep[@]}"
    return 1
  fi
  sound_begins "$e2e_tmp/after.txt" "$e2e_tmp/after-$fault-times.txt" "$back_at"
  e2e_log "$label, $scenario: sound at the new sink $delay s after it came; the old sink's sound stopped at song frame $stopped, the new one's begins at $resumed"
  if ((resumed < stopped)); then
    scenario_failed "the new sink's sound begins at song frame $resumed, before where the old one stopped ($stopped): replayed"
    e2e_keep "${keep[@]}"
    return 1
  fi
  came_in_time "the new sink" "across the fault" || return 1
  e2e_log "$label, $scenario: the sound came back and continues the song; the captions follow it"
}

run_sound_back_sink() { sound_back sink; }
run_sound_back_server() { sound_back server; }
run_sound_back_pipewire() { sound_back pipewire; }

# sound_late_sink: the intro starts on the stage's server while it has no
# sink at all (SDL's PulseAudio backend would crash there); a sink is made the
# default 3 s later. The intro must run, say once that it has no sound and
# once that it is back, and play the song from a point on at the new sink.
run_sound_late_sink() {
  : "${PULSE_SERVER:?a PulseAudio server}"
  local launch=(env SDL_AUDIODRIVER=pulseaudio "$program")
  local module
  module=$(pactl list short modules | awk '$2 == "module-null-sink" {print $1; exit}')
  [[ -z "$module" ]] || pactl unload-module "$module"
  run_program sound-late-sink --window
  intro_window || return 1
  sleep 3
  pactl load-module module-null-sink sink_name=late rate=44100 format=s16le channels=2 >/dev/null
  pactl set-default-sink late
  record late-sink late.monitor || return 1
  sleep 6
  end_with_recorder late-sink || return 1
  told_once_each || return 1
  if ! "$E2E_SOUND_COMPARE" --exact --continues --seconds 3 "$e2e_tmp/late-sink.raw" "$reference" \
      >"$e2e_tmp/late.txt"; then
    cat "$e2e_tmp/late.txt"
    scenario_failed "the late sink's sound is not the song from a point on"
    e2e_keep "$e2e_tmp/late-sink.raw" "$e2e_tmp/$scenario.err"
    return 1
  fi
  e2e_log "$label, $scenario: started without a sink, the sound came with the sink and continues the song"
}

# run_sound_late_server: on the stage's PipeWire, the intro starts on its own
# path while none of PipeWire runs, and ALSA's default device is a card
# that is not there (as on a desktop whose sound is the server's alone);
# all of PipeWire is started 4 s later. The
# intro must say once that it has no sound and once that it is back (and
# nothing else on stderr), its sound must come within 2 s of the server and
# be the song from a point on, and the captions must follow it.
run_sound_late_server() {
  : "${E2E_PIPEWIRE_DIR:?the folder of the PipeWire server}"
  local launch=(env -u SDL_AUDIODRIVER "$program") trace="$e2e_tmp/late-server-trace.txt"
  local asoundrc="$HOME/.asoundrc"
  cp "$asoundrc" "$asoundrc.sound"
  printf 'pcm.!default { type hw card 31 }\nctl.!default { type hw card 31 }\n' >"$asoundrc"
  late_server
  local result=$?
  cp "$asoundrc.sound" "$asoundrc"
  return $result
}
# late_server: run_sound_late_server's steps, with its launch and trace.
late_server() {
  local back_at resumed sound_at delay
  pipewire_end TERM
  run_program sound-late-server --window --trace-sync "$trace"
  intro_window || return 1
  sleep 4
  pipewire_start "$E2E_PIPEWIRE_DIR" >/dev/null || { scenario_failed "PipeWire did not start"; return 1; }
  back_at=$(monotonic_now)
  record late-server "$E2E_SINK_MONITOR" || return 1
  sleep 8
  end_with_recorder late-server || return 1
  local keep=("$e2e_tmp/late-server.raw" "$e2e_tmp/late-server-times.txt" "$trace" "$e2e_tmp/$scenario.err")
  told_once_each || { e2e_keep "${keep[@]}"; return 1; }
  if ! "$E2E_SOUND_COMPARE" --exact --continues --seconds 6 "$e2e_tmp/late-server.raw" "$reference" \
      >"$e2e_tmp/late.txt"; then
    cat "$e2e_tmp/late.txt"
    scenario_failed "the sound after the server came is not the song from a point on"
    e2e_keep "${keep[@]}"
    return 1
  fi
  sound_begins "$e2e_tmp/late.txt" "$e2e_tmp/late-server-times.txt" "$back_at"
  e2e_log "$label, $scenario: sound at the sink $delay s after the server came, from song frame $resumed"
  came_in_time "the server" "once the sound came" || return 1
  e2e_log "$label, $scenario: started before the server, the sound came with it and continues the song; the captions follow it"
}

# Linux, on the stage's PulseAudio server: the intro's sink is suspended
# (pactl suspend-sink, as pasuspender or a sound card gone to sleep do), which
# holds SDL's audio thread until it is resumed; Escape, 1 s later (SDL's close
# waits then) and 6 s later (the watch has found the device stalled and waits
# in its close), must end the intro within a second with its exit code.
run_suspended_escape() {
  : "${PULSE_SERVER:?a PulseAudio server}"
  local launch=(env SDL_AUDIODRIVER=pulseaudio "$program") after pressed took
  for after in 1 6; do
    run_program "suspended-escape-$after" --window
    intro_window || return 1
    sleep 3
    pactl suspend-sink e2e 1
    sleep "$after"
    e2e_focus "$window"
    pressed=${EPOCHREALTIME/./}
    xdotool keydown Escape
    while kill -0 "$pid" 2>/dev/null && ((${EPOCHREALTIME/./} - pressed < 5000000)); do sleep 0.01; done
    took=$(((${EPOCHREALTIME/./} - pressed) / 10000))
    took=$((took / 100)).$(printf '%02d' $((took % 100)))
    xdotool keyup Escape
    pactl suspend-sink e2e 0
    ends 0 27 || return 1
    if [[ "${took%.*}" != 0 && "$took" != 1.00 ]]; then
      scenario_failed "Escape $after s into the suspension ended the intro $took s later, more than 1 s"
      return 1
    fi
    e2e_log "$label, $scenario: Escape $after s into the suspension ended the intro in $took s"
  done
}

# Linux: with no display (DISPLAY and WAYLAND_DISPLAY unset, no video driver
# named) the intro says so on stderr and exits non-zero at once, rather than
# running unseen on SDL's offscreen driver.
run_no_display() {
  local launch=(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$program")
  run_program no-display --window
  ends 1 || return 1
  if ! grep -q 'no display' "$e2e_tmp/$scenario.err"; then
    scenario_failed "nothing on stderr says there is no display"
    return 1
  fi
  e2e_log "$label, $scenario: $(grep "no display" "$e2e_tmp/$scenario.err")"
}

if [[ -n "${E2E_SCENARIOS:-}" ]]; then
  for name in $E2E_SCENARIOS; do
    if [[ "$name" == program ]] || ! declare -F "run_${name//-/_}" >/dev/null; then
      e2e_fail "$label: no scenario \"$name\" (E2E_SCENARIOS)"
      continue
    fi
    timed "run_${name//-/_}"
  done
else
timed run_no_then_escape
if [[ -n "$reference" ]]; then
  timed check_sound
fi
if [[ "$kind" == linux ]]; then
  timed run_yes_then_escape
  timed run_window_size_then_escape
  timed run_command_lines
  timed run_no_display
  timed run_missing_song
fi
# The windowed fallback, where full screen cannot be had at all.
timed run_fallback_yes_then_close
[[ "$kind" == windows ]] && timed run_no_then_alt_f4
timed run_fallback_no
# The stand-ins neither stop drawing when minimised nor tell of a missing device.
if [[ "${E2E_STANDIN:-0}" != 1 ]]; then
  timed run_focus_and_minimise
  timed run_no_sound_device
fi
fi
if ((e2e_failures > 0)); then
  echo "e2e: $label: $e2e_failures check(s) failed" >&2
  exit 1
fi
e2e_log "$label: all checks passed"
