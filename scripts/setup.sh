#!/usr/bin/env bash
# Installs the Debian packages Vorlix needs (only those missing) and builds it into build/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  g++ cmake pkg-config make
  qt6-base-dev libvterm-dev libtag1-dev libcurl4-openssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  flac lame
  libgtest-dev libgmock-dev
  # test fixtures and third-party readers of our output
  ffmpeg mediainfo sox id3v2 libjmac-java default-jre-headless
  xvfb xauth python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=${VORLIX_BUILD_DIR:-$top/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" ${VORLIX_CMAKE_ARGS:-}
fi
cmake --build "$build" -j "$(nproc)"
