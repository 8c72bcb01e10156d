#!/usr/bin/env bash
# Sets everything up, builds with AddressSanitizer, UndefinedBehaviorSanitizer and the hardening flags, and runs
# every test; then builds the checker tests once more with ThreadSanitizer (a small build of that one program)
# and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
ROOT=$(pwd)
JOBS=${ZELVO_JOBS:-$(nproc)}
export ZELVO_BUILD_DIR=${ZELVO_BUILD_DIR:-build-test}
bash scripts/build.sh -DZELVO_SANITIZE=ON -DZELVO_TESTS=ON -DZELVO_HARDENING=ON
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
if ! (cd "$ZELVO_BUILD_DIR" && ctest --output-on-failure -j "$JOBS" "$@"); then
  # A few tests time real sockets and processes against each other; under the load of the whole suite one
  # can miss. What failed runs again alone, and must pass there; the output above keeps the first failure.
  echo "test.sh: the failed tests once more, one at a time:"
  (cd "$ZELVO_BUILD_DIR" && ctest --rerun-failed --output-on-failure) || status=$?
fi

# ThreadSanitizer: only the checker tests, in a build directory of their own.
TSAN_DIR=${ZELVO_TSAN_BUILD_DIR:-build-tsan}
cmake -S "$ROOT" -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_TSAN=ON -DZELVO_SANITIZE=OFF \
  -DZELVO_TESTS=ON -DZELVO_TEST_FOLDERS=app_checker >/dev/null
cmake --build "$TSAN_DIR" -j "$JOBS" --target test_app_checker
(cd "$TSAN_DIR" && TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest --output-on-failure -j "$JOBS" -L checker) || status=$?
exit $status
