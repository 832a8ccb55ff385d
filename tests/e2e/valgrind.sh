#!/usr/bin/env bash
# One whole session under valgrind memcheck: start, choose names, page through
# the browser, choose a face, open the enlarged picture, close. No memory
# errors, no definite leaks.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

start_x
make_catalogue "$WORK/data" 45
cp "$(dirname "$0")/../../sample/MVDEMO.WAV" "$WORK/data/"

(cd "$WORK/data" && exec valgrind --quiet --child-silent-after-fork=yes --error-exitcode=99 --leak-check=full --show-leak-kinds=definite \
   --errors-for-leak-kinds=definite --suppressions="$HERE/valgrind.supp" --log-file="$WORK/memcheck" \
   "$VELORA" >/dev/null 2>"$WORK/stderr") &
APP_PID=$!
main=$(wait_window '^Velora/X' 120)
focus "$main"
xdotool key alt+n Down Down Down
sleep 1
xdotool key alt+f
browser=$(wait_window '^サムネイル検索 \(1/3\)$' 60)
read -r x y _ _ < <(window_geometry "$browser")
click $((x + 420)) $((y + 344))
wait_window '^サムネイル検索 \(2/3\)$' 60 >/dev/null
click $((x + 48)) $((y + 48))
WAIT_SECONDS=60 wait_for "the browser to close" bash -c "! xdotool search --onlyvisible --name '^サムネイル検索' >/dev/null"
click 320 354 2
enlarged=$(wait_window '^キャラ21$' 60)
"$XCLOSE" "$enlarged"
sleep 2
"$XCLOSE" "$main"
wait_exit 120
cat "$WORK/memcheck"
[ "$EXIT_STATUS" = 0 ] || fail "memcheck found errors or definite leaks (exit status $EXIT_STATUS)"
echo "valgrind: ok"
