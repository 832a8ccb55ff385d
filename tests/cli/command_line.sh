#!/usr/bin/env bash
# velora's command line: --help and --version print and end without a display;
# anything else is one usage line on stderr and status 2.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# run WANT_STATUS ARGS...: velora with no display at all, so a window would fail.
run() {
  local want=$1 status
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$VELORA" "$@" >"$out" 2>"$err"
  status=$?
  [ "$status" -eq "$want" ] || fail "velora $* ended with $status, not $want: $(cat "$err")"
}

run 0 --help
grep -q '^usage: velora \[--help | --version\]$' "$out" || fail "--help: $(cat "$out")"
[ -s "$err" ] && fail "--help wrote to stderr: $(cat "$err")"

run 0 --version
[ "$(cat "$out")" = "velora $VERSION" ] || fail "--version: $(cat "$out")"

# Refused: Qt's own options, extra words, a data file name, an empty word.
refused() {
  run 2 "$@"
  [ -s "$out" ] && fail "velora $* wrote to stdout: $(cat "$out")"
  [ "$(cat "$err")" = "usage: velora [--help | --version]" ] || fail "velora $*: stderr was: $(cat "$err")"
}
refused -platform offscreen
refused --help --version
refused --version x
refused -h
refused Velora.XML
refused ""
echo "command line: ok"
