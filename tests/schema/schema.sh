#!/usr/bin/env bash
# The data file's schema: the bundled sample is valid, each broken file below
# is not, and the compact syntax says exactly what the XML syntax says.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
schema=$here/../../schema
sample=$here/../../sample/Velora.XML
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The compact schema, turned into the XML syntax: both must judge alike.
trang -I rnc -O rng "$schema/velora.rnc" "$work/from-rnc.rng" || fail "trang refused velora.rnc"

# valid SCHEMA FILE: succeeds when FILE validates against SCHEMA.
valid() { xmllint --noout --relaxng "$1" "$2" >"$work/log" 2>&1; }

for rng in "$schema/velora.rng" "$work/from-rnc.rng"; do
  valid "$rng" "$sample" || fail "$(basename "$rng"): the sample does not validate: $(cat "$work/log")"
done

ok='<データ ファイル="a.png"/><データ ゲーム="g"/><データ 登場年="1999"/><説明>d</説明>'
# case name | the characters inside <名鑑> (the root may have any name)
while IFS='|' read -r name body; do
  [ -n "$name" ] || continue
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<名鑑>%s</名鑑>\n' "$body" >"$work/case.xml"
  # Refused for what the schema says, not for broken markup.
  xmllint --noout "$work/case.xml" 2>"$work/log" || fail "$name: not well-formed: $(cat "$work/log")"
  for rng in "$schema/velora.rng" "$work/from-rnc.rng"; do
    if [[ $name == valid* ]]; then
      valid "$rng" "$work/case.xml" || fail "$name ($(basename "$rng")): refused: $(cat "$work/log")"
    else
      valid "$rng" "$work/case.xml" && fail "$name ($(basename "$rng")): accepted"
    fi
  done
done <<TABLE
valid: no characters|
valid: two characters|<キャラクタ 名前="A">$ok</キャラクタ><キャラクタ 名前="B">$ok</キャラクタ>
valid: empty values|<キャラクタ 名前=""><データ ファイル=""/><データ ゲーム=""/><データ 登場年=""/><説明/></キャラクタ>
no name|<キャラクタ>$ok</キャラクタ>
a name under another attribute|<キャラクタ 名="A">$ok</キャラクタ>
game before picture|<キャラクタ 名前="A"><データ ゲーム="g"/><データ ファイル="a.png"/><データ 登場年="1999"/><説明>d</説明></キャラクタ>
no picture item|<キャラクタ 名前="A"><データ ゲーム="g"/><データ 登場年="1999"/><説明>d</説明></キャラクタ>
no description|<キャラクタ 名前="A"><データ ファイル="a.png"/><データ ゲーム="g"/><データ 登場年="1999"/></キャラクタ>
two attributes on one item|<キャラクタ 名前="A"><データ ファイル="a.png" ゲーム="g"/><データ 登場年="1999"/><説明>d</説明></キャラクタ>
markup in the description|<キャラクタ 名前="A"><データ ファイル="a.png"/><データ ゲーム="g"/><データ 登場年="1999"/><説明>a <b>b</b></説明></キャラクタ>
another element among the characters|<キャラクタ 名前="A">$ok</キャラクタ><メモ/>
TABLE

# The root may not itself be a character.
printf '<?xml version="1.0" encoding="UTF-8"?>\n<キャラクタ 名前="A">%s</キャラクタ>\n' "$ok" >"$work/case.xml"
valid "$schema/velora.rng" "$work/case.xml" && fail "a character as the root: accepted"
echo "schema: ok"
