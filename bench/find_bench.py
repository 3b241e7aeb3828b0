"""Benchmark of find in thread in the real window (Xvfb, WebKitWebDriver, the built executable),
on the 2,000-turn Claude thread of thread_bench.py (20,000 items), side by side in one run:

- open to count: Ctrl+F with a query on the thread as it opens (its latest turns mounted) until
  the bar shows the final count, each on the page loaded anew; against one bare scan of the same
  text in the page (every prompt and reply text of the thread's turns lower-cased and searched
  with indexOf, nothing more); goals: at most 1.5 s, and at most 5x the bare scan. Two times are
  given: the count in the bar (the frame that holds it begins) and the count painted (the next
  frame begins, so the one holding the count has been drawn);
- step: once the count is painted and the current match is highlighted (as a person would see
  before pressing a key), Return to a match whose turn is not mounted, until that match is
  highlighted in the page, and until that highlight is painted; goal: at most 300 ms;
- memory: the web process's resident memory after two searches against before them; goal: at
  most 1.25x.

    python3 bench/find_bench.py --binary build-tests/brindlex [--rounds 3]

The script re-runs itself in a network namespace with only loopback. Each run starts from a new
home, so Mesa's shader cache (kept in the app's cache folder) starts empty: a GL program that
only find's frames need is compiled during the first round (150 ms or more a program under
software GL), where a user's kept cache would hold it after the first time.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from harness import App, Display, HarnessError, process_running  # noqa: E402
from agent_support import in_loopback_namespace, require_agent_programs  # noqa: E402
from thread_bench import BIG, BIG_TITLE, TURNS, click_thread, seed, wait_page  # noqa: E402

# A phrase of one prompt in six: its matches are spread over the whole thread, fewer than 2,000,
# so the final count is known only once the first turn is mounted and searched.
QUERY = "retry twice"

# The same text the search reads, scanned bare: every prompt and reply text of the thread.
SCAN = """
    const [query, rounds, threadId] = arguments;
    const turns = window.__brindlexStore.getState().turns[threadId];
    const needle = query.toLowerCase();
    const bare = () => {
        let count = 0;
        for (const turn of turns) {
            const texts = [turn.prompt];
            for (const item of turn.items) if (item.kind === 'text' || item.kind === 'steer') texts.push(item.text);
            for (const value of texts) {
                const text = value.toLowerCase();
                for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length)) count++;
            }
        }
        return count;
    };
    const out = {bare: [], count: 0};
    for (let i = 0; i < rounds; i++) {
        const t = performance.now();
        out.count = bare();
        out.bare.push(performance.now() - t);
    }
    return out;
"""

# Installed before Ctrl+F: the key's time, the query set as soon as the bar's field exists, and
# every frame until the bar shows the final count; `painted` is the start of the frame after the
# one that drew it (the count may be set inside a frame's callbacks, before that frame draws).
PROBE = """
    const [query, status] = arguments;
    const probe = window.__findProbe = {start: null, typed: null, end: null, painted: null, mounted: null};
    window.addEventListener('keydown', (event) => {
        if (probe.start !== null || !(event.ctrlKey && event.key.toLowerCase() === 'f')) return;
        probe.start = performance.now();
        let typed = false;
        const check = () => {
            const field = document.querySelector('.find-bar input');
            if (field && !typed) {
                typed = true;
                probe.typed = performance.now();
                Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, query);
                field.dispatchEvent(new Event('input', {bubbles: true}));
            }
            const shown = document.querySelector('.find-bar .find-status')?.textContent;
            if (shown?.split(' / ')[1] === status) {
                probe.end = performance.now();
                probe.mounted = document.querySelectorAll('.message-list [data-turn]').length;
                requestAnimationFrame(() => { probe.painted = performance.now(); });
                return;
            }
            requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
    }, {capture: true});
