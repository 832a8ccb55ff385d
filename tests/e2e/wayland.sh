#!/usr/bin/env bash
# On a Wayland compositor (weston; its X11 backend inside a private Xvfb, so
# that keys sent with xdotool reach it): the demo leads to the main window, a
# name chosen by keyboard shows its profile, Alt+F opens the browser as a
# dialog of the main window, the windows' own close buttons close them and end
# the program with status 0, and SIGTERM ends it too, nothing left behind.
. "$(dirname "$0")/lib.sh"

WESTON_PID=
DEBUG_PID=
stop_weston() {
  [ -z "$DEBUG_PID" ] || { stop_tree "$DEBUG_PID"; wait "$DEBUG_PID" 2>/dev/null || true; }
  [ -z "$WESTON_PID" ] || { stop_tree "$WESTON_PID"; wait "$WESTON_PID" 2>/dev/null || true; }
}
# The program first: it must not outlive its compositor's socket.
trap '[ -z "$APP_PID" ] || stop_tree "$APP_PID"; stop_weston; cleanup' EXIT

start_x
export XDG_RUNTIME_DIR=$WORK/xdg WAYLAND_DISPLAY=velora-wayland
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# --debug lets weston-debug dump the protocol: titles, parents, pointer positions.
weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 --socket="$WAYLAND_DISPLAY" \
  --idle-time=0 --debug --log="$WORK/weston.log" >"$WORK/weston.out" 2>&1 &
WESTON_PID=$!
weston_up() {
  kill -0 "$WESTON_PID" 2>/dev/null || fail "weston ended: $(tail -n 20 "$WORK/weston.log" "$WORK/weston.out")"
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && weston-debug -l >/dev/null 2>&1
}
WAIT_SECONDS=20 wait_for "weston to start" weston_up
weston-debug proto >"$WORK/proto.log" 2>&1 &
DEBUG_PID=$!
sleep 0.5
# The weston window covers the screen: the pointer there gives it the keys.
xdotool mousemove 512 400

make_catalogue "$WORK/data" 2

# run_app: the program on the compositor only (no X display to fall back to).
run_app() {
  (cd "$WORK/data" && exec env -u DISPLAY QT_QPA_PLATFORM=wayland "$VELORA" >"$WORK/stdout" 2>"$WORK/stderr") &
  APP_PID=$!
}

seen() { grep -a -q -E "$1" "$WORK/proto.log"; }
# titled TITLE: the client gave a toplevel that title.
titled() { seen "xdg_toplevel@[0-9]+\.set_title\(\"$1\"\)"; }

# surface_of TITLE: (the title as written, not a pattern) "WL_SURFACE XDG_SURFACE TOPLEVEL" of the toplevel last given that title.
surface_of() {
  awk -v title="set_title(\"$1\")" '
    /get_xdg_surface\(new id xdg_surface@/ { match($0, /xdg_surface@[0-9]+/); x = substr($0, RSTART, RLENGTH)
                                             match($0, /wl_surface@[0-9]+\)/); surf[x] = substr($0, RSTART, RLENGTH - 1) }
    /get_toplevel\(new id xdg_toplevel@/ { match($0, /xdg_surface@[0-9]+/); x = substr($0, RSTART, RLENGTH)
                                           match($0, /xdg_toplevel@[0-9]+\)/); top = substr($0, RSTART, RLENGTH - 1); xdg[top] = x }
    index($0, title) { match($0, /xdg_toplevel@[0-9]+/); t = substr($0, RSTART, RLENGTH); found = surf[xdg[t]] " " xdg[t] " " t }
    END { print found }' "$WORK/proto.log"
}

