#!/bin/bash
# Builds the Debian package in its own build folder (scripts/setup.sh --package: Release,
# Debian's hardening flags, stripped) with SOURCE_DATE_EPOCH, packs it twice and checks that
# both are the same bytes, checks its description, checks it with lintian,
# desktop-file-validate and appstreamcli, installs it with dpkg, converts a WAV, a FLAC, an
# MP3 and an APE file with the installed /usr/bin/vorlix-cli, starts the window, reads the
# manual page, and removes the package again, checking that nothing of it is left. Any error
# of any checker fails the run.
#   packaging/check-deb.sh        (as root, on a machine whose packages may be changed)
# VORLIX_BUILD_DIR names another build folder (default build-deb); SOURCE_DATE_EPOCH, when
# set, the time stamp of everything in the package (default: the changelog's last entry).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

fail() {
  echo "check-deb: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || fail "installs a package system-wide: run it as root"
if dpkg-query -W -f '${Status}' vorlix 2>/dev/null | grep -q 'install ok'; then
  fail "vorlix is installed on this machine already; not touching it"
fi

# Every time stamp in the package, from the build (the window's icon resource) to the
# packing, is this one, so the same sources give the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  changed=$(sed -n 's/^ -- .*>  //p' "$top/packaging/debian/changelog" | head -n 1)
  SOURCE_DATE_EPOCH=$(date -d "$changed" +%s) || fail "no date in packaging/debian/changelog"
fi
export SOURCE_DATE_EPOCH

"$top/scripts/setup.sh" --package
build=${VORLIX_BUILD_DIR:-$top/build-deb}

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlix-deb-XXXXXX")
installed=no
cleanup() {
  if [ "$installed" = yes ]; then
    dpkg -r vorlix >/dev/null && echo "removed the package again"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

pack() {
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/$1" >"$work/$1.log" || {
    cat "$work/$1.log" >&2
    exit 1
  }
  find "$work/$1" -maxdepth 1 -name 'vorlix_*.deb' | head -n 1
}
echo "== building the package"
deb=$(pack pkg)
[ -n "$deb" ] || fail "no .deb was made"
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
# A second later, packed again: a time of packing that got in would show.
sleep 1
again=$(pack pkg-again)
cmp "$deb" "$again" || fail "packed twice, the package is not the same bytes"
echo "packed again: the same bytes ($(sha256sum "$deb" | cut -c1-16))"
dpkg-deb -f "$deb" Package Version Architecture Section Depends Installed-Size Description
# CMake joins a list with ';', which would start the description's lines.
! dpkg-deb -f "$deb" Description | grep -q '^ ;' || fail "the description's lines start with ';'"
echo "== contents"
dpkg-deb -c "$deb" | awk '{ print $1, $6, $7, $8 }'

echo "== lintian"
lintian -EvIL +pedantic --fail-on error,warning "$deb" || fail "lintian found errors or warnings"
echo "== desktop entry and AppStream metadata"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/vorlix.desktop" ||
  fail "desktop-file-validate failed"
# The addresses name the maker's site, which a check here cannot reach.
appstreamcli validate --no-net "$work/root/usr/share/metainfo/example.quendal.vorlix.metainfo.xml" ||
  fail "appstreamcli validate failed"

echo "== hardening and stripping"
# lintian reports a missing bind-now or fortification only as information, so each program
# is read here: position-independent, relocations read-only and bound at start, a stack
# protector, fortified calls, and no symbol table or debug sections.
for program in "$work"/root/usr/libexec/vorlix/*; do
  [ ! -L "$program" ] || continue
  name=$(basename "$program")
  # Read whole first: grep -q would stop readelf early, which pipefail counts as a failure.
  dynamic=$(readelf -d "$program") segments=$(readelf -lW "$program")
  symbols=$(readelf --dyn-syms -W "$program") sections=$(readelf -SW "$program")
  grep -q 'FLAGS_1.*NOW.*PIE' <<<"$dynamic" || fail "$name: not PIE bound at start"
  grep -q GNU_RELRO <<<"$segments" || fail "$name: no read-only relocations"
  grep -q '__stack_chk_fail@' <<<"$symbols" || fail "$name: no stack protector"
  fortified=$(grep '_chk@' <<<"$symbols" | grep -v __stack_chk_fail || true)
  [ -n "$fortified" ] || fail "$name: no fortified calls"
  ! grep -qE '\.symtab|\.debug_' <<<"$sections" || fail "$name: not stripped"
  echo "$name: PIE, bind now, RELRO, stack protector, fortified, stripped"
done

echo "== installing"
dpkg -i "$deb"
installed=yes
folder=/usr/libexec/vorlix
for file in vorlix vorlix-cli mac.exe flac.exe metaflac.exe lame.exe neroAacEnc.exe neroAacTag.exe sleep.exe; do
  [ -x "$folder/$file" ] || fail "missing after install (or a dangling link): $folder/$file"
done
for program in vorlix vorlix-cli; do
  [ "$(readlink "/usr/bin/$program")" = "../libexec/vorlix/$program" ] ||
    fail "/usr/bin/$program is not the relative link into $folder"
done
# The version is read back from a section of the program file, which stripping must keep.
version=$(/usr/bin/vorlix-cli --version)
[[ $version == "vorlix-cli $(dpkg-deb -f "$deb" Version)"* ]] || fail "vorlix-cli --version says '$version'"
echo "$version"
[ -f /usr/share/applications/vorlix.desktop ] || fail "no desktop entry"
[ -f /usr/share/icons/hicolor/scalable/apps/vorlix.svg ] || fail "no icon"

echo "== converting WAV, FLAC, MP3 and APE with the installed vorlix-cli"
mkdir "$work/tmp" "$work/in"
for tone in 440 550 660 770; do
  sox -n -r 44100 -c 2 -b 16 "$work/in/$tone.wav" synth 3 sine "$tone" gain -6
done
flac -s -f --tag=TITLE=Second -o "$work/in/b.flac" "$work/in/550.wav"
lame --quiet --tt Third "$work/in/660.wav" "$work/in/c.mp3"
jmac c2 "$work/in/770.wav" "$work/in/d.ape" >/dev/null
[ -s "$work/in/d.ape" ] || fail "jmac made no APE file"
TMPDIR="$work/tmp" /usr/bin/vorlix-cli -o "$work/out.m4a" \
  "$work/in/440.wav" "$work/in/b.flac" "$work/in/c.mp3" "$work/in/d.ape"
chapters=$(ffprobe -v error -show_entries chapter=id -of csv=p=0 "$work/out.m4a" | wc -l)
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/out.m4a")
codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$work/out.m4a")
echo "output: $codec, $chapters chapters, $duration s"
[ "$codec" = aac ] || fail "expected AAC audio, found '$codec'"
[ "$chapters" -eq 4 ] || fail "expected 4 chapters"
awk -v d="$duration" 'BEGIN { exit !(d > 11.5 && d < 12.5) }' || fail "expected 12 s of audio"
[ -z "$(ls -A "$work/tmp")" ] || fail "temporary files left"

echo "== starting the installed window"
# Still running after three seconds: its libraries, Qt's plugins and its icon were found.
mkdir "$work/home"
status=0
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=offscreen \
  timeout 3 /usr/bin/vorlix >"$work/window.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "/usr/bin/vorlix ended with $status: $(cat "$work/window.log")"
echo "the window ran until stopped"

echo "== manual page"
page=$(MANWIDTH=80 MANPAGER=cat man vorlix-cli 2>&1) || fail "man vorlix-cli failed: $page"
grep -q 'vorlix-cli - convert WAV, FLAC, APE and MP3' <<<"$page" || fail "man vorlix-cli shows no page"
grep -q -- '--separate' <<<"$page" || fail "man vorlix-cli shows no options"
man -w vorlix >/dev/null || fail "no manual page vorlix(1)"

echo "== removing"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' >"$work/paths"
dpkg -r vorlix
installed=no
left=$(dpkg-query -W -f '${Status}' vorlix 2>/dev/null || true)
case $left in "" | *not-installed) ;; *) fail "dpkg still knows the package: $left" ;; esac
# Shared folders such as /usr/share/man stay; everything that is only the package's goes.
while read -r path; do
  [ -n "$path" ] || continue
  if [ -L "$path" ] || [ -f "$path" ]; then
    fail "left behind: $path"
  fi
done <"$work/paths"
for path in "$folder" /usr/share/doc/vorlix; do
  [ ! -e "$path" ] || fail "left behind: $path"
done
echo "deb check: all well"
