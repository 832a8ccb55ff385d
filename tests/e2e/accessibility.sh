#!/usr/bin/env bash
# What a screen reader finds: the windows as a frame and modal dialogs, the
# picture as an image named after the character, the faces as buttons whose
# press chooses, the page buttons' spoken names, the values tied to their
# headings. Read over AT-SPI; a face is chosen through its press action.
. "$(dirname "$0")/lib.sh"

A11Y_PID=
# Everything started here goes, the accessibility bus too.
a11y_cleanup() {
  [ -z "$A11Y_PID" ] || { stop_tree "$A11Y_PID"; wait "$A11Y_PID" 2>/dev/null || true; }
  cleanup
}
trap a11y_cleanup EXIT

# Debian's python3 has pyatspi; another one on PATH may not.
atspi() { timeout 60 /usr/bin/python3 "$(dirname "$0")/accessibility.py" "$@"; }

start_x
make_catalogue "$WORK/data" 25
# Qt looks for the accessibility bus only when it starts.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/a11y.log" 2>&1 &
A11Y_PID=$!
wait_for "the accessibility bus" dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.a11y.Bus.GetAddress >/dev/null 2>&1
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_app "$WORK/data"
main=$(wait_window '^Velora/X' 30)
focus "$main"

echo "--- main window"
atspi main || fail "main window tree"

xdotool key alt+f
browser=$(wait_window '^サムネイル検索 \(1/2\)$')
echo "--- browser"
atspi browser || fail "browser tree"
wait_for "the browser to close after the press" bash -c "! xdotool search --onlyvisible --name '^サムネイル検索' >/dev/null"
echo "--- after the choice"
atspi chosen キャラ03 || fail "main window after the choice"

# The keyboard opens the picture: after a choice by face it has the focus
# (Tab from it goes round to the button, the list, and back to it); Enter
# opens it, Escape closes it.
focus "$main"
xdotool key Tab Tab Tab Return
enlarged=$(wait_window '^キャラ03$')
echo "--- enlarged picture"
atspi enlarged キャラ03 || fail "enlarged picture tree"
focus "$enlarged"
xdotool key Escape
wait_for "Escape to close the enlarged picture" bash -c "! xdotool search --onlyvisible --name '^キャラ03$' >/dev/null"
echo "accessibility: ok"
