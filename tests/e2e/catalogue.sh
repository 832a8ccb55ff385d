# shellcheck shell=bash
# Sourced by lib.sh, and by velora-check's test, which checks that the file is one the
# program reads whole: every item it shows, in its order.
# make_catalogue DIR N: a data file of N characters "キャラ01".. in DIR, each
# with a picture of its own colour (pictures/NN.png, 120 x 90).
make_catalogue() {
  local dir=$1 n=$2 i
  mkdir -p "$dir/pictures"
  {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<名鑑>\n'
    for i in $(seq -f %02g 1 "$n"); do
      printf '<キャラクタ 名前="キャラ%s">\n<データ ファイル="pictures/%s.png"/>\n' "$i" "$i"
      printf '<データ ゲーム="ゲーム%s"/>\n<データ 登場年="%d"/>\n' "$i" $((1980 + 10#$i))
      printf '<説明>\n%s番目の説明。\n二行目。\n</説明>\n</キャラクタ>\n' "$i"
    done
    printf '</名鑑>\n'
  } >"$dir/Velora.XML"
  for i in $(seq -f %02g 1 "$n"); do
    convert -size 120x90 "xc:hsl($(( (10#$i * 37) % 360 )),80%,50%)" "$dir/pictures/$i.png"
  done
}
