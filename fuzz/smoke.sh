#!/usr/bin/env bash
# fuzz/smoke.sh BUILD_DIR SECONDS: a bounded run of the fuzz targets side by side,
# SECONDS each, starting from the seed corpora. Exits non-zero when either finds
# anything; findings go to BUILD_DIR/fuzz/artifacts/. New inputs stay in a scratch
# corpus, not in the tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/smoke.sh BUILD_DIR SECONDS}
seconds=${2:-20}
for target in fuzz_reader fuzz_picture fuzz_reply fuzz_heif fuzz_jxl; do
  if [ ! -x "$build/fuzz/$target" ]; then
    echo "fuzz/smoke.sh: no $build/fuzz/$target; configure with -DCMAKE_CXX_COMPILER=clang++ -DVELORA_FUZZ=ON" >&2
    exit 2
  fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/fuzz/artifacts"

# run NAME CORPUS DICT: one target in the background, its log in the scratch dir.
run() {
  mkdir -p "$scratch/$1"
  "$build/fuzz/fuzz_$1" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    ${3:+-dict="$here/$3"} -artifact_prefix="$build/fuzz/artifacts/$1-" -print_final_stats=1 \
    "$scratch/$1" "$here/corpus/$2" >"$scratch/$1.log" 2>&1
}
echo "fuzzing the reader, the picture loader, the decoder's reply check and the HEIF and JPEG XL readers for $seconds s"
run reader reader reader.dict & reader=$!
run picture picture picture.dict & picture=$!
run reply reply "" & reply=$!
run heif heif "" & heif=$!
run jxl jxl "" & jxl=$!
status=0
for name in reader picture reply heif jxl; do
  pid=${!name}
  if wait "$pid"; then
    echo "== $name: nothing found"
    grep -E '^(Done|stat::(number_of_executed_units|peak_rss_mb))' "$scratch/$name.log" || true
  else
    status=1
    echo "== $name: FOUND something (input in $build/fuzz/artifacts/)"
    tail -n 60 "$scratch/$name.log"
  fi
done
exit "$status"