# pointer_on: "WL_SURFACE X Y", where the pointer is now in surface coordinates.
pointer_on() {
  awk '/ ev wl_pointer@[0-9]+\.enter\(/ { match($0, /wl_surface@[0-9]+/); s = substr($0, RSTART, RLENGTH)
                                          split(substr($0, RSTART + RLENGTH + 2), v, /[,)]/); x = v[1]; y = v[2] }
       / ev wl_pointer@[0-9]+\.leave\(/ { s = "" }
       / ev wl_pointer@[0-9]+\.motion\(/ { split($0, v, /[(,)]/); x = v[3]; y = v[4] }
       END { printf "%s %d %d\n", s, x, y }' "$WORK/proto.log"
}

# locate WL_SURFACE: "X Y" of the surface on screen (the compositor chose it),
# found by moving the pointer until it is over the surface.
locate() {
  local px py s x y
  for py in $(seq 60 60 740); do
    for px in $(seq 30 60 1000); do
      xdotool mousemove "$px" "$py"
      sleep 0.1
      read -r s x y < <(pointer_on)
      [ "$s" = "$1" ] && { echo "$((px - x)) $((py - y))"; return 0; }
    done
  done
  fail "surface $1 not found on screen"
}

# close_box TITLE: clicks the close button of the window's title bar (drawn by
# Qt at the right end of its 30-pixel bar, as weston leaves decorations to clients).
# Sets CLOSED to the request that shows the window gone.
close_box() {
  local surface xdg top ox oy width
  read -r surface xdg top < <(surface_of "$1")
  [ -n "$surface" ] || fail "no surface titled '$1'"
  read -r ox oy < <(locate "$surface")
  width=$(grep -a -E "$xdg\.set_window_geometry\(0, 0, " "$WORK/proto.log" | tail -n1 | sed 's/.*(0, 0, \([0-9]*\),.*/\1/')
  [ -n "$width" ] || fail "no window geometry for '$1'"
  click $((ox + width - 18)) $((oy + 15))
  CLOSED="$top\.destroy\(\)"
}

# clean_stderr: nothing from Qt's Wayland platform or any error or warning.
clean_stderr() {
  if grep -v -E '^velora: no sound' "$WORK/stderr" | grep -q .; then
    fail "the program's stderr: $(cat "$WORK/stderr")"
  fi
}

# running PID: the process is there and not ended. One ps tells both, as it
# may end between two looks at it.
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}

# none_left PIDS: none of these processes is still there. A decoder the kernel
# ends with the program (SIGTERM leaves it no time to end them itself) is
# given a moment; one ended but not yet reaped by init counts as gone.
none_left() {
  local pid
  for pid in "$@"; do
    for _ in $(seq 30); do
      running "$pid" || break
      sleep 0.1
    done
    ! running "$pid" || fail "process $pid ($(ps -o comm= -p "$pid")) left behind"
  done
}

# Through the demo into the main window, by keyboard to a profile and the browser.
run_app
WAIT_SECONDS=20 wait_for "the demo" titled 'Morvel'
WAIT_SECONDS=30 wait_for "the main window" titled 'Velora/X   Morvel 女の子キャラクター名鑑'
main_title='Velora/X   Morvel 女の子キャラクター名鑑'
read -r main_surface _ main_top < <(surface_of "$main_title")
read -r mx my < <(locate "$main_surface")
xdotool mousemove 512 400
sleep 0.5
shot wayland_main
# The picture's centre: 3 + 120 pixels across, 30 + 120 down (Qt's frame around the client).
xdotool key alt+n Down
wait_for "the first profile's picture" same_colour $((mx + 123)) $((my + 150)) "$(colour_of "$WORK/data/pictures/01.png")"
shot wayland_profile
changed=$(compare -metric AE "$SHOTS/wayland_main.png" "$SHOTS/wayland_profile.png" null: 2>&1 || true)
[ "${changed%% *}" != 0 ] || fail "the screen did not change after Alt+N Down"

xdotool key alt+f
wait_for "the browser" titled 'サムネイル検索 \(1/1\)'
read -r _ _ browser_top < <(surface_of 'サムネイル検索 (1/1)')
seen "$browser_top\.set_parent\($main_top\)" || fail "the browser is not a dialog of the main window"
shot wayland_browser

kids=$(descendants "$APP_PID")
close_box 'サムネイル検索 (1/1)'
wait_for "the browser to close" seen "$CLOSED"
xdotool mousemove 512 400
# The main window's close ends the program at once, its window not destroyed first.
close_box "$main_title"
wait_exit 10
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after the close button"
# shellcheck disable=SC2086
none_left $kids
clean_stderr

# SIGTERM ends it as well, the main window up.
run_app
WAIT_SECONDS=30 wait_for "the main window again" bash -c "[ \$(grep -a -c -F 'set_title(\"$main_title\")' '$WORK/proto.log') -ge 2 ]"
kids=$(descendants "$APP_PID")
kill -TERM "$APP_PID"
wait_exit 10
[ "$EXIT_STATUS" = 143 ] || fail "exit status $EXIT_STATUS after SIGTERM"
# shellcheck disable=SC2086
none_left $kids
clean_stderr
kill -0 "$WESTON_PID" 2>/dev/null || fail "weston ended with the program"
echo "wayland: ok"
