#!/usr/bin/env bash
# The one place that says how each build folder is configured, so that the
# run, test and fuzz commands share a folder without throwing it away (a
# changed compiler or option makes CMake start the folder afresh).
#   source scripts/configure.sh; configure release|asan|soak|fuzz
configure() {
  case "$1" in
    release)
      cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null ;;
    asan)
      cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSETUP_SANITIZE=ON \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null ;;
    soak)
      # The sanitizers over optimised code, so that the soak's many runs
      # fit the time (tests/soak/run.sh).
      cmake -S . -B build/soak -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_SANITIZE=ON \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null ;;
    fuzz)
      # One key-derivation round: the fuzzers look at the record's parsing,
      # not at the hash's cost.
      cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_FUZZ=ON \
        -DSETUP_PASSWORD_KDF_ITERATIONS=1 \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null ;;
    *)
      echo "configure: unknown build $1" >&2
      return 2 ;;
  esac
}

# The fuzz targets the fuzz build made, one path a line.
fuzz_targets() {
  find build/fuzz -type f -name 'fuzz-*' -perm -u+x | sort
}
