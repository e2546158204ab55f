#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Voxtrel need.
# The one list of them lives here; the other scripts call this one.
set -euo pipefail

PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libxkbcommon-dev qt6-translations-l10n
    libsimdjson-dev libxlsxwriter-dev libsodium-dev libcurl4-openssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev locales
    xvfb xauth fonts-dejavu-core fonts-noto-color-emoji desktop-file-utils python3-openpyxl python3-jsonpatch minisign openssl
    json-schema-test-suite
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
