#!/usr/bin/env bash
# A whole session writes nothing: no file is opened for writing, created,
# renamed or removed in the data directory, and its contents stay the same.
. "$(dirname "$0")/lib.sh"

start_x
make_catalogue "$WORK/data" 25
cp "$(dirname "$0")/../../sample/MVDEMO.WAV" "$WORK/data/"
before=$(cd "$WORK/data" && find . -type f -exec sha256sum {} + | sort)
chmod -R a-w "$WORK/data"  # a read-only copy (root may still write: the trace is the judge)

(cd "$WORK/data" && exec strace -f -qq -o "$WORK/trace" \
   -e trace=open,openat,creat,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,truncate,ftruncate \
   "$VELORA" >/dev/null 2>"$WORK/stderr") &
APP_PID=$!
main=$(wait_window '^Velora/X' 60)
focus "$main"
xdotool key alt+n Down Down
sleep 0.5
xdotool key alt+f
browser=$(wait_window '^サムネイル検索 \(1/2\)$')
read -r x y _ _ < <(window_geometry "$browser")
click $((x + 420)) $((y + 344))
wait_window '^サムネイル検索 \(2/2\)$' >/dev/null
click $((x + 48)) $((y + 48))
wait_for "the browser to close" bash -c "! xdotool search --onlyvisible --name '^サムネイル検索' >/dev/null"
click 320 354 2
enlarged=$(wait_window '^キャラ21$')
"$XCLOSE" "$enlarged"
sleep 0.5
"$XCLOSE" "$main"
wait_exit 20

data=$(cd "$WORK/data" && pwd -P)
writes=$(grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|creat\(|rename|unlink|mkdir|truncate' "$WORK/trace" |
  grep -F "$data" || true)
[ -z "$writes" ] || fail "wrote in the data directory: $writes"
relative=$(grep -E '(open|openat)\(.*"[^/][^"]*".*(O_WRONLY|O_RDWR|O_CREAT)' "$WORK/trace" || true)
[ -z "$relative" ] || fail "opened a relative path for writing: $relative"
after=$(cd "$WORK/data" && find . -type f -exec sha256sum {} + | sort)
chmod -R u+w "$WORK/data"
[ "$before" = "$after" ] || fail "the data directory changed"
echo "read-only: ok"
