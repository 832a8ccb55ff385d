#!/usr/bin/env bash
# The Debian package as lintian sees it: no error and no warning.
. "$(dirname "$0")/lib.sh"

cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 || fail "cpack: $(cat "$WORK/cpack.log")"
# lintian's own profile of what Debian checks; root is fine in a scratch folder.
lintian --fail-on error,warning --no-tag-display-limit "$WORK"/pkg/*.deb >"$WORK/lintian.log" 2>&1 ||
  fail "lintian: $(grep -v 'running with root privileges' "$WORK/lintian.log")"
echo "lintian: ok"
