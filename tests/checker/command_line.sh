#!/usr/bin/env bash
# velora-check's command line: its exit statuses, the paths it reports, and that it
# needs no display and writes nothing.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out err=$work/err

# run WANT_STATUS ARGS...: in $work/dir, with no display at all.
run() {
  local want=$1 status
  shift
  (cd "$work/dir" && env -u DISPLAY -u WAYLAND_DISPLAY "$VELORA_CHECK" "$@") >"$out" 2>"$err"
  status=$?
  [ "$status" -eq "$want" ] || fail "velora-check $* ended with $status, not $want: $(cat "$out" "$err")"
}

mkdir -p "$work/dir/good" "$work/dir/bad"
good='<?xml version="1.0"?>
<名鑑>
  <キャラクタ 名前="A">
    <データ ファイル=""/>
    <データ ゲーム="G"/>
    <データ 登場年="1990"/>
    <説明>d</説明>
  </キャラクタ>
</名鑑>'
printf '%s\n' "$good" >"$work/dir/good/Velora.XML"
printf '%s\n' "$good" | sed 's/ファイル=""/ファイル="none.png"/' >"$work/dir/bad/Velora.XML"
printf '<a>\n' >"$work/dir/bad/broken.xml"

run 0 --help
grep -q '^usage: velora-check \[--help | --version\] \[DIR | FILE\]$' "$out" || fail "--help: $(cat "$out")"
grep -q 'COLUMN counts characters' "$out" || fail "--help does not say what COLUMN counts"
[ -s "$err" ] && fail "--help wrote to stderr: $(cat "$err")"
run 0 --version
[ "$(cat "$out")" = "velora-check $VERSION" ] || fail "--version: $(cat "$out")"

# Bad arguments: status 2, the usage line on stderr, nothing on stdout.
for args in "--bogus" "good bad" "--help --version" "--version good" "-x" ""; do
  # shellcheck disable=SC2086
  if [ -z "$args" ]; then run 2 ""; else run 2 $args; fi
  [ -s "$out" ] && fail "velora-check $args wrote to stdout: $(cat "$out")"
  [ "$(cat "$err")" = "usage: velora-check [--help | --version] [DIR | FILE]" ] || fail "velora-check $args: $(cat "$err")"
done

# A clean directory, given as a directory, as its file, or as the working directory.
run 0 good
[ -s "$out" ] && fail "clean file reported: $(cat "$out")"
run 0 good/Velora.XML
(cd "$work/dir/good" && "$VELORA_CHECK") >"$out" 2>"$err" || fail "default ./Velora.XML: $(cat "$out" "$err")"

# Errors: status 1, each line PATH:LINE:COLUMN: as the path was given.
run 1 bad
grep -qx 'bad/Velora.XML:4:5: error: picture "none.png" would not be shown: File not found' "$out" ||
  fail "bad: $(cat "$out")"
run 1 bad/
grep -q '^bad/Velora.XML:4:5: error: ' "$out" || fail "bad/: $(cat "$out")"
run 1 -- bad/broken.xml
grep -q '^bad/broken.xml:2:1: error: the program cannot open this file: ' "$out" || fail "broken: $(cat "$out")"
run 1 missing.xml
grep -qx 'missing.xml: error: the program cannot open this file: No such file or directory' "$out" ||
  fail "missing: $(cat "$out")"

run 1 nowhere/Velora.XML
grep -qx 'nowhere/Velora.XML: error: the program cannot open this file: No such file or directory' "$out" ||
  fail "nowhere: $(cat "$out")"

# Nothing was written.
[ "$(find "$work/dir" -newer "$work/dir/bad/broken.xml" | wc -l)" -eq 0 ] || fail "files changed: $(find "$work/dir" -newer "$work/dir/bad/broken.xml")"
# The file the end-to-end tests write holds every item the program shows, in its order:
# velora-check, which reads the program's item table, finds nothing to say.
# shellcheck source=tests/e2e/catalogue.sh
source "$(dirname "$0")/../e2e/catalogue.sh"
make_catalogue "$work/dir/e2e" 3
run 0 e2e
[ -s "$out" ] && fail "the end-to-end tests' data file (tests/e2e/catalogue.sh) is reported: $(cat "$out")"
echo "velora-check command line: ok"
