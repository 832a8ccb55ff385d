#!/usr/bin/env bash
# The main window opens centred with its exact caption and client size, and a
# close request ends the program with status 0.
. "$(dirname "$0")/lib.sh"

start_x

make_catalogue "$WORK/data" 2
start_app "$WORK/data"

id=$(wait_window '^Velora/X' 30)
[ "$(window_name "$id")" = "Velora/X   Morvel 女の子キャラクター名鑑" ] || fail "caption '$(window_name "$id")'"
read -r x y w h < <(window_geometry "$id")
[ "$x $y $w $h" = "200 234 624 293" ] || fail "geometry $x $y $w $h"
# The window's background colour shows between the controls, once it is painted.
background() { [ "$(colour_at 440 520)" = "224,224,224" ]; }
wait_for "the background colour 224,224,224 at 440,520" background
shot main_window

"$XCLOSE" "$id"
wait_exit 10
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "main window: ok"
