#!/usr/bin/env bash
# Sets up and builds what is missing, then starts Vorlix.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
exec "${VORLIX_BUILD_DIR:-$top/build}/bin/vorlix" "$@"
