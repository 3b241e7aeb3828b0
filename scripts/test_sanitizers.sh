#!/usr/bin/env bash
# Builds the native tests with the compilers' sanitizers and runs them, each set in a build
# folder of its own (cmake/sanitizers.cmake):
#   build-asan/  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer: every native test
#   build-tsan/  ThreadSanitizer: every native test but those whose other threads are GLib's or
#                WebKit's own (TSAN_SKIP below)
# Every report fails the run, wherever it happens: in a test program or in a program a test
# starts (the executable in its command-line modes, the MCP server, ...), whatever environment
# the test gives it. Reports go to files and are printed at the end, since a test may swallow a
# child's standard error. The options are compiled into the executables
# (tests/sanitizers/default_options.c); suppressions are in tests/sanitizers/, each naming one
# third-party frame and saying why.
# The window, interface and benchmark tests run on the normal build only.
#
#   scripts/test_sanitizers.sh           builds and runs both sets
#   eval "$(scripts/test_sanitizers.sh --start)"
#       the same in the background at the lowest priority, so that it takes only what the normal
#       test run leaves idle (output in build-sanitizers/log); the calling shell gets an exit
#       trap that waits for it, prints its output and makes the shell's exit status a failure
#       when it failed (an interrupted shell stops it instead)
#
# scripts/install.sh --tests must have run; nothing of build-tests/ is used.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
state="$root/build-sanitizers"

# Left out of the ThreadSanitizer set: the suites whose other threads belong to WebKit (its locks
# park threads through atomics in code that is not instrumented, so every handover looks like a
# race) or to GLib's D-Bus connection (likewise through GLib's own slice allocator).
TSAN_SKIP='^(BrowserTabs|PageScript|AccountSession|AccountKeyringChild|SystemOpen|SystemOpenChild)\.'

cores=$(nproc)
build_jobs=$(( cores * 2 / 3 )); [ "$build_jobs" -ge 2 ] || build_jobs=2  # about 1 GB per compiler
test_jobs=$(( cores / 2 )); [ "$test_jobs" -ge 2 ] || test_jobs=2

build() {  # FOLDER SANITIZERS: a test build (the hooks the tests drive), instrumented
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEX_TEST_BUILD=ON \
    -DBRINDLEX_SANITIZE="$2" >/dev/null
  cmake --build "$1" -j"$build_jobs"
}

# FOLDER [CTEST ARGUMENTS]: runs the folder's tests with every report fatal and written below
# FOLDER/sanitizer-reports; fails on a failed test or on any report at all. Prints what it saw
# once done (in one piece, as the other set's build runs meanwhile).
run_tests() {
  local status=0
  run_tests_quietly "$@" >"$root/$1/sanitizer-tests.log" 2>&1 || status=1
  cat "$root/$1/sanitizer-tests.log"
  return "$status"
}

run_tests_quietly() {
  local folder="$1" reports="$root/$1/sanitizer-reports" status=0
  shift
  # Where every process of the run writes its reports (tests/sanitizers/default_options.c,
  # compiled into each executable with the other options).
  rm -rf "$reports"
  mkdir -p "$reports"
  (cd "$folder" && ctest --output-on-failure -j"$test_jobs" --timeout 900 "$@") || status=1
  local found=0
  for report in "$reports"/report*; do
    [ -s "$report" ] || continue
    [ "$found" = 1 ] || echo "test_sanitizers: reports in $folder:"
    found=1
    echo "== $report"
    cat "$report"
  done
  [ "$found" = 0 ] || status=1
  return "$status"
}

run_sets() {
  local failed=0 asan
  # While the AddressSanitizer tests run, the ThreadSanitizer build compiles.
  build build-asan address || return 1
  run_tests build-asan &
  asan=$!
  if build build-tsan thread; then
    run_tests build-tsan -E "$TSAN_SKIP" || failed=1
  else
    failed=1
  fi
  wait "$asan" || failed=1
  if [ "$failed" = 0 ]; then echo "test_sanitizers: both sets passed"; else echo "test_sanitizers: FAILED"; fi
  return "$failed"
}

case "${1:-}" in
  "")
    run_sets
    ;;
  --start)
    rm -rf "$state"
    mkdir -p "$state"
    # In a session of its own, so that --finish can stop all of it.
    setsid nice -n 19 bash -c '"$1" --run-into "$2"' _ "$0" "$state" </dev/null >"$state/log" 2>&1 &
    echo $! >"$state/pid"
    printf 'trap %q EXIT\n' "$(printf '%q' "$root/scripts/test_sanitizers.sh") --finish \$? || exit 1"
    ;;
  --run-into)  # what --start runs
    status=0
    run_sets || status=$?
    echo "$status" >"$2/status"
    exit "$status"
    ;;
  --finish)  # STATUS: the exit status of the shell that started the run
    pid=$(cat "$state/pid")
    case "${2:-0}" in
      130|143)  # interrupted or terminated
        kill -TERM -- "-$pid" 2>/dev/null || true
        echo "test_sanitizers: stopped" >&2
        exit 0
        ;;
    esac
    echo "test_sanitizers: waiting for the sanitizer builds and tests (build-sanitizers/log)"
    while kill -0 "$pid" 2>/dev/null; do sleep 2; done
    cat "$state/log"
    [ "$(cat "$state/status" 2>/dev/null)" = 0 ]
    ;;
  *)
    echo "usage: $0 [--start]" >&2
    exit 2
    ;;
esac
