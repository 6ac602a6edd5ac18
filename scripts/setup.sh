#!/usr/bin/env bash
# Installs the Debian packages Vorlix needs (only those missing) and builds it into build/.
#   --sanitize  build with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
#   --fuzz      only install what the fuzz targets need (fuzz/run.sh builds them)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

mode=plain
case "${1:-}" in
  --sanitize) mode=sanitize ;;
  --fuzz) mode=fuzz ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--fuzz]" >&2; exit 2 ;;
esac

packages=(
  g++ cmake pkg-config make
  qt6-base-dev qt6-svg-dev libvterm-dev libtag1-dev libcurl4-openssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  flac lame
  libgtest-dev libgmock-dev
  # test fixtures and third-party readers of our output
  ffmpeg mediainfo sox id3v2 libjmac-java default-jre-headless
  # more readers of our MP4 files (tests/interop); TagLib's is built from libtag1-dev
  python3-mutagen atomicparsley libimage-exiftool-perl faad mpv
  gstreamer1.0-tools gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good gstreamer1.0-libav
  xvfb xauth python3
)
# libFuzzer comes with clang's runtime libraries, which plain clang does not pull in.
fuzz_packages=(clang libclang-rt-14-dev)
[ "$mode" != fuzz ] || packages+=("${fuzz_packages[@]}")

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
[ "$mode" != fuzz ] || exit 0

if [ "$mode" = sanitize ]; then
  build=${VORLIX_BUILD_DIR:-$top/build-asan}
  # A folder configured earlier without the sanitizers is switched over, not reused as it is.
  if ! grep -qs '^VORLIX_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
    cmake -S "$top" -B "$build" -DVORLIX_SANITIZE=ON ${VORLIX_CMAKE_ARGS:-}
  fi
else
  build=${VORLIX_BUILD_DIR:-$top/build}
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" ${VORLIX_CMAKE_ARGS:-}
  fi
fi
cmake --build "$build" -j "$(nproc)"
