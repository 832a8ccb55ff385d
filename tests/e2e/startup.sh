#!/usr/bin/env bash
# The start-up order: the demo first (its first frame only the figure on black),
# the main window only once the demo has hidden, and then with every name; with
# no data file the demo plays in full, then the file-open message, and the main
# window never shows. The sound device starts in the background once the demo
# is up: the opening sound still plays whole and once, and the program still
# ends cleanly when a signal or a closed window ends it while the device starts.
. "$(dirname "$0")/lib.sh"

start_x
make_catalogue "$WORK/data" 30
start_app "$WORK/data"

demo=$(wait_window '^Morvel$' 10)
shot demo_first
read -r x y w h < <(window_geometry "$demo")
[ "$w $h" = "251 92" ] || fail "demo size $w $h"
# The letters' band is still black: only the figure shows.
colours=$(convert "$SHOTS/demo_first.png" -crop "184x64+$((x + 56))+$((y + 16))" -unique-colors txt:- | tail -n +2 | wc -l)
[ "$colours" = 1 ] || fail "the first frame shows more than the figure ($colours colours in the letters' band)"

started=$SECONDS
while xdotool search --onlyvisible --name '^Morvel$' >/dev/null 2>&1; do
  # The main window, then the demo still there: both were up at once (a hidden
  # demo never comes back). The other order would race with the switch.
  if xdotool search --onlyvisible --name '^Velora/X' >/dev/null 2>&1 &&
    xdotool search --onlyvisible --name '^Morvel$' >/dev/null 2>&1; then
    fail "main window during the demo"
  fi
  [ $((SECONDS - started)) -lt 15 ] || fail "the demo does not end"
  kill -0 "$APP_PID" 2>/dev/null || fail "program ended during the demo"
  sleep 0.05
done
main=$(wait_window '^Velora/X' 10)
focus "$main"
# The last name in list order is there from the start.
xdotool key alt+n End
wait_for "the last name's picture" same_colour 320 354 "$(colour_of "$WORK/data/pictures/30.png")"
"$XCLOSE" "$main"
wait_exit 10

mkdir "$WORK/empty"
start_app "$WORK/empty"
wait_window '^Morvel$' 10 >/dev/null
shown=$SECONDS
message=$(wait_window '^MV-XMLParser$' 20)
[ $((SECONDS - shown)) -ge 4 ] || fail "the message came before the demo had played"
xdotool search --onlyvisible --name '^Velora/X' >/dev/null 2>&1 && fail "main window with no data file"
shot file_open_error
focus "$message"
xdotool key Return
wait_exit 10
[ "$EXIT_STATUS" != 0 ] || fail "a missing data file ended with status 0"
grep -q 'Velora.XML' "$WORK/stderr" || fail "no reason on stderr"
# The opening sound through SDL's disk driver, which writes what it plays: a
# sound with no zero byte in it is found whole, exactly once.
mkdir "$WORK/sound"
make_catalogue "$WORK/sound" 2
python3 - "$WORK/sound/MVDEMO.WAV" <<'PY'
import struct, sys
data = bytes(1 + (i * 37) % 255 for i in range(22050))  # half a second, mono, 16 bits
header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 22050, 44100, 2, 16)
open(sys.argv[1], "wb").write(header + b"data" + struct.pack("<I", len(data)) + data)
PY
played=$WORK/played.raw
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$played start_app "$WORK/sound"
wait_window '^Morvel$' 10 >/dev/null
wait_window '^Velora/X' 20 >/dev/null
times=$(python3 - "$WORK/sound/MVDEMO.WAV" "$played" <<'PY'
import sys
sound = open(sys.argv[1], "rb").read()[44:]
print(open(sys.argv[2], "rb").read().count(sound))
PY
)
[ "$times" = 1 ] || fail "the opening sound was heard whole $times times, not once"
stop_tree "$APP_PID"
wait_exit 10

# Ended at the first frame, while the device may still be starting: by SIGTERM
# (its status tells the signal, not a crash), and by closing the demo and then
# the main window (status 0).
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$played start_app "$WORK/sound"
wait_window '^Morvel$' 10 >/dev/null
kill -TERM "$APP_PID"
wait_exit 10
[ "$EXIT_STATUS" = 143 ] || fail "SIGTERM at the first frame: exit status $EXIT_STATUS"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$played start_app "$WORK/sound"
demo=$(wait_window '^Morvel$' 10)
"$XCLOSE" "$demo"
main=$(wait_window '^Velora/X' 20)
"$XCLOSE" "$main"
wait_exit 10
[ "$EXIT_STATUS" = 0 ] || fail "closed at the first frame: exit status $EXIT_STATUS"
echo "start-up: ok"
