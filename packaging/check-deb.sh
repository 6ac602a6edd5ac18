#!/bin/bash
# Builds the Debian package from a configured and built build folder, shows its metadata,
# installs it with dpkg, converts a generated WAV and a FLAC file with the installed
# vorlix-cli, and removes the package again so the machine stays as it was.
#   packaging/check-deb.sh [BUILD_DIR]        (as root; default build folder: build)
set -euo pipefail

build=$(realpath "${1:-build}")
work=$(mktemp -d "${TMPDIR:-/tmp}/vorlix-deb-XXXXXX")
installed=no
cleanup() {
  if [ "$installed" = yes ]; then
    dpkg -r vorlix >/dev/null && echo "removed the package again"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if dpkg-query -W -f '${Status}' vorlix 2>/dev/null | grep -q 'install ok'; then
  echo "vorlix is installed on this machine already; not touching it" >&2
  exit 1
fi

echo "== building the package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb=$(find "$work/pkg" -maxdepth 1 -name 'vorlix_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "no .deb was made" >&2; exit 1; }
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Package Version Architecture Section Depends Installed-Size
echo "== contents"
dpkg-deb -c "$deb" | awk '{ print $1, $6, $7, $8 }'

echo "== installing"
dpkg -i "$deb"
installed=yes
for file in vorlix vorlix-cli mac.exe flac.exe metaflac.exe lame.exe neroAacEnc.exe neroAacTag.exe sleep.exe; do
  [ -x "/usr/bin/$file" ] || { echo "missing after install: /usr/bin/$file" >&2; exit 1; }
done
[ -f /usr/share/applications/vorlix.desktop ] || { echo "no desktop entry" >&2; exit 1; }
[ -f /usr/share/icons/hicolor/scalable/apps/vorlix.svg ] || { echo "no icon" >&2; exit 1; }

echo "== converting with the installed vorlix-cli"
mkdir "$work/tmp"
sox -n -r 44100 -c 2 -b 16 "$work/a.wav" synth 5 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 "$work/b.wav" synth 5 sine 660 gain -6
flac -s -f --tag=TITLE=Second -o "$work/b.flac" "$work/b.wav"
TMPDIR="$work/tmp" /usr/bin/vorlix-cli -o "$work/out.m4a" "$work/a.wav" "$work/b.flac"
chapters=$(ffprobe -v error -show_entries chapter=id -of csv=p=0 "$work/out.m4a" | wc -l)
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/out.m4a")
echo "output: $chapters chapters, $duration s"
[ "$chapters" -eq 2 ] || { echo "expected 2 chapters" >&2; exit 1; }
[ -z "$(ls -A "$work/tmp")" ] || { echo "temporary files left" >&2; exit 1; }
echo "deb check: all well"
