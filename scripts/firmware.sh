#!/usr/bin/env bash
# Builds the firmware target: clang and lld-link build the product libraries
# and the drivers as PE32+ boot-service drivers in build/firmware (the host
# build is left as it is). The QEMU test (tests/firmware) boots them in OVMF.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/firmware -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/firmware.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/firmware -j "$(nproc)"
echo "drivers:"
ls build/firmware/firmware/*.efi
