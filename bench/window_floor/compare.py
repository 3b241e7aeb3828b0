"""The app's window against the bare WebKit window (bench/window_floor), painting two ways: the
floor as WebKit paints by default (Skia on GL, which is Mesa's llvmpipe without a GPU) and the
floor painting on the CPU (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1), as the app chooses to where GL is
software. The three are launched in turn, A B C A B C, under one Xvfb through WebKitWebDriver,
first with a fresh home for every launch and then again with a kept home per program (the second
start of the same user, which the app serves with the first frame its first start kept). For each launch: the first paint after process start (the frame after the
page's root gained content) and the first frame with text in it (the same marks in all three), and
memory 10 s after the start, RSS, PSS and dirty private memory summed over every process of the
launch (UI, web, network, the sandbox's bwrap and D-Bus proxy). PSS splits shared libraries among
every process that maps them, other WebKit windows on the machine included, so it moves with
whatever else runs (so do clean private pages: a library page counts as private while no other
process maps it); dirty private memory (heaps, stacks, written pages) does not. The kept-home
launches then time the command round trip (10,000 sequential fetches from page script to the ipc
custom scheme, in batches of 100). Figures are printed with their ratios app/floor against each
floor: per launch round, and the median of those ratios; then memory per process, and the web
process's dirty private memory by kind of mapping (anonymous, executable anonymous: JIT code,
the C heap, written pages of libraries and files).

    python3 bench/window_floor/compare.py --app build-tests/brindlex --floor build-tests/bench/window_floor \
        [--pairs 5] [--calls 10000] [--floors gl,cpu] [--floor-env NAME=VALUE ...]

--floors picks the floors (default both); --floor-env starts every floor with an environment
variable set; --floor can name another build of the app, to compare two builds of it the same way
(with --floors gl, since the app chooses its painting itself).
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
CPU_PAINTING = {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}
FLOORS = {"gl": ("floor (GL)", {}), "cpu": ("floor (CPU painting)", CPU_PAINTING)}


def private_memory(pid):
    """Bytes of the process's own written pages (heaps, stacks, written data of its libraries)."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Private_Dirty:"):
                return int(line.split()[1]) * 1024
    return 0


# The kinds of mapping the web process's dirty private memory is split into: anonymous memory
# (WebKit's and JavaScriptCore's allocators, the JS heap, painted tiles and buffers), executable
# anonymous memory (JIT code), the C heap, and written pages of libraries and files.
MAPPING_KINDS = ("anonymous", "executable", "heap", "files")


def private_by_mapping(pid):
    """{kind: bytes} of dirty private memory per kind of mapping (MAPPING_KINDS)."""
    kinds = dict.fromkeys(MAPPING_KINDS, 0)
    kind = "files"
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if fields and "-" in fields[0] and not fields[0].endswith(":"):
                name = fields[5] if len(fields) > 5 else ""
                kind = ("executable" if "x" in fields[1] else "anonymous") if not name else "heap" if name == "[heap]" else "files"
            elif line.startswith("Private_Dirty:"):
                kinds[kind] += int(fields[1]) * 1024
    return kinds


def mark_seconds(app, name, started, timeout):
    """Seconds from process start to one of the probe's marks; None if the build sets no such mark."""
    try:
        mark = app.wait_for(f"return document.documentElement.dataset.{name} || null", timeout)
    except HarnessError:
        return None
    return float(mark) / 1000.0 - started


def launch(binary, display, home, calls, env):
    """One launch: {paint, text (s), rss, pss, private (bytes), parts {name: (rss, pss, private)},
    web {mapping kind: dirty private bytes of the web process}, trip (ms) or None}."""
    # Pages of a file written moments ago (a binary just built or copied) stay dirty in the page
    # cache until they are written back, and each process that maps them counts them as its own
    # dirty private memory: a fresh copy of the app added 3.2 MiB to its UI process. Written back
    # first, they count as what they are, clean pages of the file.
    os.sync()
    app = App(binary, display, home, env)
    try:
        started = process_start_epoch(app.app_pid())
        paint = mark_seconds(app, "brindlexFirstPaint", started, 60)
        if paint is None:
            raise HarnessError("no first-paint mark within 60 s")
        text = mark_seconds(app, "brindlexFirstText", started, max(1.0, started + SAMPLE_AFTER - 1 - time.time()))
        wait = started + SAMPLE_AFTER - time.time()
        if wait > 0:
            time.sleep(wait)
        rss = pss = private = 0
        parts, web = {}, dict.fromkeys(MAPPING_KINDS, 0)
        for pid in app.app_pids():
            try:
                name, (r, p), own = process_name(pid), memory_of(pid), private_memory(pid)
            except OSError:
                continue  # a helper that ended meanwhile
            if name.startswith("WebKitWebProc"):
                try:
                    for kind, size in private_by_mapping(pid).items():
                        web[kind] += size
                except OSError:
                    pass
            rss, pss, private = rss + r, pss + p, private + own
            old = parts.get(name, (0, 0, 0))
            parts[name] = (old[0] + r, old[1] + p, old[2] + own)
        trip = app.execute_async(ROUND_TRIP_JS, calls)["median"] if calls else None
        return {"paint": paint, "text": text, "rss": rss, "pss": pss, "private": private, "parts": parts, "web": web, "trip": trip}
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


