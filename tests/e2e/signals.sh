#!/usr/bin/env bash
# SIGTERM and SIGINT end the program, while the demo plays its sound and once
# the main window is up: the sound library must not swallow them.
. "$(dirname "$0")/lib.sh"

start_x
make_catalogue "$WORK/data" 2
cp "$(dirname "$0")/../../sample/MVDEMO.WAV" "$WORK/data/"

for signal in TERM INT; do
  for moment in demo main; do
    start_app "$WORK/data"
    if [ $moment = demo ]; then
      wait_window '^Morvel$' 10 >/dev/null
      sleep 1  # past the sound's start
    else
      wait_window '^Velora/X' 30 >/dev/null
    fi
    kill -s $signal "$APP_PID"
    wait_exit 5
    [ "$EXIT_STATUS" -ne 0 ] || fail "SIG$signal during $moment: exit status 0"
  done
done
echo "signals: ok"
