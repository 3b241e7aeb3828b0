#!/usr/bin/env bash
# Installs what the app needs and is missing, builds the app (build/, without the tests' hooks)
# and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEX_TEST_BUILD=OFF
cmake --build build -j"$(nproc)" --target brindlex
exec build/brindlex "$@"
