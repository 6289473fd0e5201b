#!/usr/bin/env bash
# Builds the program and runs what exists of it on the host: the host
# firmware's smoke run, then the firmware-volume extractor and, once it is
# built, the form model dump over the forms of Debian's OVMF image.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"

out=build/run
mkdir -p "$out"
echo "== host firmware smoke run (files in $out/smoke)"
build/release/tools/firmware-smoke/firmware-smoke "$out/smoke"

image=$(grep -m1 '^OVMF_CODE_IMAGE:' build/release/CMakeCache.txt | cut -d= -f2- || true)
if [ -n "$image" ] && [ -f "$image" ]; then
  echo "== HII package lists of $image (written to $out/ovmf)"
  build/release/tools/fv-extract/fv-extract "$image" "$out/ovmf"
  if [ -x build/release/tools/forms-dump/forms-dump ]; then
    echo "== form model of the OVMF forms"
    build/release/tools/forms-dump/forms-dump "$out"/ovmf/*.hpk | tail -n 1
  fi
fi
