#!/usr/bin/env bash
# Installs what Disc Vault needs to build and test on Debian 12 (as root or with sudo).
# Usage: scripts/setup.sh [package]  (package: also the tools that make and check the .deb)
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev
  libiscsi-dev tgt qemu-system-x86 busybox-static cpio
  libssl-dev nlohmann-json3-dev
  fonts-noto-cjk
  clang-format
  clang libclang-rt-14-dev
  locales
)
if [ "${1:-}" = package ]; then
  packages+=(dpkg-dev fakeroot file librsvg2-bin desktop-file-utils appstream lintian bash-completion
             man-db bsdextrautils)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales some tests switch to: decimal commas, Turkish letter case, the program's languages.
for name in de_DE tr_TR zh_TW ja_JP; do
  locale -a 2>/dev/null | grep -qix "$name.utf-\?8" || $SUDO localedef -i "$name" -f UTF-8 "$name.UTF-8"
done
