#!/usr/bin/env bash
# Choosing by name from the keyboard: Alt+N, Down shows the first name in
# list order, with its picture; the list keeps the focus.
. "$(dirname "$0")/lib.sh"

start_x
make_catalogue "$WORK/data" 3
start_app "$WORK/data"
id=$(wait_window '^Velora/X' 30)
focus "$id"

xdotool key alt+n Down
# The picture frame (client 8,8 to 233,233) fills with キャラ01's picture.
wait_for "the first profile's picture" same_colour 320 354 "$(colour_of "$WORK/data/pictures/01.png")"
shot profile_first
xdotool key Down
wait_for "the second profile's picture" same_colour 320 354 "$(colour_of "$WORK/data/pictures/02.png")"
shot profile_second
echo "profile: ok"
