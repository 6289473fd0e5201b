#!/usr/bin/env bash
# Builds the firmware target: clang and lld-link build the product libraries
# and the drivers as PE32+ boot-service drivers in build/firmware (the host
# build is left as it is, but for its string compiler, whose package and ids
# the firmware target takes). The QEMU test (tests/firmware) boots them in OVMF.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/configure.sh
configure release
cmake --build build/release --target setup_strings
cmake -S . -B build/firmware -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/firmware.cmake -DCMAKE_BUILD_TYPE=Release \
  -DSETUP_HOST_STRINGS_DIR="$PWD/build/release/resources/generated" >/dev/null
cmake --build build/firmware -j "$(nproc)"
echo "drivers:"
ls build/firmware/firmware/*.efi
