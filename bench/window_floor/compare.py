"""The app's window against the bare WebKit window (bench/window_floor): launched in turn, A B A B,
under one Xvfb through WebKitWebDriver, first with a fresh home for every launch and then again
with a kept home per program (the second start of the same user). For each launch: first paint
after process start (the same mark in both), and memory 10 s after the start, RSS, PSS and dirty
private memory summed over every process of the launch (UI, web, network, the sandbox's bwrap and
D-Bus proxy). PSS splits shared libraries among every process that maps them, other WebKit windows
on the machine included, so it moves with whatever else runs (so do clean private pages: a library
page counts as private while no other process maps it); dirty private memory (heaps, stacks,
written pages) does not. The
kept-home launches then time the command round trip (10,000 sequential fetches from page script
to the ipc custom scheme, in batches of 100). Figures are printed with their ratios app/floor:
per pair, and the median of those ratios.

    python3 bench/window_floor/compare.py --app build/brindlex --floor build/bench/window_floor \
        [--pairs 5] [--calls 10000] [--floor-env NAME=VALUE ...]

--floor-env starts the floor with an environment variable set, e.g. WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
to paint it the way the app chooses to where GL is software, so the ratio shows the cost of the
app's own page and code alone.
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
sys.path.insert(0, os.path.join(HERE, ".."))
from window_bench import ROUND_TRIP_JS, memory_of, process_name, process_start_epoch  # noqa: E402
from harness import App, Display, HarnessError  # noqa: E402

SAMPLE_AFTER = 10.0  # seconds after the process started


def private_memory(pid):
    """Bytes of the process's own written pages (heaps, stacks, written data of its libraries)."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                return int(line.split()[1]) * 1024
    return 0


def launch(binary, display, home, calls, env):
    """One launch: {paint (s), rss, pss, private (bytes), parts {name: (rss, pss)}, trip (ms) or None}."""
    app = App(binary, display, home, env)
    try:
        mark = app.wait_for("return document.documentElement.dataset.brindlexFirstPaint || null", 60)
        started = process_start_epoch(app.app_pid())
        paint = float(mark) / 1000.0 - started
        wait = started + SAMPLE_AFTER - time.time()
        if wait > 0:
            time.sleep(wait)
        rss = pss = private = 0
        parts = {}
        for pid in app.app_pids():
            try:
                name, (r, p), own = process_name(pid), memory_of(pid), private_memory(pid)
            except OSError:
                continue  # a helper that ended meanwhile
            rss, pss, private = rss + r, pss + p, private + own
            old = parts.get(name, (0, 0))
            parts[name] = (old[0] + r, old[1] + p)
        trip = app.execute_async(ROUND_TRIP_JS, calls)["median"] if calls else None
        return {"paint": paint, "rss": rss, "pss": pss, "private": private, "parts": parts, "trip": trip}
    finally:
        app.close()


def launch_retrying(binary, display, home, calls, fresh, env=None):
    """Under load a web process sometimes dies at start; such a launch is repeated (twice at most)."""
    for attempt in range(3):
        if fresh:
            shutil.rmtree(home, ignore_errors=True)
            os.makedirs(home)
        try:
            return launch(binary, display, home, calls, env)
        except HarnessError as error:
            if attempt == 2:
                raise
            print(f"  launch of {os.path.basename(binary)} failed, repeating: {str(error)[:120]}", file=sys.stderr)


def mib(n):
    return n / 2**20


def report(title, runs, keys):
    """runs: list of (floor, app) pairs."""
    print(f"-- {title}")
    for key, label, unit, scale in keys:
        floors = [f[key] * scale for f, _ in runs]
        apps = [a[key] * scale for _, a in runs]
        ratios = [a / f for f, a in zip(floors, apps) if f]
        pairs = "  ".join(f"{f:.0f}/{a:.0f}" if unit != "ms/call" else f"{f:.3f}/{a:.3f}" for f, a in zip(floors, apps))
        fmt = (lambda v: f"{v:.3f}") if unit == "ms/call" else (lambda v: f"{v:,.0f}")
        print(f"{label}: floor median {fmt(statistics.median(floors))} {unit}, app median {fmt(statistics.median(apps))} {unit}; "
              f"app/floor median of pairs {statistics.median(ratios):.2f}x (pairs floor/app: {pairs})")


def parts_line(runs, which):
    totals = {}
    for run in runs:
        for name, (r, p) in run[which]["parts"].items():
            totals.setdefault(name, []).append((r, p))
    return ", ".join(f"{name} {mib(statistics.median(r for r, _ in v)):.0f}/{mib(statistics.median(p for _, p in v)):.0f}"
                     for name, v in sorted(totals.items()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default="build/brindlex")
    parser.add_argument("--floor", default="build/bench/window_floor")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--floor-env", action="append", default=[], metavar="NAME=VALUE")
    options = parser.parse_args()
    programs = [os.path.abspath(options.floor), os.path.abspath(options.app)]
    envs = [dict(item.split("=", 1) for item in options.floor_env), None]

    display = Display()
    scratch = tempfile.mkdtemp(prefix="brindlex-floor-")
    try:
        fresh = []
        for _ in range(options.pairs):
            pair = []
            for index, program in enumerate(programs):
                pair.append(launch_retrying(program, display, os.path.join(scratch, f"fresh{index}"), 0, True, envs[index]))
            fresh.append(tuple(pair))
        homes = [os.path.join(scratch, f"kept{index}") for index in range(2)]
        for index, program in enumerate(programs):  # the first start of each kept home
            launch_retrying(program, display, homes[index], 0, True, envs[index])
        kept = []
        for _ in range(options.pairs):
            kept.append(tuple(launch_retrying(program, display, homes[index], options.calls, False, envs[index])
                              for index, program in enumerate(programs)))
    finally:
        display.close()
        shutil.rmtree(scratch, ignore_errors=True)

    load = os.getloadavg()
    floor_env = " ".join(options.floor_env)
    print(f"app {programs[1]} against floor {programs[0]}{' with ' + floor_env if floor_env else ''}, {options.pairs} pairs each, load average "
          f"{load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f} at the end")
    memory_keys = [("rss", "RSS at 10 s, all processes", "MiB", 1 / 2**20), ("pss", "PSS at 10 s, all processes", "MiB", 1 / 2**20),
                   ("private", "dirty private memory at 10 s, all processes", "MiB", 1 / 2**20)]
    report("fresh home", fresh, [("paint", "first paint after process start", "ms", 1000.0)] + memory_keys)
    report("kept home (second start)", kept, [("paint", "first paint after process start", "ms", 1000.0)] + memory_keys
           + [("trip", "command round trip (median of 100-call batches)", "ms/call", 1.0)])
    print(f"memory by process, fresh home, median RSS/PSS MiB: floor {parts_line(fresh, 0)}; app {parts_line(fresh, 1)}")


if __name__ == "__main__":
    main()
