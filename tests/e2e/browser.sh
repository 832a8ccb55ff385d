#!/usr/bin/env bash
# Choosing by face: Alt+F opens the browser on page 1 of 3, the arrows turn the
# pages, a face shows that profile, a double click opens the picture at its
# natural size. Keys sent to the windows as X events (xdotool --window) work
# as typed ones, and with no window manager the main window takes the
# keyboard back when a dialog closes.
. "$(dirname "$0")/lib.sh"

start_x
make_catalogue "$WORK/data" 45
start_app "$WORK/data"
main=$(wait_window '^Velora/X' 30)
focus "$main"

xdotool key alt+f
browser=$(wait_window '^サムネイル検索 \(1/3\)$')
read -r x y w h < <(window_geometry "$browser")
[ "$x $y $w $h" = "286 205 452 357" ] || fail "browser geometry $x $y $w $h"
shot browser_page1

# "->" stands at client (400, 336), 41 x 17.
click $((x + 420)) $((y + 344))
wait_window '^サムネイル検索 \(2/3\)$' >/dev/null
shot browser_page2
click $((x + 420)) $((y + 344))
wait_window '^サムネイル検索 \(3/3\)$' >/dev/null
# Page 3 holds five faces; a blank slot does nothing.
click $((x + 48)) $((y + 210))
sleep 0.5
wait_window '^サムネイル検索 \(3/3\)$' >/dev/null
shot browser_page3

# The second face of page 3 is キャラ42.
click $((x + 136)) $((y + 48))
wait_for "the browser to close" bash -c "! xdotool search --onlyvisible --name '^サムネイル検索' >/dev/null"
wait_for "キャラ42's picture" same_colour 320 354 "$(colour_of "$WORK/data/pictures/42.png")"
shot browser_chosen

# A double click on the picture: its natural size (120 x 90), 500 twips more in height.
click 320 354 2
enlarged=$(wait_window '^キャラ42$')
read -r x y w h < <(window_geometry "$enlarged")
[ "$w $h" = "120 123" ] || fail "enlarged size $w $h"
shot enlarged
"$XCLOSE" "$enlarged"
wait_for "the enlarged picture to close" bash -c "! xdotool search --onlyvisible --name '^キャラ42$' >/dev/null"
has_keyboard() { [ "$(xdotool getwindowfocus)" = "$1" ]; }
wait_for "the main window to take the keyboard back" has_keyboard "$main"

# X events: Alt+F, Tab, Tab, Right, Enter choose the second face of page 1.
xdotool key --window "$main" alt+f
browser=$(wait_window '^サムネイル検索 \(1/3\)$')
# xdotool pressed Alt+F through XTest, the main window having the keyboard,
# and sent the releases as X events to it, the browser having it by then:
# the server would hold Alt+F down, repeating, with Alt on every later key.
xdotool keyup alt+f
# The browser takes the keyboard itself, no manager here to give it.
wait_for "the browser to take the keyboard" has_keyboard "$browser"
sleep 0.2
for key in Tab Tab Right; do
  xdotool key --window "$browser" "$key"
  sleep 0.2
done
# The release after the press that closes the window is sent to a window gone.
xdotool key --window "$browser" Return 2>/dev/null || true
wait_for "Enter sent to a face to choose it" bash -c "! xdotool search --onlyvisible --name '^サムネイル検索' >/dev/null"
wait_for "キャラ02's picture" same_colour 320 354 "$(colour_of "$WORK/data/pictures/02.png")"
wait_for "the main window to take the keyboard back" has_keyboard "$main"
# Typed again: Ctrl+Q ends the program.
xdotool key ctrl+q
wait_exit 10
[ "$EXIT_STATUS" -eq 0 ] || fail "Ctrl+Q ended the program with status $EXIT_STATUS"
echo "browser: ok"
