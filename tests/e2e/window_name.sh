#!/usr/bin/env bash
# In a locale that is not UTF-8 (LANG=C), the old window name WM_NAME that some
# window managers read alone still holds the Japanese titles: compound text
# with JIS X 0208, plain Latin-1 (STRING) where that is enough, "?" for a
# character neither holds. xprop, in a UTF-8 locale, decodes it.
. "$(dirname "$0")/lib.sh"

start_x
data=$WORK/data
mkdir -p "$data/pictures"
names=(星野あかり Amélie ルネ・Zoé♡ ～波の子)
# The title's real name, for WM_NAME: its type and its text as xprop decodes it.
declare -A want=(
  [星野あかり]="COMPOUND_TEXT 星野あかり"
  [Amélie]="STRING Amélie"
  [ルネ・Zoé♡]="COMPOUND_TEXT ルネ・Zoé?" # é after JIS X 0208 designates Latin-1 again; ♡ is in neither
  [～波の子]="COMPOUND_TEXT 〜波の子"     # Windows' fullwidth tilde is JIS X 0208's wave dash
)
{
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<名鑑>\n'
  for i in "${!names[@]}"; do
    printf '<キャラクタ 名前="%s">\n<データ ファイル="pictures/%d.png"/>\n<データ ゲーム="g"/>\n<データ 登場年="1999"/>\n<説明>\nd\n</説明>\n</キャラクタ>\n' "${names[$i]}" "$i"
    convert -size 120x90 "xc:hsl($((i * 80)),80%,50%)" "$data/pictures/$i.png"
  done
  printf '</名鑑>\n'
} >"$data/Velora.XML"

LC_ALL=C LANG=C start_app "$data"

# wm_name ID: prints "TYPE TEXT" of the window's WM_NAME.
wm_name() { xprop -id "$1" WM_NAME | sed -n 's/^WM_NAME(\([A-Z_]*\)) = "\(.*\)"$/\1 \2/p'; }
net_name() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
expect_name() {
  local seen
  seen=$(wm_name "$1")
  [ "$seen" = "$2" ] || fail "WM_NAME of window $1 is '$seen', not '$2' ($(xprop -id "$1" -f WM_NAME 8x WM_NAME))"
}

main=$(wait_window '^Velora/X' 30)
expect_name "$main" "COMPOUND_TEXT Velora/X   Morvel 女の子キャラクター名鑑"

# other_window ID: prints the id of a visible window besides ID.
other_window() {
  local deadline=$((SECONDS + 20)) id
  while [ $SECONDS -lt $deadline ]; do
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      [ "$id" != "$1" ] && { echo "$id"; return 0; }
    done
    kill -0 "$APP_PID" 2>/dev/null || fail "program ended while waiting for a window"
    sleep 0.1
  done
  fail "no window besides $1"
}

# Each name in list order, enlarged: its window is titled with the name.
read -r x y _ _ < <(window_geometry "$main")
seen=()
for _ in "${names[@]}"; do
  focus "$main"
  xdotool key alt+n Down
  click $((x + 120)) $((y + 120)) 2
  enlarged=$(other_window "$main")
  title=$(net_name "$enlarged")
  [ -n "${want[$title]:-}" ] || fail "an enlarged window titled '$title'"
  expect_name "$enlarged" "${want[$title]}"
  seen+=("$title")
  "$XCLOSE" "$enlarged"
  wait_for "the enlarged window to close" bash -c "! xdotool search --onlyvisible --name . | grep -vxq $main"
done
[ "$(printf '%s\n' "${seen[@]}" | sort -u | wc -l)" = "${#names[@]}" ] || fail "titles seen: ${seen[*]}"

"$XCLOSE" "$main"
wait_exit 10
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "window_name: ok"
