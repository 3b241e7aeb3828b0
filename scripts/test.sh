#!/usr/bin/env bash
# Builds everything and runs every test: native unit tests, the interface's tests and the
# end-to-end tests through the real window (all registered with CTest).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
cd build
# Half the cores: the timing tests and the real windows need some room.
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 2 ] || jobs=2
ctest --output-on-failure -j"$jobs" --timeout 900
