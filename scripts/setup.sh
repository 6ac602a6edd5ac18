#!/usr/bin/env bash
# Installs the Debian packages Vorlix needs (only those missing) and builds it into build/:
# the program and its tools.
#   --tests     the tests and benchmarks too (VORLIX_TESTS); a folder configured without them
#               is switched on
#   --sanitize  build with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
#   --fuzz      only install what the fuzz targets need (fuzz/run.sh builds them)
#   --package   the package's build into build-deb/: Release, stripped when packed, with
#               Debian's hardening flags; and the checkers packaging/check-deb.sh runs
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  echo "usage: $0 [--tests] [--sanitize|--fuzz|--package]" >&2
  exit 2
}
mode=plain
tests=no
for arg in "$@"; do
  case "$arg" in
    --tests) tests=yes ;;
    --sanitize | --fuzz | --package)
      [ "$mode" = plain ] || usage
      mode=${arg#--}
      ;;
    *) usage ;;
  esac
done

packages=(
  g++ cmake pkg-config make
  qt6-base-dev qt6-svg-dev libvterm-dev libtag1-dev libcurl4-openssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libebur128-dev
  flac lame
  libgtest-dev libgmock-dev
  # test fixtures and third-party readers of our output
  ffmpeg mediainfo sox id3v2 libjmac-java default-jre-headless
  # the README's library run on several machines at once (tests/cli)
  parallel
  # the sizes, types and orientation of the covers carried
  imagemagick
  # more readers of our MP4 files (tests/interop); TagLib's is built from libtag1-dev
  python3-mutagen atomicparsley libimage-exiftool-perl faad mpv
  gstreamer1.0-tools gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good gstreamer1.0-libav
  xvfb xauth python3
  # a private session bus for the window's desktop notices (tests/app)
  dbus-daemon
  # the validators of the package's desktop entry, metadata and manual pages
  desktop-file-utils appstream man-db
  # scripts/check.sh: the layout and the naming rule
  clang-format clang-tidy
)
# libFuzzer comes with clang's runtime libraries, which plain clang does not pull in.
fuzz_packages=(clang libclang-rt-14-dev)
[ "$mode" != fuzz ] || packages+=("${fuzz_packages[@]}")
# lintian alone brings some eighty packages, so only the package check installs it.
package_packages=(dpkg-dev file lintian)
[ "$mode" != package ] || packages+=("${package_packages[@]}")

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

# The options this run needs. A folder is configured the first time, and again when it was
# configured earlier without one of them: switched over, not reused as it is.
options=()
[ "$tests" = no ] || options+=(VORLIX_TESTS)
[ "$mode" != sanitize ] || options+=(VORLIX_SANITIZE)
defines=("${options[@]/#/-D}")
defines=("${defines[@]/%/=ON}")
configure() {
  local build=$1 option stale=no
  [ -f "$build/CMakeCache.txt" ] || stale=yes
  for option in "${options[@]}"; do
    grep -qs "^$option:BOOL=ON\$" "$build/CMakeCache.txt" || stale=yes
  done
  [ "$stale" = no ] || cmake -S "$top" -B "$build" "${defines[@]}" ${VORLIX_CMAKE_ARGS:-}
}

if [ "$mode" = sanitize ]; then
  build=${VORLIX_BUILD_DIR:-$top/build-asan}
  configure "$build"
elif [ "$mode" = package ]; then
  build=${VORLIX_BUILD_DIR:-$top/build-deb}
  # What Debian's own builds use: fortified functions, stack protector, read-only
  # relocations bound at start, position-independent executables. dpkg-buildflags maps
  # the folder it runs in to "." in the debug names.
  flags() { (cd "$top" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
  cppflags=$(flags CPPFLAGS)
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$(flags CFLAGS) $cppflags" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $cppflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
    "${defines[@]}" ${VORLIX_CMAKE_ARGS:-}
else
  build=${VORLIX_BUILD_DIR:-$top/build}
  configure "$build"
fi
cmake --build "$build" -j "$(nproc)"
