#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (default 60 s each). Not part of CI: run it by hand after touching a reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
seconds=${1:-60}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build/fuzz -j "$(nproc)"
status=0
for fuzzer in $(find build/fuzz -type f -name 'fuzz-*' -perm -u+x | sort); do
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
