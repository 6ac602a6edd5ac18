#!/usr/bin/env bash
# Sets up and builds what is missing, the tests included (VORLIX_TESTS), then runs every test.
#   --sanitize  the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#               in build-asan/; the tools the tests start are sanitized too.
# Further arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "${1:-}" != --sanitize ]; then
  "$top/scripts/setup.sh" --tests
  cd "${VORLIX_BUILD_DIR:-$top/build}"
  export QT_QPA_PLATFORM=offscreen
  exec ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
fi
shift

"$top/scripts/setup.sh" --tests --sanitize
build=${VORLIX_BUILD_DIR:-$top/build-asan}
cd "$build"
export QT_QPA_PLATFORM=offscreen

# Reports go to files, not to stderr: a sanitized tool writes its stderr onto the terminal
# screen the program parses, and a tool that is expected to fail must still not fail this way
# unseen. Every report, from a test or from a tool it started, fails the run below.
logs=$build/sanitizer-logs
rm -rf "$logs"
mkdir -p "$logs"
# Full stacks at allocation, so that leak reports (and the suppressions) name the real caller.
export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$top/scripts/sanitize.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1"

status=0
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@" || status=$?

reports=("$logs"/*)
if [ -e "${reports[0]}" ]; then
  for report in "${reports[@]}"; do
    echo "==== $report"
    cat "$report"
  done
  echo "test: ${#reports[@]} sanitizer report(s), listed above" >&2
  status=1
fi
exit "$status"
