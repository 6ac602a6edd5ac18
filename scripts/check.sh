#!/usr/bin/env bash
# The checks CI runs before the tests: every data member and named constant follows the
# naming rule of HACKING.md (scripts/check-names.sh, which sets up and builds the tree with
# its tests), and every C++ file is laid out as .clang-format says. Either one's violation
# fails the run; both are always run.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

status=0
bash scripts/check-names.sh || status=1

# The files of the tree, new ones included, not the build folders' generated ones.
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' |
  sort -u | while read -r f; do [ ! -f "$f" ] || echo "$f"; done)
if clang-format --dry-run --Werror "${files[@]}"; then
  echo "check: every one of ${#files[@]} files is laid out as .clang-format says"
else
  echo "check: the files above are not laid out as .clang-format says (clang-format -i)" >&2
  status=1
fi
exit "$status"
