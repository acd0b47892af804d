#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; with the
# argument "fuzz", also what scripts/fuzz.sh needs (clang with libFuzzer).
# Idempotent, and silent when everything is already there.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libsecret-1-dev
  libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run
  dbus xdg-utils
  # test: a display with a window manager, a private session bus with a keyring,
  # fixture servers with throwaway certificates
  xvfb xauth openbox x11-utils dbus-x11 gnome-keyring libsecret-tools python3 openssl
  # packaging and its checks
  dpkg-dev file gzip desktop-file-utils appstream lintian
)
# fuzzing: the first clang of the distribution that reads the C++ library's <expected>
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
