#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (default 60 s each), new inputs kept in build/fuzz/corpus/NAME. Not part of
# the test command, which only replays the seeds: run it by hand after
# touching a reader, and copy a minimised crashing input
# (NAME -minimize_crash=1 crash-FILE) into tests/fuzz-seeds/NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
bash scripts/deps.sh
seconds=${1:-60}
configure fuzz
cmake --build build/fuzz -j "$(nproc)" --target fuzz_targets
status=0
for fuzzer in $(fuzz_targets); do
  name=$(basename "$fuzzer")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=tests/fuzz-seeds/$name
  echo "== $name ($seconds s)"
  if [ -d "$seeds" ]; then
    "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus" "$seeds" || status=1
  else
    "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 "$corpus" || status=1
  fi
done
exit $status
