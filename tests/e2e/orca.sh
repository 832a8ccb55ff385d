#!/usr/bin/env bash
# What a person hears with a real screen reader: Orca from Debian, started
# before the program (Qt 6.4 looks for a screen reader only at start), on the
# accessibility bus as a desktop session starts it, with speech-dispatcher's
# dummy output, openbox, keys only. Every line Orca would speak is in its
# debug log; each key waits for the words that matter there: the name on
# each Up and Down, the page and its first face on each turn, a face's place,
# the character after a choice by face, the name the list shows when it takes
# the focus.
. "$(dirname "$0")/lib.sh"

# Orca runs once per user: with another one running (a desktop's own), this
# test would have to kill it.
if pgrep -u "$(id -u)" -x orca >/dev/null; then
  echo "orca: skipped, another Orca of this user is running"
  exit 77
fi

ORCA_PID=
A11Y_PID=
SPEECHD_PIDFILE=
orca_cleanup() {
  for pid in "$ORCA_PID" "$A11Y_PID"; do
    [ -z "$pid" ] || { stop_tree "$pid"; wait "$pid" 2>/dev/null || true; }
  done
  # Orca starts speech-dispatcher as a daemon of its own, outside its tree.
  if [ -n "$SPEECHD_PIDFILE" ] && [ -s "$SPEECHD_PIDFILE" ]; then
    stop_tree "$(cat "$SPEECHD_PIDFILE")"
  fi
  cleanup
}
trap orca_cleanup EXIT

# Every setting of the screen reader, the speech and the sound is the test's
# own: no sound card (ALSA's null device), the dummy speech module.
export HOME=$WORK/home XDG_DATA_HOME=$WORK/data-home XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_DATA_HOME" "$WORK/config/speech-dispatcher"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"
printf 'AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\nAudioOutputMethod "alsa"\n' \
  >"$WORK/config/speech-dispatcher/speechd.conf"
SPEECHD_PIDFILE=$XDG_RUNTIME_DIR/speech-dispatcher/pid/speech-dispatcher.pid

start_x
start_openbox  # sets XDG_CONFIG_HOME to $WORK/config
make_catalogue "$WORK/data" 45
# The bus as a desktop session starts it: on the X server, which tells its
# address on the root window, where Qt finds it at start. (Started through the
# session bus instead, it would know no display.)
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/a11y.log" 2>&1 &
A11Y_PID=$!
a11y_bus_on_x() { xprop -root AT_SPI_BUS 2>/dev/null | grep -q 'unix:'; }
wait_for "the accessibility bus" a11y_bus_on_x
# Orca writes its log through a terminal (script's), so that each line comes
# at once: into a file it would come in blocks of kilobytes, the last line
# waited for perhaps never.
LOG=$WORK/orca.log
script -qfec "orca --debug-file /dev/stdout" /dev/null >"$LOG" 2>&1 </dev/null &
ORCA_PID=$!
MARK=0

# heard WORDS...: Orca has spoken every one of the words since the mark (a
# focused control comes in two lines: its name, then its description).
heard() {
  [ -f "$LOG" ] || return 1
  tail -n +"$((MARK + 1))" "$LOG" | grep -a 'SPEECH OUTPUT: ' |
    awk -v words="$(printf '%s\n' "$@")" 'BEGIN { n = split(words, w, "\n") }
      { for (i = 1; i <= n; i++) if (index($0, w[i])) found[i] = 1 }
      END { for (i = 1; i <= n; i++) if (!found[i]) exit 1 }'
}
# expect WORDS...: waits (long: a loaded machine, Orca's own log) to hear them.
expect() {
  local deadline=$((SECONDS + 40))
  until heard "$@"; do
    kill -0 "$ORCA_PID" 2>/dev/null || orca_fail "Orca ended"
    [ -z "$APP_PID" ] || kill -0 "$APP_PID" 2>/dev/null || orca_fail "the program ended"
    [ $SECONDS -lt $deadline ] || orca_fail "Orca did not say '$*'"
    sleep 0.2
  done
}
orca_fail() {
  echo "--- Orca said lately: $(spoken_since_mark)" >&2
  echo "--- the end of Orca's log" >&2
  tail -n 20 "$LOG" >&2
  # With SHOTS set, Orca's whole log is kept there.
  [ "$SHOTS" = "$WORK" ] || cp "$LOG" "$SHOTS/orca.log"
  fail "$1"
}
spoken_since_mark() { tail -n +"$((MARK + 1))" "$LOG" 2>/dev/null | sed -n "s/.*SPEECH OUTPUT: '\([^']*\)'.*/\1/p" | tail -n 8 | tr '\n' '|'; }
# press KEY WORDS...: presses the key and waits to hear the words.
press() {
  local key=$1
  shift
  MARK=$(wc -l <"$LOG")
  xdotool key "$key"
  expect "$@"
}

expect "Screen reader on"
start_app "$WORK/data"
main=$(wait_window '^Velora/X' 30)
focus "$main"
expect "Face Search" "push button"

echo "--- the name list: each Up and Down says the name shown"
press alt+n "Name Search" "combo box"
press Down "キャラ01"
press Down "キャラ02"
press Up "キャラ01"

echo "--- the browser: each page turn says the page and its first face"
press alt+f "サムネイル検索 (1/3)"
expect "ページ 1/3、最初は キャラ01"
press Return "ページ 2/3、最初は キャラ21"
press space "ページ 3/3、最初は キャラ41"
press Return "ページ 1/3、最初は キャラ01"  # round to the first page

echo "--- the faces: their place, Home, End, Page Up and Page Down"
press Tab "前のページ"
press Tab "キャラ01" "20 人中 1 人目"
press End "キャラ20" "20 人中 20 人目"
press Home "キャラ01" "20 人中 1 人目"
press Page_Up "ページ 3/3、最初は キャラ41"  # from page 1 round to the last
# The last page's fifteen blank slots are no buttons to a screen reader.
timeout 60 /usr/bin/python3 "$(dirname "$0")/accessibility.py" named-buttons 'サムネイル検索 (3/3)' ||
  fail "blank slots read as buttons"
press Right "キャラ42" "5 人中 2 人目"

echo "--- a choice by face says who is now shown"
press Return "キャラ42" "image"
wait_for "the browser to close" bash -c "! xdotool search --onlyvisible --name '^サムネイル検索' >/dev/null"

echo "--- the enlarged picture: Ctrl+W closes it, Ctrl+Q ends the program"
press Return "キャラ42" "dialog"
press ctrl+w "キャラ42" "image"
# The list kept the name it showed, and says it when it takes the focus.
press alt+n "Name Search" "キャラ01"
xdotool key ctrl+q
wait_exit 20
[ "$EXIT_STATUS" -eq 0 ] || fail "Ctrl+Q ended the program with status $EXIT_STATUS"
echo "orca: ok"
