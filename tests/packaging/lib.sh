# Shared by the packaging tests: the end-to-end helpers, plus running an
# installed tree through its launcher.
# Expects E2E_LIB (tests/e2e/lib.sh), BUILD (the build folder), VELORA and XCLOSE.
. "$E2E_LIB"

# Installing writes BUILD/install_manifest.txt; keep the one of the
# developer's own install.
MANIFEST=$BUILD/install_manifest.txt
[ -f "$MANIFEST" ] && cp -p "$MANIFEST" "$WORK/install_manifest.txt"
restore_manifest() {
  if [ -f "$WORK/install_manifest.txt" ]; then
    cp -p "$WORK/install_manifest.txt" "$MANIFEST"
  else
    rm -f "$MANIFEST"
  fi
}
trap 'restore_manifest; cleanup' EXIT

# A home of its own, so the developer's ~/.local/share/velora plays no part.
export HOME=$WORK/home
unset XDG_DATA_HOME
mkdir -p "$HOME"

# start_launcher PREFIX ARGS...: runs PREFIX/bin/velora-launch in the background.
start_launcher() {
  local prefix=$1
  shift
  "$prefix/bin/velora-launch" "$@" >"$WORK/stdout" 2>"$WORK/stderr" &
  APP_PID=$!
}

# program_dir PREFIX: once the launcher has become PREFIX/bin/velora, prints
# the working directory it gave the program.
program_dir() {
  local exe deadline=$((SECONDS + 10))
  exe=$(readlink -f "$1/bin/velora")
  until [ "$(readlink "/proc/$APP_PID/exe" 2>/dev/null)" = "$exe" ]; do
    kill -0 "$APP_PID" 2>/dev/null || fail "launcher ended: $(cat "$WORK/stderr")"
    [ $SECONDS -lt $deadline ] || fail "launcher did not start the program"
    sleep 0.05
  done
  readlink "/proc/$APP_PID/cwd"
}

stop_app() {
  stop_tree "$APP_PID"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
}

# opens_sample PREFIX: the launcher without arguments starts the program in
# the installed sample, its main window appears, and closing it ends with 0.
opens_sample() {
  local prefix=$1 id dir
  start_launcher "$prefix"
  dir=$(program_dir "$prefix")
  [ "$dir" = "$(readlink -f "$prefix/share/velora/sample")" ] || fail "started in '$dir'"
  id=$(wait_window '^Velora/X' 30)
  [ "$(window_name "$id")" = "Velora/X   Morvel 女の子キャラクター名鑑" ] || fail "caption '$(window_name "$id")'"
  "$XCLOSE" "$id"
  wait_exit 10
  [ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS: $(cat "$WORK/stderr")"
}
