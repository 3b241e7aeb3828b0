"""The app's window against the bare WebKit window (bench/window_floor), painting two ways: the
floor as WebKit paints by default (Skia on GL, which is Mesa's llvmpipe without a GPU) and the
floor painting on the CPU (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1), as the app chooses to where GL is
software. The programs are launched in turn under one Xvfb through WebKitWebDriver, the order
turned by one each round (A B C, B C A, C A B), in three kinds of home:
- fresh: a new home for every launch (the app's welcome screen on a first start);
- kept: one home per program, started once before the rounds, whose state.json stays as it is
  from start to start (the app's welcome screen again, from the file);
- changing: the same, but signed in to Codex with ChatGPT (the real `codex` of tests/agent-tools,
  its ChatGPT backend a loopback mock serving the account's usage), so the app's start-up tool
  check writes `usage.codex.updatedAt` and state.json changes at every start. The report says
  in how many starts each program's state.json changed.
For each launch: the first paint after process start (the frame after the page's root gained
content), the first frame with text in it, the interface live (the first command sent after
that first frame answered on the page's main thread: it waits for whatever the page runs right
after its first frame), all three marked the same way in every program, and memory 10 s after
the start, RSS, PSS and dirty private memory summed over every process of the launch (UI, web,
network, the sandbox's bwrap and D-Bus proxy; the agent tools the app's tool check starts are
left out). PSS splits shared libraries among every process that maps them, other WebKit windows
on the machine included, so it moves with whatever else runs (so do clean private pages: a
library page counts as private while no other process maps it); dirty private memory (heaps,
stacks, written pages) does not. The kept-home launches then time the command round trip
(10,000 sequential fetches from page script to the ipc custom scheme, timed in batches of 100;
the median batch).
Figures are printed with their ratios app/floor against each floor (and, with several apps,
each app against the first): per launch round, and the median of those ratios; then memory per
process, and the web process's dirty private memory by kind of mapping (anonymous, executable
anonymous: JIT code, the C heap, written pages of libraries and files).

    python3 bench/window_floor/compare.py [--app build-tests/brindlex] [--app OTHER/brindlex ...]
        [--floor build-tests/bench/window_floor] [--pairs 5] [--calls 10000] [--floors gl,cpu]
        [--homes fresh,kept,changing] [--floor-env NAME=VALUE ...]

Run from the repository's root, with no option it takes the test build's floor and app, both
floors, all three homes and five rounds.

--app may be given more than once, to compare two builds side by side in the same rounds (the
first is the one the others are compared with); --floors picks the floors (default both);
--floor-env starts every floor with an environment variable set; --floor can also name another
build of the app (with --floors gl, since the app chooses its painting itself).
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, ".."))
from window_bench import ROUND_TRIP_JS, memory_of, process_name, process_start_epoch  # noqa: E402
from harness import App, Display, HarnessError  # noqa: E402
from agent_support import MockModels, codex_chatgpt_auth  # noqa: E402

SAMPLE_AFTER = 10.0  # seconds after the process started
CPU_PAINTING = {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}
FLOORS = {"gl": ("floor (GL)", {}), "cpu": ("floor (CPU painting)", CPU_PAINTING)}
HOMES = ("fresh", "kept", "changing")
CODEX = os.path.join(ROOT, "tests", "agent-tools", "node_modules", ".bin", "codex")
# The agent tools the app's start-up check runs (Codex's launcher and Codex): not the window's.
AGENT_TOOLS = ("node", "codex")
STORAGE = os.path.join("data", "dev.brindlex.app", "state.json")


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
        mark = app.wait_for(f"return document.documentElement.dataset.{name} || null", timeout, 0.05)
    except HarnessError:
        return None
    return float(mark) / 1000.0 - started


def state_digest(home):
    try:
        with open(os.path.join(home, STORAGE), "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except OSError:
        return None


def launch(binary, display, home, calls, env):
    """One launch: {paint, text, live (s), rss, pss, private (bytes), parts {name: (rss, pss,
    private)}, web {mapping kind: dirty private bytes of the web process}, trip (ms) or None,
    changed: whether state.json differs after the launch}."""
    # Pages of a file written moments ago (a binary just built or copied) stay dirty in the page
    # cache until they are written back, and each process that maps them counts them as its own
    # dirty private memory: a fresh copy of the app added 3.2 MiB to its UI process. Written back
    # first, they count as what they are, clean pages of the file.
    os.sync()
    before = state_digest(home)
    app = App(binary, display, home, env)
    try:
        started = process_start_epoch(app.app_pid())
        paint = mark_seconds(app, "brindlexFirstPaint", started, 60)
        if paint is None:
            raise HarnessError("no first-paint mark within 60 s")
        left = lambda: max(1.0, started + SAMPLE_AFTER - 1 - time.time())  # noqa: E731
        text = mark_seconds(app, "brindlexFirstText", started, left())
        live = mark_seconds(app, "brindlexLive", started, left())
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
            if name in AGENT_TOOLS:
                continue
            if name.startswith("WebKitWebProc"):
                try:
                    for kind, size in private_by_mapping(pid).items():
                        web[kind] += size
                except OSError:
                    pass
            rss, pss, private = rss + r, pss + p, private + own
            old = parts.get(name, (0, 0, 0))
            parts[name] = (old[0] + r, old[1] + p, old[2] + own)
        # In runs of 1,000 calls, so that a loaded machine stays within WebDriver's script time-out.
        trips = [app.execute_async(ROUND_TRIP_JS, min(1000, calls - done))["median"] for done in range(0, calls, 1000)]
        trip = statistics.median(trips) if trips else None
    finally:
        app.close()
    return {"paint": paint, "text": text, "live": live, "rss": rss, "pss": pss, "private": private, "parts": parts,
            "web": web, "trip": trip, "changed": state_digest(home) != before}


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


def in_turn(launch, count, round_):
    """One round: each program launched once, the order turned by one each round, so that no
    program always starts right after the same one (on the changing home, of two builds the one
    launched second read about 10 % slower, whichever it was). The results in the programs' order."""
    results = [None] * count
    for step in range(count):
        index = (round_ + step) % count
        results[index] = launch(index)
    return tuple(results)


