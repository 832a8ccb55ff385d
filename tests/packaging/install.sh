#!/usr/bin/env bash
# cmake --install into a scratch prefix puts every file in place, and the
# launcher starts the installed program in the right directory.
. "$(dirname "$0")/lib.sh"

prefix=$WORK/prefix
cmake --install "$BUILD" --prefix "$prefix" >"$WORK/install.log" 2>&1 || fail "install: $(cat "$WORK/install.log")"

# path                                                  mode
while read -r path mode; do
  [ -f "$prefix/$path" ] || fail "not installed: $path"
  [ "$(stat -c %A "$prefix/$path")" = "$mode" ] || fail "$path has mode $(stat -c %A "$prefix/$path")"
done <<'TABLE'
bin/velora                                              -rwxr-xr-x
bin/velora-launch                                       -rwxr-xr-x
bin/velora-check                                        -rwxr-xr-x
libexec/velora/velora-message                           -rwxr-xr-x
libexec/velora/velora-decoder                           -rwxr-xr-x
share/applications/org.velorax.Velora.desktop           -rw-r--r--
share/metainfo/org.velorax.Velora.metainfo.xml          -rw-r--r--
share/icons/hicolor/32x32/apps/velora.png               -rw-r--r--
share/icons/hicolor/128x128/apps/velora.png             -rw-r--r--
share/icons/hicolor/256x256/apps/velora.png             -rw-r--r--
share/velora/sample/Velora.XML                          -rw-r--r--
share/velora/sample/MVDEMO.WAV                          -rw-r--r--
TABLE
diff <(cd "$SOURCE/sample" && find . -type f | sort) \
     <(cd "$prefix/share/velora/sample" && find . -type f | sort) || fail "sample files differ"

# The large icons are the small one with each pixel made a block, not blurred.
icons=$prefix/share/icons/hicolor
for size in 32 128 256; do
  [ "$(identify -format %wx%h "$icons/${size}x${size}/apps/velora.png")" = "${size}x${size}" ] || fail "icon $size"
  convert "$icons/32x32/apps/velora.png" -filter point -resize "${size}x${size}" "$WORK/expected.png"
  [ "$(compare -metric AE "$icons/${size}x${size}/apps/velora.png" "$WORK/expected.png" null: 2>&1)" = 0 ] ||
    fail "icon $size is not the 32 x 32 one enlarged"
done

# The metadata agrees with the installed desktop file.
appstreamcli validate-tree --no-net "$prefix" >"$WORK/validate.log" 2>&1 || fail "$(cat "$WORK/validate.log")"

# Refused arguments: nothing starts, a message says why ('' is the empty name).
data=$WORK/data
mkdir -p "$WORK/empty dir" "$data"
: >"$data/notes.txt"
# Tab-separated: case, argument, exit status, message.
while IFS=$'\t' read -r what arg status message; do
  [ "$arg" = "''" ] && arg=
  out=0
  # No display: the refusal goes to stderr alone.
  DISPLAY= WAYLAND_DISPLAY= "$prefix/bin/velora-launch" "$arg" >"$WORK/stdout" 2>"$WORK/stderr" || out=$?
  [ "$out" = "$status" ] || fail "$what: exit status $out"
  grep -qF -- "$message" "$WORK/stderr" || fail "$what: said '$(cat "$WORK/stderr")'"
done <<TABLE
missing directory	$WORK/nowhere	2	velora-launch: no such directory: '$WORK/nowhere'
directory without data file	$WORK/empty dir	2	velora-launch: no Velora.XML in '$WORK/empty dir'
a file that is not the data file	$data/notes.txt	2	velora-launch: not a directory: '$data/notes.txt'
empty name	''	2	velora-launch: no such directory: ''
TABLE
out=0
"$prefix/bin/velora-launch" "$WORK" "$WORK" 2>"$WORK/stderr" || out=$?
[ "$out" = 2 ] && grep -q '^usage: velora-launch' "$WORK/stderr" || fail "two arguments: $out"

# Without a terminal (a start from the menu) a refusal is also shown in a box,
# and the launcher ends with its status once the box is closed.
start_x
"$prefix/bin/velora-launch" "$WORK/nowhere" >"$WORK/stdout" 2>"$WORK/stderr" &
APP_PID=$!
box=$(wait_window '^velora-launch$' 20)
"$XCLOSE" "$box"
out=0
wait "$APP_PID" || out=$?
[ "$out" = 2 ] || fail "refusal in a box: exit status $out"

# Accepted: the program starts in the directory the rules pick.
weird='$(touch pwned) `touch pwned` "q" '\''s'\'' ;&|*? [x] -n'
mkdir -p "$WORK/xdg-empty"
for dir in "$data" "$WORK/$weird" "$WORK/-dash" "$WORK/-" "$WORK/decoy/-dash" "$WORK/xdg/velora" "$HOME/.local/share/velora"; do
  make_catalogue "$dir" 1
done
# A relative name must not be looked up there.
export CDPATH=$WORK/decoy
sample=$prefix/share/velora/sample
home_data=$HOME/.local/share/velora
# Tab-separated: case, run in, XDG_DATA_HOME, argument, expected directory ("none": not set).
while IFS=$'\t' read -r what cwd xdg arg expected; do
  args=()
  [ "$arg" = none ] || args=("$arg")
  (
    cd "$cwd"
    if [ "$xdg" = none ]; then unset XDG_DATA_HOME; else export XDG_DATA_HOME=$xdg; fi
    exec "$prefix/bin/velora-launch" "${args[@]}" >"$WORK/stdout" 2>"$WORK/stderr"
  ) &
  APP_PID=$!
  dir=$(program_dir "$prefix")
  stop_app
  [ "$dir" = "$(readlink -f "$expected")" ] || fail "$what: started in '$dir'"
done <<TABLE
directory given	/	none	$data	$data
name with blanks and shell characters	/	none	$WORK/$weird	$WORK/$weird
relative name starting with a dash	$WORK	none	-dash	$WORK/-dash
the name "-"	$WORK	none	-	$WORK/-
the data file itself	/	none	$WORK/$weird/Velora.XML	$WORK/$weird
user data in XDG_DATA_HOME	/	$WORK/xdg	none	$WORK/xdg/velora
user data in the default place	/	none	none	$home_data
XDG_DATA_HOME wins over the default	/	$WORK/xdg	none	$WORK/xdg/velora
XDG_DATA_HOME without data: the sample	/	$WORK/xdg-empty	none	$sample
relative XDG_DATA_HOME is ignored	$WORK	xdg	none	$home_data
TABLE
[ ! -e pwned ] && [ ! -e "$WORK/pwned" ] && [ ! -e /pwned ] || fail "a directory name ran a command"

rm -rf "$home_data"
opens_sample "$prefix"
echo "install: ok"