def report(title, runs, labels, keys):
    """runs: one tuple per round, the floors first and the app last."""
    print(f"-- {title}")
    floors = len(labels) - 1
    for key, label, unit, scale in keys:
        if any(run[i][key] is None for run in runs for i in range(len(labels))):
            print(f"{label}: not marked by every program")
            continue
        values = [[run[i][key] * scale for run in runs] for i in range(len(labels))]
        fmt = (lambda v: f"{v:.3f}") if unit == "ms/call" else (lambda v: f"{v:,.0f}")
        medians = ", ".join(f"{labels[i]} {fmt(statistics.median(values[i]))}" for i in range(len(labels)))
        print(f"{label} ({unit}), medians: {medians}")
        for i in range(floors):
            ratios = [a / f for f, a in zip(values[i], values[-1]) if f]
            pairs = "  ".join(f"{fmt(f)}/{fmt(a)}" for f, a in zip(values[i], values[-1]))
            print(f"    app/{labels[i]}: median of pairs {statistics.median(ratios):.2f}x, "
                  f"ratio of medians {statistics.median(values[-1]) / statistics.median(values[i]):.2f}x "
                  f"(range {min(ratios):.2f}-{max(ratios):.2f}x; pairs floor/app: {pairs})")


def parts_line(runs, which):
    totals = {}
    for run in runs:
        for name, figures in run[which]["parts"].items():
            totals.setdefault(name, []).append(figures)
    return ", ".join(f"{name} " + "/".join(f"{mib(statistics.median(f[k] for f in v)):.0f}" for k in range(3))
                     for name, v in sorted(totals.items()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default="build-tests/brindlex")
    parser.add_argument("--floor", default="build-tests/bench/window_floor")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--floors", default="gl,cpu", help="comma-separated: gl (WebKit's default painting), cpu")
    parser.add_argument("--floor-env", action="append", default=[], metavar="NAME=VALUE")
    options = parser.parse_args()
    extra = dict(item.split("=", 1) for item in options.floor_env)
    chosen = [FLOORS[name.strip()] for name in options.floors.split(",") if name.strip()]
    if not chosen:
        parser.error("--floors names no floor")
    labels = [label for label, _ in chosen] + ["app"]
    programs = [os.path.abspath(options.floor)] * len(chosen) + [os.path.abspath(options.app)]
    envs = [{**env, **extra} for _, env in chosen] + [None]

    display = Display()
    scratch = tempfile.mkdtemp(prefix="brindlex-floor-")
    try:
        fresh = []
        for _ in range(options.pairs):
            fresh.append(tuple(launch_retrying(program, display, os.path.join(scratch, f"fresh{index}"), 0, True, envs[index])
                               for index, program in enumerate(programs)))
        homes = [os.path.join(scratch, f"kept{index}") for index in range(len(programs))]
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
    print(f"app {programs[-1]} against {', '.join(labels[:-1])} of {programs[0]}{' with ' + floor_env if floor_env else ''}, "
          f"{options.pairs} rounds each, load average {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f} at the end")
    paint_keys = [("paint", "first paint after process start", "ms", 1000.0),
                  ("text", "first frame with text after process start", "ms", 1000.0)]
    memory_keys = [("rss", "RSS at 10 s, all processes", "MiB", 1 / 2**20), ("pss", "PSS at 10 s, all processes", "MiB", 1 / 2**20),
                   ("private", "dirty private memory at 10 s, all processes", "MiB", 1 / 2**20)]
    report("fresh home", fresh, labels, paint_keys + memory_keys)
    report("kept home (second start)", kept, labels, paint_keys + memory_keys
           + [("trip", "command round trip (median of 100-call batches)", "ms/call", 1.0)])
    for title, runs in (("fresh", fresh), ("kept", kept)):
        print(f"memory by process, {title} home, median RSS/PSS/dirty private MiB:")
        for index, label in enumerate(labels):
            print(f"    {label}: {parts_line(runs, index)}")
        print(f"web process's dirty private memory by mapping, {title} home, median MiB:")
        for index, label in enumerate(labels):
            print(f"    {label}: " + ", ".join(f"{kind} {mib(statistics.median(run[index]['web'][kind] for run in runs)):.1f}"
                                            for kind in MAPPING_KINDS))


if __name__ == "__main__":
    main()