"""

# Installed before Return: the time until the current match's highlight lies in a turn that was
# not mounted when the key was pressed, and until the frame after the one that drew it begins.
STEP = """
    const probe = window.__stepProbe = {start: null, end: null, painted: null, turn: null, was: null};
    const mountedIds = () => new Set([...document.querySelectorAll('.message-list [data-turn]')].map((e) => e.dataset.turn));
    const before = mountedIds();
    window.addEventListener('keydown', (event) => {
        if (probe.start !== null || event.key !== 'Enter') return;
        probe.start = performance.now();
        const check = () => {
            const mark = CSS.highlights.get('brindlex-match');
            for (const r of mark ?? []) {
                const turn = r.startContainer.isConnected && r.startContainer.parentElement?.closest('[data-turn]')?.dataset.turn;
                if (turn && !before.has(turn)) {
                    probe.end = performance.now();
                    probe.turn = turn;
                    requestAnimationFrame(() => { probe.painted = performance.now(); });
                    return;
                }
            }
            if (performance.now() - probe.start < 10000) requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
    }, {capture: true});
"""

SECOND_QUERY = "budget"


def web_rss(app):
    """Resident memory of the window's web processes, in bytes."""
    total = 0
    for pid in app.app_pids():
        try:
            with open(f"/proc/{pid}/comm") as f:
                if "WebKitWeb" not in f.read():
                    continue
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1]) * 1024
        except OSError:
            continue
    return total


def close(app):
    """Ends a window and waits until its processes are gone, so the next launch starts clean
    (a web process holding 2,000 mounted turns takes a while to go)."""
    pids = []
    try:
        pids = app.app_pids()
    except (HarnessError, OSError):
        pass
    app.close()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and any(process_running(pid) for pid in pids):
        time.sleep(0.2)


def launch(binary, display, home, pristine, attempts=3, extra_env=None, settle=1.0):
    """A fresh window on the seeded files with the big thread open and laid out (its latest turns
    shown, then `settle` seconds). On this shared machine WebKitGTK's web process now and then
    dies at start; such a launch is repeated."""
    for attempt in range(attempts):
        for path, data in pristine.items():
            with open(path, "wb") as f:
                f.write(data)
        app = None
        try:
            app = App(binary, display, home, extra_env)
            app.wait_for("return document.readyState === 'complete' && "
                         "document.querySelectorAll('.thread-row').length === 2", timeout=60)
            click_thread(app, BIG_TITLE)
            wait_page(app, f"return document.querySelectorAll('.message-list [data-turn]').length > 0 && "
                           f"window.__brindlexStore.getState().activeThreadId === {json.dumps(BIG)}", 120)
            time.sleep(settle)
            return app
        except (HarnessError, OSError) as error:
            if app is not None:
                close(app)
            if attempt + 1 == attempts:
                raise
            print(f"  (launch failed: {error}; repeated)", flush=True)
    raise HarnessError("no launch")


def reopen(app):
    """The page loaded anew in the same window, with the big thread open and laid out: nothing
    of the last measurement (mounted turns, the bar, its caches) survives."""
    app.execute("location.reload()")
    time.sleep(1.0)
    wait_page(app, "return document.readyState === 'complete' && document.querySelectorAll('.thread-row').length === 2", 120)
    click_thread(app, BIG_TITLE)
    wait_page(app, f"return document.querySelectorAll('.message-list [data-turn]').length > 0 && "
                   f"window.__brindlexStore.getState().activeThreadId === {json.dumps(BIG)}", 120)
    time.sleep(1.0)


# True once the current match is highlighted and a frame has been drawn since.
SETTLED = """
    const done = arguments[arguments.length - 1];
    const lit = () => [...(CSS.highlights.get('brindlex-match') ?? [])].some((r) => r.startContainer.isConnected);
    const start = performance.now();
    const check = () => {
        if (lit()) requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
        else if (performance.now() - start > 10000) done(false);
        else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
"""


def settle(app):
    """Waits until the page shows the current match highlighted: what a person sees before the
    next key. (Pressing Return while the bar's first frame is still being drawn would time that
    frame as part of the step.)"""
    if not app.call("POST", "/execute/async", {"script": SETTLED, "args": []}, timeout=30):
        raise HarnessError("the current match was not highlighted")


def timed_open(app, query, count):
    """Ctrl+F on a freshly loaded page until the bar shows the final count, and until it is painted."""
    reopen(app)
    app.execute(PROBE, query, count)
    app.press("ctrl+f")
    probe = wait_page(app, "const p = window.__findProbe; return p.painted !== null && p", 300)
    return probe["end"] - probe["start"], probe["mounted"], probe["end"] - probe["typed"], probe["painted"] - probe["start"]


def timed_step(app):
    """Return in the open bar until the next match is highlighted in a turn mounted for it, and
    until that highlight is painted."""
    settle(app)
    app.execute(STEP)
    app.press("Return")
    probe = wait_page(app, "const p = window.__stepProbe; return p.painted !== null && p", 30)
    return probe["end"] - probe["start"], probe["painted"] - probe["start"]


