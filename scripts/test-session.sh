#!/usr/bin/env bash
# The inside of scripts/test.sh: runs with DISPLAY and a private session bus set.
set -euo pipefail

export NO_AT_BRIDGE=1
openbox >/dev/null 2>&1 &
wm=$!
# A throwaway password creates and unlocks the login keyring of this HOME.
eval "$(printf 'kivor-test' | gnome-keyring-daemon --unlock --components=secrets)"
eval "$(gnome-keyring-daemon --start --components=secrets)"
export GNOME_KEYRING_CONTROL
# The keyring daemon ends with this session's bus; the window manager is ours to stop.
trap 'kill $wm 2>/dev/null || true' EXIT

cd "$KIVOR_BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" "$@"

if [ -n "${KIVOR_SANITIZE_BUILD_DIR:-}" ]; then
  # Leaks are not checked: the toolkit keeps caches for the life of the process, and their
  # reports would drown what matters. Everything else a sanitizer finds fails the test.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cd "$KIVOR_SANITIZE_BUILD_DIR"
  ctest --output-on-failure --parallel "$(nproc)" "$@"
fi
