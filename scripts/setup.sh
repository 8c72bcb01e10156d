#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing. Works as root and through sudo.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev qt6-translations-l10n libpugixml-dev libssl-dev libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nginx-light libnginx-mod-stream curl openssl
  libcurl4-openssl-dev tinyproxy prometheus
  clang libclang-rt-14-dev
  util-linux passwd policykit-1 dpkg-dev file lintian binutils
  fonts-dejavu-core
  systemd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
# Package scripts must not start services (nginx) on the machine: the tests start their own.
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 apt-get install -y -qq --no-install-recommends "${missing[@]}"
