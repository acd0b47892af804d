#!/usr/bin/env bash
# Builds and runs every benchmark of bench/: a folder bench/<name>/ with a
# driver <name>_bench.cpp, built as the program <name>_bench. They run as
# scripts/test.sh runs the tests: under a virtual display with a window
# manager, in a private D-Bus session, with HOME and the XDG folders in a
# temporary directory, shared sign-in off. Each prints its figures with its target.
# Usage: bench/run.sh [name...]   (no names: every benchmark)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIVOR_BUILD_DIR:-$root/build}

run_inside_session() {
  export NO_AT_BRIDGE=1
  openbox >/dev/null 2>&1 &
  window_manager=$!
  trap 'kill $window_manager 2>/dev/null || true' EXIT
  local failed=()
  for name in "$@"; do
    echo "== $name"
    "$build/bench/$name/${name}_bench" || failed+=("$name")
  done
  if [ ${#failed[@]} -ne 0 ]; then
    echo "failed to run: ${failed[*]}" >&2
    return 1
  fi
}

if [ "${1:-}" = "--inside-session" ]; then
  shift
  run_inside_session "$@"
  exit
fi

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for driver in "$root"/bench/*/*_bench.cpp; do
    name=$(basename "$(dirname "$driver")")
    [ "$(basename "$driver")" = "${name}_bench.cpp" ] && names+=("$name")
  done
fi

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DKIVOR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${names[@]/%/_bench}"

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/kivor-bench.XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox"/{home,config,data,cache,runtime,tmp}
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" \
       XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime" TMPDIR="$sandbox/tmp"
export KIVOR_SHARED_SIGNIN=0
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24" \
  dbus-run-session -- "$root/bench/run.sh" --inside-session "${names[@]}"
