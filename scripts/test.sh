#!/usr/bin/env bash
# Builds and runs every test: once with g++ (optimised), once with clang and
# AddressSanitizer + UndefinedBehaviorSanitizer; then replays every fuzz
# target over its seeds (tests/fuzz-seeds/NAME), so that an input that once
# found a fault fails the run when the fault comes back.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
bash scripts/deps.sh

jobs=$(nproc)
status=0

echo "== layers"
# The check itself on small trees, then the product folders' includes and
# CMake links (the built libraries' symbols are a test of their own).
bash scripts/check-layers.sh --self-test || status=1
bash scripts/check-layers.sh || status=1

configure release
cmake --build build/release -j "$jobs"

configure asan
cmake --build build/asan -j "$jobs"

# Only the fuzz targets (and what they link) are built here.
configure fuzz
cmake --build build/fuzz -j "$jobs" --target fuzz_targets

echo "== tests (gcc, optimised)"
ctest --test-dir build/release --output-on-failure -j "$jobs" || status=1

echo "== tests (clang, address and undefined-behaviour sanitizers)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" || status=1

echo "== fuzz targets over their seeds"
for fuzzer in $(fuzz_targets); do
  name=$(basename "$fuzzer")
  seeds=tests/fuzz-seeds/$name
  if [ ! -d "$seeds" ]; then
    # Still run once (over the empty input); seeds belong in $seeds.
    echo "$name: no seeds in $seeds, running the empty input only"
    seeds=build/fuzz/no-seeds
    mkdir -p "$seeds"
  fi
  if ! log=$(UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$fuzzer" -runs=0 "$seeds" 2>&1); then
    echo "$log" | tail -n 40
    echo "$name: FAILED over $seeds"
    status=1
  else
    echo "$name: $(ls "$seeds" | wc -l) seeds ok"
  fi
done

exit $status
