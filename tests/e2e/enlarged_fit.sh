#!/usr/bin/env bash
# Under a window manager (openbox) a picture larger than the screen opens
# scaled down, its aspect kept: the enlarged window, frame and close box
# included, stays on the 1024 x 768 screen.
. "$(dirname "$0")/lib.sh"

start_x
start_openbox

make_catalogue "$WORK/data" 1
convert -size 3000x2000 gradient:red-blue "$WORK/data/pictures/01.png"
start_app "$WORK/data"

main=$(wait_window '^Velora/X' 30)
wait_for "main window framed" framed "$main"
focus "$main"
xdotool key alt+n Down
read -r x y _ _ < <(window_geometry "$main")
click $((x + 120)) $((y + 120)) 2
enlarged=$(wait_window '^キャラ01$' 20)
wait_for "enlarged window framed" framed "$enlarged"
read -r l r t b < <(extents "$enlarged")
# on_screen: the outer frame lies within the screen.
on_screen() {
  local cx cy w h
  read -r cx cy w h < <(window_geometry "$enlarged")
  [ $((cx - l)) -ge 0 ] && [ $((cy - t)) -ge 0 ] && [ $((cx + w + r)) -le 1024 ] && [ $((cy + h + b)) -le 768 ]
}
WAIT_SECONDS=5 wait_for "the enlarged window on screen (client $(window_geometry "$enlarged"), frame $l $r $t $b)" on_screen
shot enlarged_fit
read -r _ _ w h < <(window_geometry "$enlarged")
# The picture is the outer width wide (the side frames cover its edges) and the
# client high: 3 by 2, give or take a pixel of height.
[ $(((w + l + r) * 2 - h * 3)) -le 3 ] && [ $((h * 3 - (w + l + r) * 2)) -le 3 ] ||
  fail "a 3000 x 2000 picture shown $((w + l + r)) x $h"
"$XCLOSE" "$enlarged"
wait_for "the enlarged window to close" bash -c "! xdotool search --onlyvisible --name '^キャラ01$' >/dev/null"

"$XCLOSE" "$main"
wait_exit 10
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "enlarged_fit: ok"
