#!/usr/bin/env bash
# cpack builds a .deb with the right control fields and files; unpacked into
# a scratch root, its launcher opens the sample's main window.
. "$(dirname "$0")/lib.sh"

cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 || fail "cpack: $(cat "$WORK/cpack.log")"
debs=("$WORK"/pkg/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${debs[*]}"
deb=${debs[0]}
[ "$(basename "$deb")" = "velora_${VERSION}_$(dpkg --print-architecture).deb" ] || fail "file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
# field         expected
while read -r name expected; do
  [ "$(field "$name")" = "$expected" ] || fail "$name is '$(field "$name")'"
done <<TABLE
Package         velora
Version         $VERSION
Architecture    $(dpkg --print-architecture)
Section         misc
Priority        optional
TABLE
[ -n "$(field Maintainer)" ] || fail "no maintainer"
# Read once: under pipefail, a reader that stops early (head, grep -q) fails the writer.
description=$(field Description)
[[ ${description%%$'\n'*} == *'directory of game characters'* ]] || fail "description '$description'"
[ "$(wc -l <<<"$description")" -gt 1 ] || fail "no long description"

# Depends: the libraries and what Qt loads at run time; every name is a
# real package (installed here, since this machine runs the program).
depends=$(field Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sort -u)
for needed in libqt6widgets6 libqt6gui6 libxml2 libsdl2-2.0-0 qt6-qpa-plugins qt6-wayland fonts-ipafont-gothic fonts-ipafont-mincho; do
  grep -qx "$needed" <<<"$depends" || fail "Depends lacks $needed: $(field Depends)"
done
for name in $depends; do
  [ "$(dpkg-query -W -f '${Status}' "$name" 2>/dev/null)" = 'install ok installed' ] || fail "no such package here: $name"
done

# Files: in place with their modes, owned by root, nothing outside /usr.
dpkg-deb -c "$deb" | awk '{print $6, $1, $2}' | sed 's|^\./|/|' | sort >"$WORK/files"
# path                                                       mode
while read -r path mode; do
  grep -qx "$path $mode root/root" "$WORK/files" || fail "$path: $(grep "^$path " "$WORK/files" || echo missing)"
done <<'TABLE'
/usr/bin/velora                                              -rwxr-xr-x
/usr/bin/velora-launch                                       -rwxr-xr-x
/usr/bin/velora-check                                        -rwxr-xr-x
/usr/libexec/velora/velora-message                           -rwxr-xr-x
/usr/libexec/velora/velora-decoder                           -rwxr-xr-x
/usr/share/applications/org.velorax.Velora.desktop           -rw-r--r--
/usr/share/metainfo/org.velorax.Velora.metainfo.xml          -rw-r--r--
/usr/share/icons/hicolor/32x32/apps/velora.png               -rw-r--r--
/usr/share/icons/hicolor/128x128/apps/velora.png             -rw-r--r--
/usr/share/icons/hicolor/256x256/apps/velora.png             -rw-r--r--
/usr/share/icons/hicolor/48x48/apps/velora.png               -rw-r--r--
/usr/share/icons/hicolor/scalable/apps/velora.svg            -rw-r--r--
/usr/share/man/man1/velora.1.gz                              -rw-r--r--
/usr/share/man/man1/velora-launch.1.gz                       -rw-r--r--
/usr/share/man/man1/velora-check.1.gz                        -rw-r--r--
/usr/share/doc/velora/changelog.gz                           -rw-r--r--
/usr/share/velora/schema/velora.rng                          -rw-r--r--
/usr/share/velora/sample/Velora.XML                          -rw-r--r--
/usr/share/velora/sample/MVDEMO.WAV                          -rw-r--r--
TABLE
awk '{print $1}' "$WORK/files" | grep -v '^/usr/' | grep -vx / && fail "files outside /usr"
awk '$3 != "root/root"' "$WORK/files" | grep . && fail "files not owned by root"
diff <(cd "$SOURCE/sample" && find . -type f | sed 's|^\.|/usr/share/velora/sample|' | sort) \
     <(awk '$2 ~ /^-/ && $1 ~ "^/usr/share/velora/sample/" {print $1}' "$WORK/files") || fail "sample files differ"

# Unpacked into a scratch root, the program opens the sample.
dpkg-deb -x "$deb" "$WORK/root"
start_x
opens_sample "$WORK/root/usr"
echo "deb: ok"
