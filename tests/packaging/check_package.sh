#!/usr/bin/env bash
# Installs the program the two ways a user gets it, with `cmake --install` and
# from its Debian package, and checks what the desktop sees: a valid desktop
# entry and AppStream file whose program and icons are where they point, a
# package that lintian finds no error in and whose dependencies this machine
# meets, and an installed program whose window carries the entry's class.
#
# The package is unpacked with `dpkg -x` into a temporary root rather than
# installed: it has no maintainer scripts, so that root holds exactly the
# files an installation would, and the machine stays as it was.
#
# Usage: check_package.sh SOURCE_DIR BUILD_DIR (needs DISPLAY for the start).
set -euo pipefail
source_dir=$1
build_dir=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/kivor-package.XXXXXX")
program_pid=
stop_program() {
  [ -n "$program_pid" ] || return 0
  kill "$program_pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$program_pid" 2>/dev/null || true
  program_pid=
}
finish() {
  stop_program
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A value of the identity that the program has compiled in, found by its keys.
identity() {
  python3 -c 'import json, sys
value = json.load(open(sys.argv[1], encoding="utf-8"))
for key in sys.argv[2:]:
    value = value[key]
print(value)' "$source_dir/config/app.json" "$@"
}
identifier=$(identity identifier)
product_name=$(identity productName)
version=$(identity package version)
description=$(identity package description)
entry_name="$identifier.desktop"

# The value of KEY in desktop entry FILE.
entry_value() { sed -n "s/^$2=//p" "$1"; }

# Every file the desktop entry and the AppStream file under PREFIX point at.
check_installed_tree() {
  local prefix=$1 entry metainfo program icon size
  entry="$prefix/share/applications/$entry_name"
  metainfo="$prefix/share/metainfo/$identifier.metainfo.xml"
  [ -f "$entry" ] || fail "no desktop entry at $entry"
  [ -f "$metainfo" ] || fail "no AppStream file at $metainfo"
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
  appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" ||
    fail "appstreamcli refuses $metainfo: $(cat "$work/appstream.txt")"
  grep -q "<launchable type=\"desktop-id\">$entry_name</launchable>" "$metainfo" ||
    fail "the AppStream file does not launch $entry_name"

  [ "$(entry_value "$entry" Name)" = "$product_name" ] || fail "Name is not $product_name"
  [ -n "$(entry_value "$entry" 'Name\[fa\]')" ] || fail "no Persian name"
  [ "$(entry_value "$entry" Comment)" = "$description" ] || fail "Comment is not the package description"
  [ "$(entry_value "$entry" StartupWMClass)" = "$identifier" ] || fail "StartupWMClass is not $identifier"

  program=$(entry_value "$entry" Exec | cut -d' ' -f1)
  [ -x "$prefix/bin/$program" ] || fail "Exec names $program, which is not in $prefix/bin"

  icon=$(entry_value "$entry" Icon)
  [ "$icon" = "$identifier" ] || fail "Icon is $icon, not $identifier"
  for size in 32 128 256 512; do
    local file="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$file" ] || fail "no $size px icon at $file"
    file -b "$file" | grep -q "^PNG image data, $size x $size," || fail "$file is not a $size px PNG"
  done
  [ -f "$prefix/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
}

# Starts PROGRAM in LOCALE and waits until a window of that process is on screen; sets `window`
# to its id. The panel's address leads to a proxy that is not there, so nothing leaves the machine.
start_and_find_window() {
  local program=$1 locale=$2 candidate pid
  KIVOR_SHARED_SIGNIN=0 LANGUAGE= LC_ALL=$locale \
    http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy= \
    "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  for _ in $(seq 1 300); do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended early: $(cat "$work/program.log")"
    for candidate in $(xwininfo -root -tree | grep -F "(\"$identifier\" " | awk '{ print $1 }'); do
      pid=$(xprop -id "$candidate" _NET_WM_PID 2>/dev/null | awk '{ print $3 }')
      if [ "$pid" = "$program_pid" ] && xwininfo -id "$candidate" | grep -q 'Map State: IsViewable'; then
        window=$candidate
        return 0
      fi
    done
    sleep 0.2
  done
  fail "no window of the program mapped within 60 s: $(cat "$work/program.log")"
}

echo "== cmake --install"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
check_installed_tree "$work/prefix"

echo "== Debian package"
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.txt" ||
  fail "cpack: $(cat "$work/cpack.txt")"
deb=$(find "$work/package" -maxdepth 1 -name '*.deb')
[ "$(dpkg-deb --field "$deb" Package)" = kivor-vorpel ] || fail "the package is not named kivor-vorpel"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb --field "$deb" Description | head -1 | grep -qxF "$description" || fail "the summary is not the description"
dpkg-deb --field "$deb" Depends | grep -q 'libwebkit2gtk-4.1-0' || fail "no computed dependency on WebKit"
dpkg-deb --field "$deb" Recommends | grep -qw speech-dispatcher || fail "speech-dispatcher is not recommended"
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control_files" = "control md5sums " ] || fail "the package has maintainer scripts: $control_files"

# Errors fail; warnings are shown. Lintian also notes when it runs as root, which is no finding.
lintian_status=0
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.txt" || true
[ "$lintian_status" -eq 0 ] || fail "lintian finds errors in the package"

apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.txt" 2>&1 ||
  fail "this machine does not meet the package's dependencies: $(cat "$work/apt.txt")"

dpkg -x "$deb" "$work/root"
check_installed_tree "$work/root/usr"

echo "== installed program"
# In a Persian locale the window is titled with the entry's Persian name.
start_and_find_window "$work/root/usr/bin/kivor-vorpel" fa_IR.UTF-8
wm_class=$(xprop -id "$window" WM_CLASS)
[ "$wm_class" = "WM_CLASS(STRING) = \"$identifier\", \"$identifier\"" ] ||
  fail "the window's class ($wm_class) does not match StartupWMClass $identifier"
persian_name=$(entry_value "$work/root/usr/share/applications/$entry_name" 'Name\[fa\]')
title=$(xprop -id "$window" _NET_WM_NAME)
[ "$title" = "_NET_WM_NAME(UTF8_STRING) = \"$persian_name\"" ] ||
  fail "the window's title ($title) is not the entry's Persian name $persian_name"
echo "window $window: $wm_class, $title"
stop_program
echo "OK"
