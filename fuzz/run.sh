#!/usr/bin/env bash
# Builds the fuzz targets into build-fuzz/ (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer), makes their seed corpora and runs each target.
#   bash fuzz/run.sh [SECONDS [TARGET...]]
# SECONDS per target, 60 unless given; TARGET names such as registry or fuzz_registry, all
# unless given; VORLIX_FUZZ_JOBS=N runs N targets at a time (one unless set). The corpora
# grow in build-fuzz/fuzz-work/corpus/ from run to run; inputs that fail this run land in
# build-fuzz/fuzz-work/findings/<target>/, and the run then fails.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
[ $# -eq 0 ] || shift
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS [TARGET...]]" >&2; exit 2 ;;
esac

"$top/scripts/setup.sh" --fuzz
build=${VORLIX_FUZZ_BUILD_DIR:-$top/build-fuzz}
if ! grep -qs '^VORLIX_FUZZ:BOOL=ON$' "$build/CMakeCache.txt"; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DVORLIX_FUZZ=ON -DVORLIX_SANITIZE=ON
fi
cmake --build "$build" -j "$(nproc)" --target vorlix_fuzz_all
bin=$build/fuzz

targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do targets+=("fuzz_${t#fuzz_}"); done
else
  for f in "$bin"/fuzz_*; do
    name=$(basename "$f")
    [ "$name" = fuzz_seeds ] || targets+=("$name")
  done
fi
for t in "${targets[@]}"; do
  [ -x "$bin/$t" ] || { echo "fuzz: no target $t" >&2; exit 2; }
done

