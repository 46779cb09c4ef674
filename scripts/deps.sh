#!/bin/bash
# Installs the Debian packages the project builds and tests with, only those
# that are missing. Runs apt-get only when something is missing.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenh264-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev
  libarchive-dev zlib1g-dev
  fonts-wqy-zenhei unicode-data
  ffmpeg xorriso
)
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
