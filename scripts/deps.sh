#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the simulator need,
# only when one of them is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev lld-14 llvm-14
  libfreetype-dev zlib1g-dev libpng-dev liblzma-dev uthash-dev libmbedtls-dev
  libgtest-dev libgmock-dev libbenchmark-dev libturbojpeg0-dev libjpeg-turbo-progs openssl
  libsdl2-dev libncurses-dev libcairo2-dev libpixman-1-dev
  ovmf ovmf-ia32 qemu-efi-aarch64 qemu-system-x86 fonts-dejavu-core fonts-unifont
  fonts-droid-fallback python3-fonttools
  lomiri-wallpapers-16.04 adwaita-icon-theme mtools dosfstools netpbm
  iproute2 nftables pppoe ppp user-mode-linux kmod
  liblwip-dev dnsmasq-base nginx-light ethtool curl python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Source packages of the firmware target (not installed; unpacked under build/).
bash "$(dirname "$0")/debian-sources.sh"