def codex_signed_in(home, base_url):
    """A home whose Codex is signed in with ChatGPT (an unsigned test token; the ChatGPT backend at
    the mock) and whose workspace names that Codex, so the app's tool check reads its usage."""
    codex_home = os.path.join(home, "codex-home")
    codex_chatgpt_auth(codex_home, base_url, "bench")
    os.makedirs(os.path.dirname(os.path.join(home, STORAGE)), mode=0o700, exist_ok=True)
    with open(os.path.join(home, STORAGE), "w", encoding="utf-8") as out:
        json.dump({"v": 5, "projects": [], "threads": [], "settings": {"codexBin": CODEX}}, out)
    agent_home = os.path.join(home, "home")
    os.makedirs(agent_home, exist_ok=True)
    return {"HOME": agent_home, "CODEX_HOME": codex_home}


def usage_script():
    now = int(time.time())
    window = lambda used, seconds: {"used_percent": used, "limit_window_seconds": seconds,  # noqa: E731
                                    "reset_after_seconds": seconds // 2, "reset_at": now + seconds // 2}
    return {"documents": {"/wham/usage": {"plan_type": "plus", "credits": None, "rate_limit": {
        "allowed": True, "limit_reached": False, "primary_window": window(42, 18000), "secondary_window": window(7, 604800)}}}}


def mib(n):
    return n / 2**20


def report(title, runs, labels, floors, keys):
    """runs: one tuple per round, the floors first and the apps after them."""
    print(f"-- {title}")
    apps = range(floors, len(labels))
    for key, label, unit, scale in keys:
        # A build from before a mark existed (an older app beside this one) leaves it out; the
        # programs that set it are still compared with each other.
        marked = [i for i in range(len(labels)) if all(run[i][key] is not None for run in runs)]
        if len(marked) < len(labels):
            missing = ", ".join(labels[i] for i in range(len(labels)) if i not in marked)
            print(f"{label}: not marked by {missing}")
            if not any(i >= floors for i in marked):
                continue
        values = {i: [run[i][key] * scale for run in runs] for i in marked}
        fmt = (lambda v: f"{v:.3f}") if unit == "ms/call" else (lambda v: f"{v:,.0f}")
        medians = ", ".join(f"{labels[i]} {fmt(statistics.median(values[i]))}" for i in marked)
        print(f"{label} ({unit}), medians: {medians}")
        marked_apps = [a for a in apps if a in values]
        against = [(i, a) for a in marked_apps for i in range(floors) if i in values] + [(marked_apps[0], a) for a in marked_apps[1:]]
        for base, app in against:
            ratios = [a / f for f, a in zip(values[base], values[app]) if f]
            pairs = "  ".join(f"{fmt(f)}/{fmt(a)}" for f, a in zip(values[base], values[app]))
            print(f"    {labels[app]}/{labels[base]}: median of pairs {statistics.median(ratios):.2f}x, "
                  f"ratio of medians {statistics.median(values[app]) / statistics.median(values[base]):.2f}x "
                  f"(range {min(ratios):.2f}-{max(ratios):.2f}x; pairs {labels[base]}/{labels[app]}: {pairs})")


def parts_line(runs, which):
    totals = {}
    for run in runs:
        for name, figures in run[which]["parts"].items():
            totals.setdefault(name, []).append(figures)
    return ", ".join(f"{name} " + "/".join(f"{mib(statistics.median(f[k] for f in v)):.0f}" for k in range(3))
                     for name, v in sorted(totals.items()))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", action="append", help="the app's executable; repeat to compare builds (default build-tests/brindlex)")
    parser.add_argument("--floor", default="build-tests/bench/window_floor", help="the bare window (default %(default)s)")
    parser.add_argument("--pairs", type=int, default=5, help="launch rounds per home (default %(default)s)")
    parser.add_argument("--calls", type=int, default=10000, help="command round trips timed on the kept home (default %(default)s)")
    parser.add_argument("--floors", default="gl,cpu", help="comma-separated: gl (WebKit's default painting), cpu (default %(default)s)")
    parser.add_argument("--homes", default=",".join(HOMES), help="comma-separated: " + ", ".join(HOMES) + " (default all)")
    parser.add_argument("--floor-env", action="append", default=[], metavar="NAME=VALUE", help="an environment variable every floor starts with")
    options = parser.parse_args()
    extra = dict(item.split("=", 1) for item in options.floor_env)
    chosen = [FLOORS[name.strip()] for name in options.floors.split(",") if name.strip()]
    homes = [name.strip() for name in options.homes.split(",") if name.strip()]
    if not chosen:
        parser.error("--floors names no floor")
    if not homes or any(name not in HOMES for name in homes):
        parser.error("--homes takes " + ", ".join(HOMES))
    if "changing" in homes and not os.access(CODEX, os.X_OK):
        parser.error(f"the changing home needs the real Codex at {CODEX} (tests/agent-tools: npm ci there)")
    apps = [os.path.abspath(path) for path in (options.app or ["build-tests/brindlex"])]
    app_labels = ["app"] if len(apps) == 1 else [f"app {n + 1}" for n in range(len(apps))]
    labels = [label for label, _ in chosen] + app_labels
    programs = [os.path.abspath(options.floor)] * len(chosen) + apps
    envs = [{**env, **extra} for _, env in chosen] + [None] * len(apps)

    display = Display()
    scratch = tempfile.mkdtemp(prefix="brindlex-floor-")
    mock = None
    runs = {}
    try:
        if "fresh" in homes:
            runs["fresh"] = [in_turn(lambda index: launch_retrying(programs[index], display, os.path.join(scratch, f"fresh{index}"), 0, True,
                                                              envs[index]), len(programs), round_) for round_ in range(options.pairs)]
        for kind in ("kept", "changing"):
            if kind not in homes:
                continue
            kept = [os.path.join(scratch, f"{kind}{index}") for index in range(len(programs))]
            kind_envs = list(envs)
            for index, program in enumerate(programs):  # the first start of each kept home
                os.makedirs(kept[index])
                if kind == "changing":
                    mock = mock or MockModels(scratch, usage_script())
                    kind_envs[index] = {**(envs[index] or {}), **codex_signed_in(kept[index], f"http://127.0.0.1:{mock.port}")}
                launch_retrying(program, display, kept[index], 0, False, kind_envs[index])
            runs[kind] = [in_turn(lambda index: launch_retrying(programs[index], display, kept[index], options.calls, False,
                                                             kind_envs[index]), len(programs), round_) for round_ in range(options.pairs)]
    finally:
        display.close()
        if mock:
            mock.close()
        shutil.rmtree(scratch, ignore_errors=True)

    load = os.getloadavg()
    floor_env = " ".join(options.floor_env)
    print(f"{', '.join(f'{label} {path}' for label, path in zip(app_labels, apps))} against {', '.join(labels[:len(chosen)])} "
          f"of {programs[0]}{' with ' + floor_env if floor_env else ''}, {options.pairs} rounds each, "
          f"load average {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f} at the end")
    paint_keys = [("paint", "first paint after process start", "ms", 1000.0),
                  ("text", "first frame with text after process start", "ms", 1000.0),
                  ("live", "interface live (first command answered after the first frame) after process start", "ms", 1000.0)]
    memory_keys = [("rss", "RSS at 10 s, all processes", "MiB", 1 / 2**20), ("pss", "PSS at 10 s, all processes", "MiB", 1 / 2**20),
                   ("private", "dirty private memory at 10 s, all processes", "MiB", 1 / 2**20)]
    trip = [("trip", "command round trip (median of 100-call batches)", "ms/call", 1.0)]
    titles = {"fresh": "fresh home", "kept": "kept home, still state.json (second start on)",
              "changing": "kept home, state.json changed by every start (Codex signed in with ChatGPT)"}
    for kind, rounds in runs.items():
        report(titles[kind], rounds, labels, len(chosen), paint_keys + memory_keys + (trip if kind != "fresh" else []))
        if kind != "fresh":
            changed = ", ".join(f"{labels[i]} {sum(run[i]['changed'] for run in rounds)}/{len(rounds)}"
                                for i in range(len(chosen), len(labels)))
            print(f"starts that changed state.json: {changed}")
    for kind, rounds in runs.items():
        print(f"memory by process, {kind} home, median RSS/PSS/dirty private MiB:")
        for index, label in enumerate(labels):
            print(f"    {label}: {parts_line(rounds, index)}")
        print(f"web process's dirty private memory by mapping, {kind} home, median MiB:")
        for index, label in enumerate(labels):
            print(f"    {label}: " + ", ".join(f"{kind_} {mib(statistics.median(run[index]['web'][kind_] for run in rounds)):.1f}"
                                            for kind_ in MAPPING_KINDS))


if __name__ == "__main__":
    main()
