"""The command bridge's round trip against the bare WebKit window's (bench/window_floor), in one
run: the floor painting on the CPU (as the app paints where GL is software) and one or more
builds of the app are all started under one Xvfb, each on an empty home (the welcome screen),
and then take turns: in every round each window times one batch of sequential calls from page
script, the same fetch in all of them (`home_dir`, as the interface calls it: a text body with no
Content-Type of its own). The page's clock ticks in whole milliseconds, so a batch is timed in
runs of 100 calls and its median run is its figure. Printed per program: the median over the
rounds, each round's figure, the median of the per-round ratios app/floor, and the CPU time one
call costs the window's UI process and its web process (clock ticks over the batch; it moves
less with the machine's load than the time does). For the app also a command that runs as a task
on the pool (`usage_history` of no thread), whose reply comes back through the main loop: the
price of that hop beside the main-thread command.

    python3 bench/window_floor/round_trip.py --app build-tests/brindlex [--app OTHER_BUILD ...] \\
        [--floor build-tests/bench/window_floor] [--rounds 10] [--calls 2000]

Goal: the app's round trip at most 1.1x the floor's.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import App, Display  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
CPU_PAINTING = {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}

# {median: ms per call (median run of 100), total: ms of the whole batch}.
BATCH = """
    const [calls, name, args] = __args;
    const body = JSON.stringify(args);
    const runs = [];
    const start = performance.now();
    for (let done = 0; done < calls; done += 100) {
        const t0 = performance.now();
        for (let i = 0; i < 100; i++) {
            const r = await fetch('ipc://localhost/' + name, {method: 'POST', body});
            if (!r.ok) throw new Error(name + ' answered ' + r.status + ': ' + await r.text());
            await r.text();
        }
        runs.push((performance.now() - t0) / 100);
    }
    runs.sort((a, b) => a - b);
    return {median: runs[runs.length >> 1], total: performance.now() - start};
"""

COMMANDS = {"main": ("home_dir", {}), "task": ("usage_history", {"ids": []})}


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def process_name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


class Window:
    def __init__(self, label, binary, display, env):
        self.label = label
        self.home = tempfile.mkdtemp(prefix="brindlex-bench-trip-")
        self.app = App(binary, display, self.home, env)
        self.app.wait_for("return document.readyState === 'complete' && !!document.querySelector('#root *')", 60)
        self.ui = self.app.app_pid()
        self.web = [pid for pid in self.app.app_pids() if process_name(pid).startswith("WebKitWebProc")]

    def batch(self, calls, which):
        name, args = COMMANDS[which]
        before = (cpu_seconds(self.ui), sum(cpu_seconds(pid) for pid in self.web))
        result = self.app.execute_async(BATCH, calls, name, args)
        after = (cpu_seconds(self.ui), sum(cpu_seconds(pid) for pid in self.web))
        return {"ms": result["median"], "ui": (after[0] - before[0]) / calls * 1e6, "web": (after[1] - before[1]) / calls * 1e6}

    def close(self):
        self.app.close()
        shutil.rmtree(self.home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", action="append", required=True, help="a build of the app (repeatable)")
    parser.add_argument("--floor", default="build-tests/bench/window_floor")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--calls", type=int, default=2000)
    options = parser.parse_args()

    display = Display()
    windows = []
    try:
        windows.append(Window("floor", os.path.abspath(options.floor), display, CPU_PAINTING))
        for index, binary in enumerate(options.app):
            label = os.path.basename(binary) if len(options.app) == 1 else f"app {index + 1} ({os.path.basename(binary)})"
            windows.append(Window(label, os.path.abspath(binary), display, None))
        time.sleep(3)
        # One batch each first, so every page has compiled its loop before anything is timed.
        for window in windows:
            window.batch(200, "main")
        figures = {(window.label, which): [] for window in windows for which in COMMANDS}
        for _ in range(options.rounds):
            for window in windows:
                figures[(window.label, "main")].append(window.batch(options.calls, "main"))
                if window.label != "floor":
                    figures[(window.label, "task")].append(window.batch(options.calls, "task"))
    finally:
        for window in windows:
            window.close()
        display.close()

    load = os.getloadavg()
    print(f"{options.rounds} rounds of {options.calls} calls per window, load average "
          f"{load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f} at the end")
    floor = [f["ms"] for f in figures[("floor", "main")]]
    for (label, which), values in figures.items():
        if not values:
            continue
        ms = [v["ms"] for v in values]
        name = COMMANDS[which][0]
        line = (f"  {label}, {name} ({'main thread' if which == 'main' else 'task'}): "
                f"{statistics.median(ms):.3f} ms per call (rounds {' '.join(f'{m:.2f}' for m in ms)}); "
                f"CPU per call: UI {statistics.median(v['ui'] for v in values):.0f} us, web {statistics.median(v['web'] for v in values):.0f} us")
        if label != "floor":
            ratios = [m / f for m, f in zip(ms, floor) if f]
            line += (f"; against the floor's home_dir: median of rounds {statistics.median(ratios):.2f}x "
                     f"(range {min(ratios):.2f}-{max(ratios):.2f}x), ratio of medians {statistics.median(ms) / statistics.median(floor):.2f}x")
        print(line, flush=True)


if __name__ == "__main__":
    main()
