#!/usr/bin/env bash
# Lists the data members and named constants whose names break the naming rule of HACKING.md
# (.clang-tidy holds it) and fails when there is one. Needs clang-tidy and a build's
# compile_commands.json.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VORLIX_BUILD_DIR:-$top/build}
command -v clang-tidy >/dev/null || {
  echo "check-names: clang-tidy is missing (apt-get install clang-tidy)" >&2
  exit 2
}
[ -f "$build/compile_commands.json" ] || {
  echo "check-names: no $build/compile_commands.json; run scripts/setup.sh first" >&2
  exit 2
}

# Closure captures count as members to clang-tidy; they are not ours to name.
kinds='public member|private member|protected member|global constant|class constant'
# Our own sources only: the build folder holds generated ones.
mapfile -t files < <(grep -o '"file": *"[^"]*"' "$build/compile_commands.json" |
  sed 's/^"file": *"\(.*\)"$/\1/' | grep -v "^$build/" | sort -u)
found=$(printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null |
  grep -E "warning: invalid case style for ($kinds)" | grep -v "^$build/" |
  sed -E ":a; s#(^|/)[^/.][^/]*/\.\./#\1#; ta; s#^$top/##" |
  sed -E "s#:[0-9]+: warning: invalid case style for#:#; s# \[readability-identifier-naming\]##" |
  sort -u | sort -t: -k1,1 -k2,2n) || true
if [ -n "$found" ]; then
  echo "$found"
  echo "check-names: $(wc -l <<<"$found") name(s) break the naming rule" >&2
  exit 1
fi
echo "check-names: every name follows the rule"
