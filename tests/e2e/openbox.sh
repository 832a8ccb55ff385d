#!/usr/bin/env bash
# Under a window manager (openbox) every window is centred by its outer frame,
# the frame being the extents the manager sets; the browser and the enlarged
# window belong to the main window; fixed sizes are in the size hints; the
# enlarged window shows its picture with no band below it.
. "$(dirname "$0")/lib.sh"

start_x
start_openbox

make_catalogue "$WORK/data" 2
start_app "$WORK/data"

# expected ID LIFT: the client's "X Y" when the window's outer size is centred on
# the 1024 x 768 screen in twips (15 per pixel) and lifted by LIFT twips.
expected() {
  local l r t b w h
  read -r l r t b < <(extents "$1")
  read -r _ _ w h < <(window_geometry "$1")
  awk -v l="$l" -v r="$r" -v t="$t" -v b="$b" -v w="$w" -v h="$h" -v lift="$2" 'BEGIN {
    left = int((1024 * 15 - (w + l + r) * 15) / 2); top = int((768 * 15 - (h + t + b) * 15) / 2) - lift
    printf "%d %d\n", int(left / 15 + 0.5) + l, int(top / 15 + 0.5) + t }'
}
client_at() { [ "$(window_geometry "$1" | cut -d' ' -f1-2)" = "$2" ]; }

# centred ID LIFT WHAT: the window settles where its outer frame is centred.
centred() {
  wait_for "$3 framed" framed "$1"
  local want
  want=$(expected "$1" "$2")
  WAIT_SECONDS=5 wait_for "$3 at $want (client at $(window_geometry "$1"), frame $(extents "$1"))" client_at "$1" "$want"
}

# fixed_size ID: the size hints say the client size is both minimum and maximum.
fixed_size() {
  local w h hints
  read -r _ _ w h < <(window_geometry "$1")
  hints=$(xprop -id "$1" WM_NORMAL_HINTS)
  if ! grep -q "minimum size: $w by $h" <<<"$hints" || ! grep -q "maximum size: $w by $h" <<<"$hints"; then
    fail "size hints of a $w x $h window: $hints"
  fi
}

# transient_for ID OWNER: the window is a dialog of OWNER.
transient_for() {
  local seen
  seen=$(xprop -id "$1" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
  [ "$((seen))" = "$2" ] || fail "window $1 transient for '$seen', not $2"
}

main=$(wait_window '^Velora/X' 30)
centred "$main" 50 "main window"
[ "$(extents "$main")" != "0 0 0 0" ] || fail "openbox drew no frame round the main window"
read -r _ _ w h < <(window_geometry "$main")
[ "$w $h" = "624 293" ] || fail "main window's client $w x $h"
fixed_size "$main"
shot openbox_main

focus "$main"
xdotool key alt+f
browser=$(wait_window '^サムネイル検索' 20)
centred "$browser" 0 "browser"
transient_for "$browser" "$main"
fixed_size "$browser"
shot openbox_browser
"$XCLOSE" "$browser"
wait_for "the browser to close" bash -c "! xdotool search --onlyvisible --name '^サムネイル検索' >/dev/null"

focus "$main"
xdotool key alt+n Down
read -r x y _ _ < <(window_geometry "$main")
wait_for "the first character's picture" same_colour $((x + 120)) $((y + 120)) "$(colour_of "$WORK/data/pictures/01.png")"
click $((x + 120)) $((y + 120)) 2
enlarged=$(wait_window '^キャラ01$' 20)
centred "$enlarged" 0 "enlarged window"
transient_for "$enlarged" "$main"
fixed_size "$enlarged"
read -r l r _ _ < <(extents "$enlarged")
read -r _ _ w h < <(window_geometry "$enlarged")
# The outer width is the picture's (120 px): the side frames take their share of it.
[ "$w $h" = "$((120 - l - r)) 90" ] || fail "enlarged window's client $w x $h for a 120 x 90 picture"
shot openbox_enlarged
"$XCLOSE" "$enlarged"
wait_for "the enlarged window to close" bash -c "! xdotool search --onlyvisible --name '^キャラ01$' >/dev/null"

"$XCLOSE" "$main"
wait_exit 10
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "openbox: ok"
