#!/usr/bin/env bash
# Installs what the app and the tests need, builds the test build (build-tests/: the app with the
# hooks the tests drive, the tests and the benchmarks) and runs every test: native unit tests,
# the interface's tests and the end-to-end tests through the real window (all registered with
# CTest). A whole run also builds and runs the sanitizer sets alongside (scripts/test_sanitizers.sh).
# Arguments go to ctest (scripts/test.sh -R ui_ runs only those, and no sanitizer set).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install.sh --tests
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEX_TEST_BUILD=ON
cmake --build build-tests -j"$(nproc)"
if [ "$#" = 0 ]; then
  eval "$(scripts/test_sanitizers.sh --start)"  # the sanitizer builds and tests, alongside; they count at exit
fi
# Half the cores: the timing tests and the real windows need some room.
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 2 ] || jobs=2
(cd build-tests && ctest --output-on-failure -j"$jobs" --timeout 900 "$@")
