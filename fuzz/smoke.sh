#!/usr/bin/env bash
# fuzz/smoke.sh BUILD_DIR SECONDS: a bounded run of the reader's fuzz target, starting
# from the seed corpus. Exits non-zero when it finds anything; findings go to
# BUILD_DIR/fuzz/artifacts/. New inputs stay in a scratch corpus, not in the tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: fuzz/smoke.sh BUILD_DIR SECONDS}
seconds=${2:-20}
target="$build/fuzz/fuzz_reader"
if [ ! -x "$target" ]; then
  echo "fuzz/smoke.sh: no $target; configure with -DCMAKE_CXX_COMPILER=clang++ -DVELORA_FUZZ=ON" >&2
  exit 2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/fuzz/artifacts"
echo "fuzzing the reader for $seconds s"
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -dict="$here/reader.dict" -artifact_prefix="$build/fuzz/artifacts/" -print_final_stats=1 \
  "$scratch" "$here/corpus/reader"