work=$build/fuzz-work
seeds=$work/seeds
rm -rf "$seeds" "$work/logs" "$work/findings"
mkdir -p "$seeds" "$work/logs" "$work/corpus" "$work/findings"
# The targets write their input to a file for the readers that take a file name: in memory
# where there is room for it.
scratch=$(mktemp -d "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/vorlix-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# ---- seeds --------------------------------------------------------------------------
fixtures=$scratch/fixtures
mkdir -p "$fixtures" "$seeds"/{wavinfo,apetag,id3,versionblock,versionfile}
for layout in "44100 2 16 signed-integer" "8000 1 8 unsigned-integer" "48000 2 24 signed-integer" \
            "22050 1 32 floating-point"; do
  read -r rate channels bits encoding <<<"$layout"
  sox -q -n -r "$rate" -c "$channels" -b "$bits" -e "$encoding" \
      "$seeds/wavinfo/sine-$rate-$channels-$bits.wav" synth 0.01 sine 440
done
sox -q -n -r 44100 -c 2 -b 16 "$fixtures/tone.wav" synth 0.05 sine 440
sox -q "$fixtures/tone.wav" -t w64 "$seeds/wavinfo/sox.w64"
ffmpeg -v error -i "$fixtures/tone.wav" -rf64 always "$seeds/wavinfo/ffmpeg-rf64.wav"
lame --quiet -b 32 --tt "Title" --ta "Artist" --tl "Album" --ty 2024 --tn 3/12 --tg Jazz \
     --tc "A comment" --add-id3v2 "$fixtures/tone.wav" "$seeds/id3/both.mp3"
lame --quiet -b 32 --tt "Only v1" --id3v1-only "$fixtures/tone.wav" "$seeds/id3/v1.mp3"
lame --quiet -b 32 --tt "Ünïcode v2" --ta "Ärtist" --id3v2-only --id3v2-utf16 \
     "$fixtures/tone.wav" "$seeds/id3/v2-utf16.mp3"
lame --quiet -b 32 "$fixtures/tone.wav" "$seeds/id3/untagged.mp3"
cp "$seeds/id3/untagged.mp3" "$seeds/id3/id3v2-tool.mp3"
id3v2 -2 -t "Tool title" -a "Tool artist" -A "Tool album" -y 1999 -T 7 -g 8 \
      -c "desc:comment with a description" "$seeds/id3/id3v2-tool.mp3"
# A Monkey's Audio body for the tag seeds, when the Java encoder is there.
ape_body=()
if command -v jmac >/dev/null && sox -q -n -r 8000 -c 1 -b 16 "$fixtures/short.wav" synth 0.02 sine 300 &&
   jmac c2 "$fixtures/short.wav" "$fixtures/short.ape" >/dev/null 2>&1; then
  ape_body=("$fixtures/short.ape")
  cp "$fixtures/short.ape" "$seeds/apetag/untagged.ape"
fi
python3 "$top/fuzz/seeds/seeds.py" "$seeds" "${ape_body[@]}"
flac --totally-silent -o "$fixtures/tone.flac" "$fixtures/tone.wav"
# A CD-format FLAC file with a CUESHEET block, and the same with the sheet as a comment too.
mkdir -p "$seeds/cuesheet"
sox -q -n -r 44100 -c 2 -b 16 "$fixtures/cd.wav" synth 1 sine 440
printf 'FILE "cd.wav" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 00 00:00:30\n  INDEX 01 00:00:40\n' \
  >"$fixtures/cd.cue"
flac --totally-silent --cuesheet="$fixtures/cd.cue" -o "$seeds/cuesheet/block.flac" "$fixtures/cd.wav"
cp "$seeds/cuesheet/block.flac" "$seeds/cuesheet/comment.flac"
metaflac --set-tag-from-file=CUESHEET="$fixtures/cd.cue" "$seeds/cuesheet/comment.flac"
cp "$fixtures/tone.flac" "$seeds/wavinfo/not-a-wav.flac"
flac --totally-silent -d --force-rf64-format -o "$seeds/wavinfo/flac-rf64.wav" "$fixtures/tone.flac"
# The layout reader beneath the header reader takes the same files; the MP3 frame reader the
# MP3 files of the tag seeds.
cp -r "$seeds/wavinfo" "$seeds/wavlayout"
cp -r "$seeds/id3" "$seeds/mp3layout"
"$bin/fuzz_seeds" "$seeds/versionblock"
# Small ELF files with and without the version section, 64- and 32-bit.
printf 'void _start(void) { for (;;) {} }\n' >"$fixtures/tiny.c"
for width in 64 32; do
  if clang -m$width -nostdlib -static -Os -s -Wl,--build-id=none -o "$fixtures/tiny$width" \
       "$fixtures/tiny.c" 2>/dev/null; then
    cp "$fixtures/tiny$width" "$seeds/versionfile/no-section-$width.elf"
    for block in "$seeds"/versionblock/*.bin; do
      objcopy --add-section ".vorlix_version=$block" --set-section-flags .vorlix_version=readonly \
              "$fixtures/tiny$width" "$seeds/versionfile/$(basename "$block" .bin)-$width.elf"
    done
  fi
done

# ---- runs ---------------------------------------------------------------------------
# The fuzzer finds the faults itself; sanitizer reports stop the target at the input.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TMPDIR=$scratch
run_target() {
  local t=$1 name=${1#fuzz_}
  local corpus=$work/corpus/$name findings=$work/findings/$name log=$work/logs/$name.log
  mkdir -p "$corpus" "$findings"
  local seed_dirs=()
  [ ! -d "$seeds/$name" ] || seed_dirs=("$seeds/$name")
  local result=ok
  "$bin/$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${seed_dirs[@]}" \
            >"$log" 2>&1 || result="FAILED, see $log"
  local runs speed
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf '%-24s %12s %10s %s\n' "$name" "${runs:-?}" "${speed:-?}" "$result" >"$work/logs/$name.result"
}

jobs=${VORLIX_FUZZ_JOBS:-1}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
done
wait

status=0
printf '%-24s %12s %10s %s\n' target executions exec/s result
for t in "${targets[@]}"; do
  cat "$work/logs/${t#fuzz_}.result"
  grep -q ' ok$' "$work/logs/${t#fuzz_}.result" || status=1
done
if [ -n "$(find "$work/findings" -type f -print -quit)" ]; then
  echo "fuzz: failing inputs kept:" >&2
  find "$work/findings" -type f >&2
  status=1
fi
exit "$status"
