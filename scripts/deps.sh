#!/bin/bash
# Installs the Debian packages the project builds and tests with, only those
# that are missing. Runs apt-get only when something is missing.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenh264-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev
  libarchive-dev zlib1g-dev
  fonts-wqy-zenhei unicode-data
  ffmpeg xorriso
)
# The Windows programs: winelib (winegcc, wrc), Wine to run them, Xvfb for
# the tests, Chinese dialog fonts. Without Wine's recommendations (about
# 800 MB instead of several GB).
WIN_PKGS=(wine64 wine64-tools libwine-dev fonts-wine xvfb xauth fonts-wqy-microhei)
missing_of() {  # packages of the list that are not installed
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}
mapfile -t missing < <(missing_of "${PKGS[@]}")
mapfile -t win_missing < <(missing_of "${WIN_PKGS[@]}")
if [ ${#missing[@]} -gt 0 ] || [ ${#win_missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]} ${win_missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  fi
  if [ ${#win_missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${win_missing[@]}"
  fi
fi
