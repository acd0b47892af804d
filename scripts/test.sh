#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: under a virtual display
# with a window manager, in a private D-Bus session with its own unlocked
# keyring, with HOME and the XDG folders in a temporary directory. The keyring
# and files of the person running the tests are never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" -DKIVOR_BUILD_TESTS=ON -DKIVOR_BUILD_BENCH=ON
# The same tree with AddressSanitizer and UndefinedBehaviorSanitizer; its tests run too.
export KIVOR_SANITIZE_BUILD_DIR=${KIVOR_SANITIZE_BUILD_DIR:-${KIVOR_BUILD_DIR:-$root/build}-sanitize}
KIVOR_BUILD_DIR="$KIVOR_SANITIZE_BUILD_DIR" \
  "$root/scripts/build.sh" -DKIVOR_BUILD_TESTS=ON -DKIVOR_BUILD_BENCH=OFF -DKIVOR_SANITIZE=ON

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/kivor-test.XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox"/{home,config,data,cache,runtime,tmp}
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" \
       XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime" TMPDIR="$sandbox/tmp"
export KIVOR_BUILD_DIR=${KIVOR_BUILD_DIR:-$root/build}
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24" \
  dbus-run-session -- "$root/scripts/test-session.sh" "$@"

# The remote-desktop panel's build, in a folder of its own: its gate is open,
# so its command tests run the engine commands through the real dispatch.
# Only on a full run (no ctest arguments given).
if [ $# -eq 0 ]; then
  remote_build=${KIVOR_REMOTE_BUILD_DIR:-$root/build-remote}
  cmake -S "$root" -B "$remote_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOR_BUILD_TESTS=ON \
    -DKIVOR_BUILD_BENCH=OFF "-DKIVOR_DEFAULT_PANEL_URL=https://app.kivor.ir/app/remote-desktop?standalone=1&sv=1.1.0.9" \
    >/dev/null
  cmake --build "$remote_build" --parallel "$(nproc)" --target remote_tests remote_dispatch_tests
  KIVOR_BUILD_DIR=$remote_build KIVOR_SANITIZE_BUILD_DIR='' \
    xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24" \
    dbus-run-session -- "$root/scripts/test-session.sh" -R '^(remote_tests|remote_dispatch_tests)$'
fi
