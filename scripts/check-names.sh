#!/usr/bin/env bash
# Lists the data members and named constants whose names break the naming rule of HACKING.md
# (.clang-tidy holds it) and fails when there is one. Sets up and builds the tree with its
# tests first (scripts/setup.sh --tests), so that clang-tidy reads every source file, the
# tests' included, with the flags of build/compile_commands.json.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh" --tests
build=$(cd "${VORLIX_BUILD_DIR:-$top/build}" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlix-names-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Our own sources only (the build folder holds generated ones), each once: a file compiled
# into several targets, such as a test folder's shared fixture, would be read once for each.
mkdir "$work/db"
python3 - "$build" "$work/db/compile_commands.json" >"$work/files" <<'EOF'
import json, os, sys
build, out = sys.argv[1], sys.argv[2]
with open(os.path.join(build, "compile_commands.json")) as f:
    entries = json.load(f)
first = {}
for entry in entries:
    path = os.path.join(entry["directory"], entry["file"])
    if not path.startswith(build + "/"):
        first.setdefault(path, entry)
with open(out, "w") as f:
    json.dump(list(first.values()), f)
print("\n".join(sorted(first)))
EOF

status=0
xargs -P "$(nproc)" -n 1 clang-tidy -p "$work/db" --quiet <"$work/files" >"$work/out" \
  2>"$work/err" || status=$?
# A file clang-tidy could not read would otherwise pass unseen.
if grep -E ': (fatal )?error: ' "$work/out" >&2 ||
  { [ "$status" -ne 0 ] && cat "$work/err" >&2; }; then
  echo "check-names: clang-tidy could not read every file (above)" >&2
  exit 2
fi

# Closure captures count as members to clang-tidy; they are not ours to name.
kinds='public member|private member|protected member|global constant|class constant'
found=$(grep -E "warning: invalid case style for ($kinds)" "$work/out" | grep -v "^$build/" |
  sed -E ":a; s#(^|/)[^/.][^/]*/\.\./#\1#; ta; s#^$top/##" |
  sed -E "s#:[0-9]+: warning: invalid case style for#:#; s# \[readability-identifier-naming\]##" |
  sort -u | sort -t: -k1,1 -k2,2n) || true
if [ -n "$found" ]; then
  echo "$found"
  echo "check-names: $(wc -l <<<"$found") name(s) break the naming rule" >&2
  exit 1
fi
echo "check-names: every name in $(wc -l <"$work/files") files follows the rule"
