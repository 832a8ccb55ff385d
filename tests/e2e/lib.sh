# Shared by the end-to-end tests: a private X server, the real program in a
# scratch directory, windows found and driven with xdotool.
# Expects VELORA (the binary) and XCLOSE (tests/e2e/xclose). Every wait has a
# deadline, and a program that ends while it is waited for fails the test at once.
set -euo pipefail

# A session bus of its own: with none, Qt's D-Bus calls can start dbus-launch,
# whose daemon outlives the test (and under strace keeps it waiting).
# dbus-run-session ends the bus with the test.
if [ "${VELORA_E2E_BUS:-}" != "$PPID" ]; then
  VELORA_E2E_BUS=$$ exec dbus-run-session -- "$BASH" "$0" "$@"
fi

# Window names are Japanese, and xdotool matches them only in a UTF-8 locale
# (a machine, or CI, may have none set).
export LC_ALL=C.UTF-8

WORK=$(mktemp -d)
SHOTS=${SHOTS:-$WORK}
XVFB_PID=
APP_PID=
WM_PID=

# descendants PID: every process PID started, directly or not.
descendants() {
  ps -e -o pid=,ppid= | awk -v root="$1" '{ kids[$2] = kids[$2] " " $1 }
    END { n = split(kids[root], queue, " ")
          while (n) { p = queue[n--]; print p; m = split(kids[p], c, " "); for (i = 1; i <= m; i++) queue[++n] = c[i] } }'
}

# stop_tree PID: ends the process and all it started (strace, say, ignores
# SIGTERM while its program runs): SIGTERM, then SIGKILL after two seconds.
stop_tree() {
  local pids
  pids="$1 $(descendants "$1")"
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null || return 0
  for _ in $(seq 20); do
    # shellcheck disable=SC2086
    kill -0 $pids 2>/dev/null || return 0
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -KILL $pids 2>/dev/null || true
}

# The X server is waited for: one that is still going away while the next test's
# server takes its display number can take that server's socket with it.
cleanup() {
  [ -z "$APP_PID" ] || { stop_tree "$APP_PID"; wait "$APP_PID" 2>/dev/null || true; }
  [ -z "$WM_PID" ] || { stop_tree "$WM_PID"; wait "$WM_PID" 2>/dev/null || true; }
  [ -z "$XVFB_PID" ] || { stop_tree "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null || true; }
  rm -rf "$WORK"
}
trap cleanup EXIT
# A test stopped from outside still cleans up.
trap 'exit 143' TERM
trap 'exit 130' INT

# fail MESSAGE: ends the test, with what the program and valgrind wrote.
fail() {
  echo "FAIL: $*" >&2
  [ -z "$XVFB_PID" ] || kill -0 "$XVFB_PID" 2>/dev/null || echo "(the X server on $DISPLAY has ended)" >&2
  for log in stderr memcheck xvfb.log; do
    [ -s "$WORK/$log" ] && { echo "--- $log" >&2; tail -n 40 "$WORK/$log" >&2; }
  done
  exit 1
}

# -noreset: by default the server resets when its last client leaves, and a
# program connecting during that reset is refused; the tests' own xdotool and
# xdpyinfo calls come and go all the time.
start_x() {
  # Xvfb picks a free display and writes its number to the file once it is ready.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb ended at start"
    sleep 0.1
  done
  [ -s "$WORK/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(head -n1 "$WORK/display")
  xdpyinfo >/dev/null 2>&1 || fail "no connection to the X server on $DISPLAY"
}

# start_openbox: a window manager on the test's X server, with a configuration of its
# own, not the machine user's.
start_openbox() {
  export XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  WM_PID=$!
  wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  WAIT_SECONDS=20 wait_for "openbox to start" wm_ready
}

# extents ID: prints "LEFT RIGHT TOP BOTTOM" of the frame the manager has put round the window.
extents() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\)$/\1 \2 \3 \4/p'; }
framed() { [ -n "$(extents "$1")" ]; }

# start_app DIR: runs the program with DIR as its working directory.
start_app() {
  (cd "$1" && exec "$VELORA" >"$WORK/stdout" 2>"$WORK/stderr") &
  APP_PID=$!
}

# wait_window REGEX [SECONDS]: prints the id of the visible window whose name matches.
wait_window() {
  local deadline=$((SECONDS + ${2:-20})) id
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$APP_PID" 2>/dev/null || fail "program ended while waiting for '$1'"
    sleep 0.1
  done
  fail "no window '$1'"
}

# window_geometry ID: prints "X Y WIDTH HEIGHT" of the client area on screen.
window_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}

window_name() { xdotool getwindowname "$1"; }

# wait_exit SECONDS: waits for the program to end; its status goes to EXIT_STATUS.
wait_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$APP_PID" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "program did not end"
    sleep 0.1
  done
  EXIT_STATUS=0
  wait "$APP_PID" || EXIT_STATUS=$?
  APP_PID=
}

shot() { import -window root "$SHOTS/$1.png"; }

# colour_at X Y: the pixel's colour as "R,G,B".
colour_at() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- | awk 'NR==2{print $2}' | tr -d '()' | cut -d, -f1-3
}

# make_catalogue DIR N: the numbered characters the tests choose from.
# shellcheck source=tests/e2e/catalogue.sh
source "$(dirname "${BASH_SOURCE[0]}")/catalogue.sh"

# colour_of FILE: the colour of a picture file's top-left pixel as "R,G,B".
colour_of() {
  convert "$1[1x1+0+0]" -depth 8 txt:- | awk 'NR==2{print $2}' | tr -d '()' | cut -d, -f1-3
}

# focus ID: gives the window the keyboard (no window manager does it here).
focus() {
  timeout 10 xdotool windowfocus --sync "$1" || fail "window $1 did not take the focus"
  sleep 0.2
}

# click X Y [COUNT]: clicks the left button at a screen position.
click() {
  local at
  at=$(xdotool getmouselocation | sed -n 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1 \2/p')
  # --sync waits for the pointer to leave where it is, so it would wait out its
  # own 15 s for a move to where it already is.
  [ "$at" = "$1 $2" ] || timeout 10 xdotool mousemove --sync "$1" "$2" || fail "the pointer did not move to $1 $2"
  xdotool click --repeat "${3:-1}" --delay 80 1
}

# wait_for DESCRIPTION COMMAND...: retries the command for up to WAIT_SECONDS
# (10 unless set), while the program runs.
wait_for() {
  local what=$1 deadline=$((SECONDS + ${WAIT_SECONDS:-10}))
  shift
  until "$@"; do
    [ -z "$APP_PID" ] || kill -0 "$APP_PID" 2>/dev/null || fail "program ended while waiting for $what"
    [ $SECONDS -lt $deadline ] || fail "$what"
    sleep 0.1
  done
}

# same_colour X Y R,G,B: whether the screen shows that colour there (give or
# take a few levels: PNG gamma and scaling round differently).
same_colour() {
  local seen
  seen=$(colour_at "$1" "$2")
  awk -v a="$seen" -v b="$3" 'BEGIN { split(a, x, ","); split(b, y, ",");
    for (i = 1; i <= 3; i++) { d = x[i] - y[i]; if (d < -4 || d > 4) exit 1 } }'
}
