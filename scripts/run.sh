#!/usr/bin/env bash
# Builds the program and runs it on the simulated board: setup-sim boots the
# host firmware and the board, adds the forms of Debian's OVMF image, loads
# and starts the setup driver. Arguments go to setup-sim (see --help); the
# board's state is kept in the folder it names at start.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
bash scripts/deps.sh
configure release
cmake --build build/release -j "$(nproc)"
exec build/release/tools/setup-sim/setup-sim "$@"
