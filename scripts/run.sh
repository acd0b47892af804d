#!/usr/bin/env bash
# Installs what is missing, builds, and starts the shell; arguments go to the shell.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" -DKIVOR_BUILD_TESTS=OFF -DKIVOR_BUILD_BENCH=OFF
exec "${KIVOR_BUILD_DIR:-$root/build}/src/kivor-vorpel" "$@"
