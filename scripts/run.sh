#!/usr/bin/env bash
# Builds the program and runs it on the simulated board: setup-sim boots the
# host firmware and the board, adds the forms of Debian's OVMF image, loads
# and starts the setup driver. Arguments go to setup-sim (see --help); the
# board's state is kept in the folder it names at start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
exec build/release/tools/setup-sim/setup-sim "$@"
