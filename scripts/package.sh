#!/usr/bin/env bash
# Builds the Debian package from a release build (no sanitizers, no tests) into build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export ZELVO_BUILD_DIR=${ZELVO_BUILD_DIR:-build-release}
bash scripts/build.sh -DZELVO_SANITIZE=OFF -DZELVO_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cd "$ZELVO_BUILD_DIR"
cpack -G DEB -B "$PWD"
ls -1 "$PWD"/*.deb
