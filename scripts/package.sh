#!/usr/bin/env bash
# Builds the Debian package from a hardened release build with debug symbols (no sanitizers, no tests) into
# build-release/: the package, its debug symbols (a .ddeb), and what lintian says of them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export ZELVO_BUILD_DIR=${ZELVO_BUILD_DIR:-build-release}
bash scripts/build.sh -DZELVO_SANITIZE=OFF -DZELVO_TESTS=OFF -DZELVO_HARDENING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$ZELVO_BUILD_DIR"
cpack -G DEB -B "$PWD"
ls -1 "$PWD"/*.deb "$PWD"/*.ddeb
lintian --fail-on error,warning --display-info "$PWD"/*.deb "$PWD"/*.ddeb
