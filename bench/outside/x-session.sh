# shellcheck shell=bash
# bench/outside/x-session.sh, sourced by measure and page, which set `me` (their name,
# for messages) first: the command line both take, openbox on the X server of DISPLAY,
# the program's window awaited by name, all they started ended with the script, and
# the median of their samples.
# The script sets `app_pid` when it starts the program.

# session_args ARGS...: [--cores LIST] BUILD_DIR DATA_DIR RESULTS_DIR NAME, read into
# cores, build, data, results and name.
session_args() {
  cores=
  if [ "${1:-}" = --cores ]; then
    cores=$2
    shift 2
  fi
  [ $# -eq 4 ] || { echo "usage: $me [--cores LIST] BUILD_DIR DATA_DIR RESULTS_DIR NAME" >&2; exit 2; }
  [ -n "${DISPLAY:-}" ] || { echo "$me: DISPLAY is not set" >&2; exit 2; }
  build=$(realpath "$1") data=$(realpath "$2") results=$(realpath -m "$3") name=$4
}

# session_open: RESULTS_DIR made, its NAME.log emptied as `log`, a folder `work` of the
# script's own (removed at the end), `prefix` to run a command on the cores.
session_open() {
  command -v openbox >/dev/null || { echo "$me: openbox is not installed" >&2; exit 2; }
  mkdir -p "$results"
  work=$(mktemp -d)
  trap session_end EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  log=$results/$name.log
  : >"$log"
  prefix=()
  [ -z "$cores" ] || prefix=(taskset -c "$cores")
}

wm_pid= app_pid=
# stop PID: ends PID, when there is one, and waits for it.
stop() {
  [ -z "$1" ] || { kill "$1" 2>/dev/null; wait "$1" 2>/dev/null; } || true
}
session_end() {
  stop "$app_pid"
  stop "$wm_pid"
  rm -rf "$work"
}

# session_start: openbox, once it runs.
session_start() {
  # A configuration of its own: nothing from the machine's session changes the frames.
  HOME=$work openbox --sm-disable >>"$log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { echo "$me: openbox did not start" >&2; cat "$log" >&2; exit 1; }
}

# await WHAT SECONDS: the id of the visible window named WHAT, the program alive meanwhile.
await() {
  local deadline=$((SECONDS + $2)) id
  until id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) && [ -n "$id" ]; do
    kill -0 "$app_pid" 2>/dev/null || { echo "$me: the program ended before $1 showed" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "$me: no window $1 after $2 s" >&2; exit 1; }
    sleep 0.05
  done
  echo "$id"
}

# median FILE: the median of the microseconds in FILE, one a line, in milliseconds; - for none.
median() { sort -n "$1" | awk '{v[NR] = $1} END {if (!NR) {print "-"; exit} m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f\n", m / 1000}'; }
