#!/usr/bin/env bash
# Sets everything up, builds, and starts the program (zelvo-update; --gui starts the desktop program).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
if [ "${1:-}" = "--gui" ]; then
  shift
  exec build/src/gui/zelvo-updater "$@"
fi
exec build/src/cli/zelvo-update "$@"
