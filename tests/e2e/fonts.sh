#!/usr/bin/env bash
# With no font that has Japanese characters, one line on stderr names the
# packages to install; with the machine's fonts, no such line.
. "$(dirname "$0")/lib.sh"

start_x
make_catalogue "$WORK/data" 1
advice="install the packages fonts-ipafont-gothic fonts-ipafont-mincho"
advised() { grep -c -- "$advice" "$WORK/stderr" || true; }

# A font configuration of DejaVu alone, with a cache of its own.
cat >"$WORK/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>$WORK/fontcache</cachedir>
</fontconfig>
CONF
FONTCONFIG_FILE=$WORK/fonts.conf start_app "$WORK/data"
wait_for "the advice on stderr" bash -c "grep -q -- '$advice' '$WORK/stderr'"
# Said once, early: the main window comes after the demo.
wait_window '^Velora/X' 30 >/dev/null
[ "$(advised)" = 1 ] || fail "the advice $(advised) times"
stop_tree "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=

start_app "$WORK/data"
main=$(wait_window '^Velora/X' 30)
[ "$(advised)" = 0 ] || fail "the advice with Japanese fonts installed"
"$XCLOSE" "$main"
wait_exit 10
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "fonts: ok"
