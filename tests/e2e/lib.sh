# Shell library of the end-to-end checks: a private X server, windows found by
# title, keys and close requests, screenshots and their colour checks, a
# throwaway Wine prefix and sound captured through ALSA into a file.
# Sourced by the check scripts; each runs in one shell on the caller's thread.
#
# Everything started here is recorded and stopped by e2e_cleanup, which the
# EXIT trap runs, so a failing check leaves no server, program or prefix behind.

e2e_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
e2e_here="$e2e_root/tests/e2e"
e2e_artifacts=${E2E_ARTIFACTS:-$e2e_root/build/e2e-artifacts}
e2e_tmp=""
e2e_pids=()
e2e_failures=0
e2e_wine_prefix=""

e2e_log() { echo "e2e: $*"; }
e2e_fail() {
  echo "e2e: FAIL: $*" >&2
  e2e_failures=$((e2e_failures + 1))
}

e2e_cleanup() {
  local pid
  for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
    pid=${e2e_pids[i]}
    kill "$pid" 2>/dev/null || true
  done
  sleep 0.3
  for pid in "${e2e_pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  e2e_pids=()
  if [[ -n "$e2e_wine_prefix" && -d "$e2e_wine_prefix" ]]; then
    WINEPREFIX="$e2e_wine_prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$e2e_wine_prefix" wineserver -w 2>/dev/null || true
  fi
  [[ -n "$e2e_tmp" && -d "$e2e_tmp" ]] && rm -rf "$e2e_tmp"
  e2e_tmp=""
}

# e2e_begin: a private temporary folder and the trap that cleans up.
e2e_begin() {
  e2e_tmp=$(mktemp -d /tmp/e2e.XXXXXX)
  mkdir -p "$e2e_artifacts"
  trap e2e_cleanup EXIT
  trap 'exit 130' INT TERM
}

# e2e_track PID: stop this process at cleanup.
e2e_track() { e2e_pids+=("$1"); }

# e2e_until SECONDS COMMAND...: retries the command every 0.1 s until it
# succeeds or the time is up.
e2e_until() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# e2e_start_xvfb [WxHxD]: an X server on a display number it picks itself
# (the first free one), accepting only our cookie; exports DISPLAY and
# XAUTHORITY. It never resets: by default Xvfb starts itself again when its
# last client goes (xdpyinfo below), and a program connecting meanwhile
# was refused (under a two-core load the Linux intro, asking for its display
# at once, found none).
e2e_start_xvfb() {
  local screen=${1:-1024x768x24} cookie number=""
  cookie=$(mcookie)
  # The server accepts the cookie of its file whatever the display number.
  xauth -q -f "$e2e_tmp/Xauthority.server" add :0 . "$cookie" 2>/dev/null
  : >"$e2e_tmp/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$e2e_tmp/Xauthority.server" \
    3>"$e2e_tmp/display" >"$e2e_tmp/xvfb.log" 2>&1 &
  e2e_track $!
  local deadline=$((SECONDS + 15))
  while ((SECONDS < deadline)); do
    number=$(tr -dc 0-9 <"$e2e_tmp/display")
    [[ -n "$number" ]] && break
    sleep 0.1
  done
  if [[ -z "$number" ]]; then
    e2e_fail "Xvfb did not start"
    cat "$e2e_tmp/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
  export XAUTHORITY="$e2e_tmp/Xauthority"
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>/dev/null
  if ! e2e_until 10 xdpyinfo >/dev/null 2>&1; then
    e2e_fail "Xvfb on $DISPLAY does not answer"
    return 1
  fi
  e2e_log "Xvfb on $DISPLAY ($screen)"
}

# e2e_windows TITLE: ids of the mapped windows with exactly this title.
# (xwininfo reads UTF-8 titles, which xdotool's name search misses.)
e2e_windows() {
  local id
  xwininfo -root -tree 2>/dev/null | awk -v title="\"$1\"" '
    $1 ~ /^0x/ { name = substr($0, index($0, $2)); if (index(name, title ":") == 1) print $1 }' |
    while read -r id; do
      xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
    done
}

