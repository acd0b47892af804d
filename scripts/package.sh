#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package in build/ (or
# $KIVOR_BUILD_DIR); prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIVOR_BUILD_DIR:-$root/build}
"$root/scripts/deps.sh"
"$root/scripts/build.sh" -DKIVOR_BUILD_TESTS=OFF -DKIVOR_BUILD_BENCH=OFF
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/kivor-vorpel_*.deb
