#!/usr/bin/env bash
# Installs what is missing, builds Brindlex and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target brindlex
exec build/brindlex "$@"
