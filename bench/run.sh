#!/bin/sh
# Runs every benchmark program of a test build folder (default: build-tests) and prints their
# figures.
# Builds nothing: build first (scripts/test.sh, or cmake --build <folder>).
set -eu
build=${1:-build-tests}
found=0
for program in "$build"/bench/bench_*; do
    [ -x "$program" ] || continue
    found=1
    echo "== $(basename "$program")"
    absolute="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
    # From the build folder, so files a benchmark writes land on the project's disk, not /tmp.
    (cd "$build" && "$absolute")
    echo
done
if [ "$found" = 0 ]; then
    echo "no benchmark programs in $build/bench (build the project first)" >&2
    exit 1
fi
# The window's figures (start-up to first paint, idle memory, command round trip, event rate),
# measured through the real window under its own Xvfb.
echo "== window"
python3 "$(dirname "$0")/window_bench.py" --binary "$build/brindlex"
# The same figures as ratios against a bare WebKit window (bench/window_floor), launched in turn.
echo "== window against the bare WebKit window"
python3 "$(dirname "$0")/window_floor/compare.py" --app "$build/brindlex" --floor "$build/bench/window_floor"
# The frame's figures with a seeded workspace (sidebar render, palette keystroke).
echo "== frame"
python3 "$(dirname "$0")/frame_bench.py" --binary "$build/brindlex"
# A thread of 2,000 turns: opening it from the sidebar, and the frame times while a reply of the
# real Claude Code streams into it from the loopback mock model server.
echo "== thread"
python3 "$(dirname "$0")/thread_bench.py" --binary "$build/brindlex"
# An idle window: the web process's CPU with the composer, the editor or the terminal focused,
# beside nothing focused, at 1440x900 and 2560x1080.
echo "== idle"
python3 "$(dirname "$0")/idle_bench.py" --binary "$build/brindlex"
# Find in that thread: one search against a bare text scan, and Ctrl+F with a query against
# Ctrl+F alone until every turn is mounted.
echo "== find"
python3 "$(dirname "$0")/find_bench.py" --binary "$build/brindlex"
# The interface's own benchmarks (workspace load and save, folding, event intake) under Node.
echo "== interface"
(cd "$(dirname "$0")/../ui" && ../scripts/with_node.sh npx vitest bench --run)
# The git panel on a real repository: a 6,000-line file diff against 6,000 plain rows, and a
# status poll with the tree unchanged.
echo "== git panel"
python3 "$(dirname "$0")/git_panel.py" --binary "$build/brindlex"
# The project overview: opening a project of 200 threads and 5,000 saved turns against an empty
# project, until the activity bars are painted.
echo "== project overview"
python3 "$(dirname "$0")/overview_bench.py" --binary "$build/brindlex"
# The electrical installer fetching and verifying a 1 GiB release from a loopback server, against
# curl -o plus openssl dgst -sha256 of the same file.
echo "== electrical install"
python3 "$(dirname "$0")/ee_install_bench.py" --binary "$build/brindlex"
# The design index reader on a generated 12 MB board against kicad-cli loading the same board
# (pcb export pos), side by side; then the agents' electrical context with 2,048 named pins.
echo "== electrical index"
python3 "$(dirname "$0")/ee_index_bench.py"
# The interface's file readers (S-expression, index, board, schematic, Gerber, Excellon, BOM,
# ZIP) on 25,000 mutated KiCad files each, far from CI's seeds: cases, time and faults found.
echo "== electrical readers under mutation"
python3 "$(dirname "$0")/ee_readers_bench.py"
# The electrical views in the real window: STEP conversion in the CAD reader against
# occt-import-js in Node, a GLB in the model view against a bare three.js renderer, and the
# video demo board in the viewer against kicad-cli's SVG plot of it.
echo "== electrical views"
python3 "$(dirname "$0")/ee_views_bench.py" --binary "$build/brindlex"