def search_in_page(app, query, status):
    """Ctrl+F and a query in the page as it is, until the final count."""
    app.execute(PROBE, query, status)
    app.press("ctrl+f")
    wait_page(app, "const p = window.__findProbe; return p.end !== null && p", 300)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=3, help="timed opens")
    options = parser.parse_args()
    options.binary = os.path.abspath(options.binary)
    missing = require_agent_programs(claude=False)
    if missing:
        print(missing, file=sys.stderr)
        return 1
    in_loopback_namespace()

    home = tempfile.mkdtemp(prefix="brindlex-find-bench-")
    project = os.path.join(home, "shop")
    os.makedirs(os.path.join(project, "src"))
    storage, size, _, items = seed(home, project)
    pristine = {}
    for name in ("state.json", f"threads/{BIG}.json"):
        with open(os.path.join(storage, name), "rb") as f:
            pristine[os.path.join(storage, name)] = f.read()
    display = Display()
    app = None
    print(f"thread: {TURNS} turns, {items} items, transcript {size / 1e6:.1f} MB; query {QUERY!r}", flush=True)
    try:
        app = launch(options.binary, display, home, pristine)
        # The final counts, as the bar gives them with the turns not mounted.
        counts = {q: len(app.execute(f"return window.__brindlexFindUnmounted({json.dumps(BIG)}, arguments[0])", q))
                  for q in (QUERY, SECOND_QUERY)}
        status = {q: f"{n}" + ("+" if n == 2000 else "") for q, n in counts.items()}
        scan = app.call("POST", "/execute/sync", {"script": SCAN, "args": [QUERY, 7, BIG]}, timeout=600)
        bare = statistics.median(scan["bare"])
        print(f"bare scan of the thread's text in the page: median {bare:.1f} ms ({scan['count']} occurrences); "
              f"final counts {status}", flush=True)

        opens, painted_opens, steps, painted_steps = [], [], [], []
        for i in range(options.rounds):
            took, mounted, typed, painted = timed_open(app, QUERY, status[QUERY])
            opens.append(took)
            painted_opens.append(painted)
            round_steps = [timed_step(app) for _ in range(3)]
            steps.extend(s for s, _ in round_steps)
            painted_steps.extend(p for _, p in round_steps)
            print(f"  round {i + 1}: Ctrl+F to the count {status[QUERY]} {took:.0f} ms ({took / bare:.2f}x the bare scan; painted {painted:.0f} ms, "
                  f"{painted / bare:.2f}x), {typed:.0f} ms of it from the query set to the count, {mounted} turns mounted; "
                  f"steps to unmounted turns {', '.join(f'{s:.0f}' for s, _ in round_steps)} ms "
                  f"(painted {', '.join(f'{p:.0f}' for _, p in round_steps)} ms)", flush=True)

        # Memory: the page loaded anew, then two searches in it.
        reopen(app)
        time.sleep(2.0)
        before = web_rss(app)
        search_in_page(app, QUERY, status[QUERY])
        app.press("Escape")
        time.sleep(0.5)
        search_in_page(app, SECOND_QUERY, status[SECOND_QUERY])
        time.sleep(2.0)
        after = web_rss(app)
        # And once the page has had time to collect what the searches left behind.
        settled = []
        for _ in range(10):
            time.sleep(1.0)
            settled.append(web_rss(app))

        o, st = statistics.median(opens), statistics.median(steps)
        op, sp = statistics.median(painted_opens), statistics.median(painted_steps)
        print(f"open to count: median {o:.0f} ms (goal at most 1500), {o / bare:.2f}x the bare scan {bare:.1f} ms "
              f"(goal at most 5), max {max(opens):.0f} ms ({max(opens) / bare:.2f}x); painted: median {op:.0f} ms "
              f"({op / bare:.2f}x), max {max(painted_opens):.0f} ms ({max(painted_opens) / bare:.2f}x)", flush=True)
        print(f"step to an unmounted turn's match: median {st:.0f} ms, max {max(steps):.0f} ms; painted: median {sp:.0f} ms, "
              f"max {max(painted_steps):.0f} ms (goal at most 300)", flush=True)
        print(f"web process memory: {before / 2**20:.0f} MiB before, {after / 2**20:.0f} MiB 2 s after two searches "
              f"(ratio {after / before:.2f}), {settled[-1] / 2**20:.0f} MiB 12 s after (ratio {settled[-1] / before:.2f}; "
              f"goal at most 1.25)", flush=True)
    finally:
        if app is not None:
            close(app)
        display.close()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except HarnessError as error:
        print(f"find bench failed: {error}", file=sys.stderr)
        sys.exit(1)
