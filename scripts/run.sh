#!/usr/bin/env bash
# Builds the program and runs what exists of it on the host: the host
# firmware's smoke run, then the firmware-volume extractor and the form
# model dump over the forms of Debian's OVMF image. Everything it writes
# goes to build/run/ (smoke/, ovmf/, forms.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
bash scripts/deps.sh
configure release
cmake --build build/release -j "$(nproc)"

out=build/run
mkdir -p "$out"
echo "== host firmware smoke run (files in $out/smoke)"
build/release/tools/firmware-smoke/firmware-smoke "$out/smoke"

image=$(grep -m1 '^OVMF_CODE_IMAGE:' build/release/CMakeCache.txt | cut -d= -f2- || true)
if [ -n "$image" ] && [ -f "$image" ]; then
  echo "== HII package lists of $image (written to $out/ovmf)"
  rm -rf "$out/ovmf"
  build/release/tools/fv-extract/fv-extract "$image" "$out/ovmf"
  echo "== form model of the OVMF forms (whole dump in $out/forms.txt)"
  build/release/tools/forms-dump/forms-dump "$out"/ovmf/*.hpk >"$out/forms.txt"
  tail -n 1 "$out/forms.txt"
fi
