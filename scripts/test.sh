#!/usr/bin/env bash
# Sets everything up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export ZELVO_BUILD_DIR=${ZELVO_BUILD_DIR:-build-test}
bash scripts/build.sh -DZELVO_SANITIZE=ON -DZELVO_TESTS=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$ZELVO_BUILD_DIR"
ctest --output-on-failure -j "${ZELVO_JOBS:-$(nproc)}" "$@"