# e2e_wait_window TITLE SECONDS: prints the first window id, or fails.
e2e_wait_window() {
  local id deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    id=$(e2e_windows "$1" | head -n1)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# e2e_wait_no_window TITLE SECONDS
e2e_wait_no_window() {
  local deadline=$((SECONDS + $2))
  while [[ -n "$(e2e_windows "$1")" ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# e2e_geometry ID: "X Y W H" of the window on the screen.
e2e_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^  Width:/ {w=$NF} /^  Height:/ {h=$NF} END {print x, y, w, h}'
}

# e2e_client_of ID W H: the window itself or the first descendant of that size
# (Wine draws GL into a child of its frame window).
e2e_client_of() {
  local id=$1 w=$2 h=$3 geometry
  geometry=$(e2e_geometry "$id")
  if [[ "${geometry#* * }" == "$w $h" ]]; then
    echo "$id"
    return 0
  fi
  xwininfo -tree -id "$id" 2>/dev/null | awk -v size="${w}x${h}+" '
    $1 ~ /^0x/ && index($0, size) {print $1; exit}'
}

# e2e_focus ID: gives the window the keyboard focus (there is no window manager).
e2e_focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; }

# e2e_hold_key ID KEY: focus, then press and hold the key for a moment, so a
# program that looks at the key state between messages sees it held.
e2e_hold_key() {
  e2e_focus "$1"
  xdotool keydown "$2"
  sleep 0.4
  xdotool keyup "$2"
}

# e2e_tap_key ID KEY
e2e_tap_key() {
  e2e_focus "$1"
  xdotool key --clearmodifiers "$2"
}

# e2e_close ID: asks the window to close, as a window manager's close button does.
e2e_close() { "$E2E_X_CLOSE" "$1"; }

# e2e_shot NAME: screenshot of the whole screen into the temporary folder;
# prints its path.
e2e_shot() {
  local file="$e2e_tmp/$1.png"
  import -silent -window root "$file" 2>/dev/null || xwd -root -silent | convert xwd:- "$file"
  echo "$file"
}

# e2e_keep FILE...: keeps files a failing check looked at.
e2e_keep() {
  local file
  for file in "$@"; do
    [[ -f "$file" ]] && cp "$file" "$e2e_artifacts/"
  done
  e2e_log "kept in $e2e_artifacts: $(for file in "$@"; do printf '%s ' "${file##*/}"; done)"
}

# e2e_pixels SHOT X Y W H CHECK...: colour checks of one screen area, see pixels.py.
e2e_pixels() {
  local shot=$1 x=$2 y=$3 w=$4 h=$5
  shift 5
  python3 "$e2e_here/pixels.py" "$shot" "$x" "$y" "$w" "$h" "$@"
}

# e2e_run NAME COMMAND...: starts a program in the background with its output
# in the temporary folder; sets e2e_last_pid.
e2e_run() {
  local name=$1
  shift
  "$@" </dev/null >"$e2e_tmp/$name.out" 2>"$e2e_tmp/$name.err" &
  e2e_last_pid=$!
  e2e_track "$e2e_last_pid"
}

# e2e_show_output NAME: what the program printed, for a failure report.
e2e_show_output() {
  local stream
  for stream in out err; do
    [[ -s "$e2e_tmp/$1.$stream" ]] || continue
    echo "--- $1 std$stream (last lines)" >&2
    tail -n 20 "$e2e_tmp/$1.$stream" >&2
  done
}

# e2e_wait_exit PID SECONDS: waits for the program and sets e2e_exit_code to
# its exit code, or to "running" when it is still there. (Not in a command
# substitution: only this shell can collect its child's code.)
e2e_wait_exit() {
  local pid=$1 deadline=$((SECONDS + $2))
  e2e_exit_code=running
  while ((SECONDS < deadline)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      e2e_exit_code=0
      wait "$pid" || e2e_exit_code=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# e2e_windows_left: id, title and geometry of every mapped window.
e2e_windows_left() {
  local id rest
  xwininfo -root -tree 2>/dev/null | awk '$1 ~ /^0x/ && $2 != "(has"' | while read -r id rest; do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id $rest"
  done
}

# --- Wine ---------------------------------------------------------------

# e2e_sound_setup: a temporary home whose ALSA default device writes what is
# played into $e2e_sound_file as raw signed 16-bit little-endian stereo at
# 44,100 Hz, no faster than real time.
e2e_sound_setup() {
  export HOME="$e2e_tmp/home"
  e2e_sound_file="$e2e_tmp/sound.raw"
  mkdir -p "$HOME"
  sed -e "s|@SOUND_FILE@|$e2e_sound_file|" -e "s|@PACE@|$e2e_here/pace.py|" "$e2e_here/asoundrc.in" >"$HOME/.asoundrc"
}

# e2e_wine_env PREFIX: Wine's settings for a prefix there: no Mono or Gecko
# prompts, no debug output, nothing fetched.
e2e_wine_env() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
}

# e2e_wine_boot: boots a new prefix in WINEPREFIX (e2e_wine_env) whose sound
# goes to ALSA.
e2e_wine_boot() {
  if ! timeout 180 wineboot -i </dev/null >"$WINEPREFIX.boot.log" 2>&1; then
    e2e_fail "wineboot failed"
    tail -n 20 "$WINEPREFIX.boot.log" >&2
    return 1
  fi
  timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >/dev/null 2>&1 || true
  wineserver -w
}

# e2e_wine_template DIR: a booted prefix in DIR, its home DIR.home, for
# e2e_wine_setup to copy (E2E_WINE_TEMPLATE=DIR). Booting one takes some
# 10 s (more on a busy machine), a copy a fraction of a second.
e2e_wine_template() (
  e2e_wine_env "$1"
  export HOME=$1.home
  mkdir -p "$HOME"
  e2e_wine_boot
)

# e2e_wine_setup: a throwaway prefix in the temporary folder whose sound goes
# to ALSA; call e2e_sound_setup first. With E2E_WINE_TEMPLATE it is a copy of
# that prefix, its folders that led to the template's home leading to this
# home.
e2e_wine_setup() {
  e2e_wine_env "$e2e_tmp/wineprefix"
  e2e_wine_prefix=$WINEPREFIX
  if [[ -n "${E2E_WINE_TEMPLATE:-}" && -d "$E2E_WINE_TEMPLATE" ]]; then
    cp -a "$E2E_WINE_TEMPLATE" "$WINEPREFIX" || { e2e_fail "could not copy the Wine prefix $E2E_WINE_TEMPLATE"; return 1; }
    local link
    for link in "$WINEPREFIX"/drive_c/users/*/*; do
      [[ -L "$link" && "$(readlink "$link")" == "$E2E_WINE_TEMPLATE.home"* ]] && ln -sfn "$HOME" "$link"
    done
    e2e_log "Wine prefix ready (a copy of $E2E_WINE_TEMPLATE)"
    return 0
  fi
  e2e_wine_boot || return 1
  e2e_log "Wine prefix ready"
}
