"""Benchmarks of the window: start-up to the interface's first paint, idle memory of the app and
its web process, round trip of a trivial command from page script, and native events per
second reaching a page subscriber. Drives the real executable under its own Xvfb.

    python3 bench/window_bench.py --binary build-tests/brindlex [--launches 5]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import App, Display  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# Times `calls` sequential trivial commands (home_dir) from page script: {median, p90, mean} ms.
ROUND_TRIP_JS = """
        const [calls] = __args;
        const body = JSON.stringify({});
        // The page's clock ticks in whole milliseconds: time batches of 100 calls.
        const batch = 100, batches = Math.max(1, Math.floor(calls / batch));
        const times = new Float64Array(batches);
        const start = performance.now();
        for (let b = 0; b < batches; b++) {
            const t0 = performance.now();
            for (let i = 0; i < batch; i++) {
                // As the interface calls: a text body, no Content-Type of its own.
                const r = await fetch('ipc://localhost/home_dir', {method: 'POST', body});
                await r.text();
            }
            times[b] = (performance.now() - t0) / batch;
        }
        const mean = (performance.now() - start) / (batches * batch);
        times.sort();
        return {median: times[batches >> 1], p90: times[Math.floor(batches * 0.9)], mean};
    """


def process_start_epoch(pid):
    """Wall-clock time at which the process started (10 ms resolution from the kernel)."""
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    since_boot = time.clock_gettime(time.CLOCK_BOOTTIME)
    return time.time() - (since_boot - start_ticks / CLOCK_TICKS)


def memory_of(pid):
    """(RSS, PSS) in bytes."""
    rss = pss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1]) * 1024
            elif line.startswith("Pss:"):
                pss = int(line.split()[1]) * 1024
    return rss, pss


def process_name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def first_paint(app):
    """Epoch milliseconds of the first frame painted after the interface mounted, as the test
    build's probe marks it (WebKitGTK has no paint-timing entries)."""
    mark = app.wait_for("return document.documentElement.dataset.brindlexFirstPaint || null")
    return {"at": float(mark), "source": "first frame after mount"}


def measure_start(binary, display, home):
    app = App(binary, display, home)
    try:
        app.wait_for("return document.readyState === 'complete' && document.getElementById('root')"
                     " && document.getElementById('root').childElementCount > 0")
        started = process_start_epoch(app.app_pid())
        paint = first_paint(app)
        if paint["at"] is None:
            raise RuntimeError("the page reports no paint timing")
        return (paint["at"] / 1000.0 - started), paint["source"]
    finally:
        app.close()


def measure_running(binary, display, home, calls):
    app = App(binary, display, home)
    try:
        app.wait_for("return document.readyState === 'complete'")
        time.sleep(5)  # idle: let start-up work and collection settle
        pids = [p for p in app.app_pids() if (process_name(p) == "brindlex" or process_name(p).startswith("WebKitWebProc"))]
        memory = {p: memory_of(p) for p in pids}

        round_trip = app.execute_async(ROUND_TRIP_JS, calls)

        events = app.execute_async("""
            const count = 200000;
            let seen = 0, done;
            const finished = new Promise(r => done = r);
            window.__brindlexEvent = (name, payload) => {
                if (name === 'bench://event' && ++seen === count) done(performance.now());
                return true;
            };
            const t0 = performance.now();
            await fetch('ipc://localhost/shell_test_event_burst', {method: 'POST',
                headers: {'Content-Type': 'application/json'},
                body: JSON.stringify({event: 'bench://event', count})});
            const t1 = await finished;
            return {count, seconds: (t1 - t0) / 1000};
        """)
        return memory, {p: process_name(p) for p in pids}, round_trip, events
    finally:
        app.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build-tests/brindlex")
    parser.add_argument("--launches", type=int, default=5)
    parser.add_argument("--calls", type=int, default=10000)
    options = parser.parse_args()

    display = Display()
    home = tempfile.mkdtemp(prefix="brindlex-bench-")
    try:
        starts = []
        source = None
        for _ in range(options.launches):
            seconds, source = measure_start(options.binary, display, home)
            starts.append(seconds)
        memory, names, round_trip, events = measure_running(options.binary, display, home, options.calls)
    finally:
        display.close()
        shutil.rmtree(home, ignore_errors=True)

    print(f"first paint after process start ({source}, SHELL=/bin/sh, {options.launches} launches): "
          f"median {statistics.median(starts) * 1000:.0f} ms, min {min(starts) * 1000:.0f} ms, "
          f"max {max(starts) * 1000:.0f} ms  (goal <= 500 ms)")
    total_rss = sum(r for r, _ in memory.values())
    total_pss = sum(p for _, p in memory.values())
    parts = ", ".join(f"{names[p]} {r / 2**20:.0f} MiB RSS / {s / 2**20:.0f} MiB PSS" for p, (r, s) in memory.items())
    print(f"idle memory: {total_rss / 2**20:.0f} MiB RSS, {total_pss / 2**20:.0f} MiB PSS ({parts})  (goal <= 150 MB)")
    print(f"command round trip (home_dir, {options.calls} calls from page script): "
          f"median of 100-call batches {round_trip['median']:.3f} ms, p90 {round_trip['p90']:.3f} ms, "
          f"mean {round_trip['mean']:.3f} ms  (goal <= 0.3 ms)")
    rate = events["count"] / events["seconds"]
    print(f"events native -> page subscriber: {rate:,.0f} events/s ({events['count']} in {events['seconds']:.3f} s)"
          f"  (goal >= 50,000/s)")


if __name__ == "__main__":
    main()
