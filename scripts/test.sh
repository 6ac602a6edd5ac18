#!/usr/bin/env bash
# Sets up and builds what is missing, then runs every test.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
cd "${VORLIX_BUILD_DIR:-$top/build}"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
