#!/usr/bin/env bash
# check-skips.sh LOG: fails (status 1) when ctest's output in LOG lists a test as "(Skipped)" and this runs
# as root, where every test of the suite can run. ZELVO_CI_ALLOW_SKIP, an extended regular expression of
# test names, lets a machine that lacks something name the tests it cannot run. Not as root the skipped
# tests are listed and allowed: they are the ones that need root.
set -euo pipefail
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1" | sort -u)
if [ -n "${ZELVO_CI_ALLOW_SKIP:-}" ] && [ -n "$skipped" ]; then
  skipped=$(grep -Ev "$ZELVO_CI_ALLOW_SKIP" <<<"$skipped" || true)
fi
[ -z "$skipped" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "not root, so these tests skipped (CI runs as root, where they must run):" >&2
  sed 's/^/  /' <<<"$skipped" >&2
  exit 0
fi
echo "tests skipped although this runs as root, where every test can run:" >&2
sed 's/^/  /' <<<"$skipped" >&2
exit 1
