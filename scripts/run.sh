#!/usr/bin/env bash
# Sets everything up, builds the one program it starts, and starts it (zelvo-update; --gui starts the
# desktop program). The build's output goes to $BUILD/run-build.log, so that the program's own output
# (--version, --status --json) is all that reaches standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2
BUILD=${ZELVO_BUILD_DIR:-build}
JOBS=${ZELVO_JOBS:-$(nproc)}
target=zelvo-update
program=src/cli/zelvo-update
if [ "${1:-}" = "--gui" ]; then
  shift
  target=zelvo-updater
  program=src/gui/zelvo-updater
fi
mkdir -p "$BUILD"
if ! { cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$BUILD" -j "$JOBS" --target "$target"; } >"$BUILD/run-build.log" 2>&1; then
  tail -n 40 "$BUILD/run-build.log" >&2
  echo "run: the build of $target failed (the whole log is in $BUILD/run-build.log)" >&2
  exit 1
fi
exec "$BUILD/$program" "$@"
