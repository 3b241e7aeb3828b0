"""Benchmark of find in thread in the real window (Xvfb, WebKitWebDriver, the built executable),
on the 2,000-turn Claude thread of thread_bench.py (20,000 items):

- search: one search of the fully mounted list by the find engine, against a bare scan of the
  same list in the same page (every text node read and searched for the query, nothing more);
  goal: at most 3x the bare scan;
- open to count: Ctrl+F with a query until the bar shows the final count, against Ctrl+F with
  an empty query until every turn is mounted (find mounts them 24 at a time), the two runs
  alternating, each on the page loaded anew with the thread just opened; goal: at most 1.25x.

    python3 bench/find_bench.py --binary build/brindlex [--rounds 2]

The script re-runs itself in a network namespace with only loopback.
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

SCAN = """
    const [query, rounds] = arguments;
    const list = document.querySelector('.message-list');
    const needle = query.toLowerCase();
    const bare = () => {
        let count = 0;
        const walker = document.createTreeWalker(list, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const text = node.data.toLowerCase();
            for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length)) count++;
        }
        return count;
    };
    const engine = () => new window.__brindlexFind(list).search(query).length;
    const time = (f) => { const t = performance.now(); const n = f(); return [performance.now() - t, n]; };
    const out = {bare: [], engine: [], counts: null};
    for (let i = 0; i < rounds; i++) {
        const [b, nb] = time(bare);
        const [e, ne] = time(engine);
        out.bare.push(b); out.engine.push(e); out.counts = [nb, ne];
    }
    return out;
"""

# Installed before Ctrl+F: the key's time, the query set as soon as the bar's field exists, and
# every frame until the goal (all turns mounted, or the final count shown) is met.
PROBE = """
    const [query, turns, status] = arguments;
    const probe = window.__findProbe = {start: null, end: null};
    window.addEventListener('keydown', (event) => {
        if (probe.start !== null || !(event.ctrlKey && event.key.toLowerCase() === 'f')) return;
        probe.start = performance.now();
        let typed = false;
        const check = () => {
            const field = document.querySelector('.find-bar input');
            if (field && !typed && query !== '') {
                typed = true;
                Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, query);
                field.dispatchEvent(new Event('input', {bubbles: true}));
            }
            const mounted = document.querySelectorAll('.message-list [data-turn]').length;
            const shown = document.querySelector('.find-bar .find-status')?.textContent;
            // The current match keeps its place as turns mount above it: only the count is final.
            if (query === '' ? mounted === turns : shown?.split(' / ')[1] === status) {
                probe.end = performance.now();
                return;
            }
            requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
    }, {capture: true});
"""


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


def launch(binary, display, home, pristine, attempts=3):
    """A fresh window on the seeded files with the big thread open and laid out. On this shared
    machine WebKitGTK's web process now and then dies at start; such a launch is repeated."""
    for attempt in range(attempts):
        for path, data in pristine.items():
            with open(path, "wb") as f:
                f.write(data)
        app = None
        try:
            app = App(binary, display, home)
            app.wait_for("return document.readyState === 'complete' && "
                         "document.querySelectorAll('.thread-row').length === 2", timeout=60)
            click_thread(app, BIG_TITLE)
            wait_page(app, f"return document.querySelectorAll('.message-list [data-turn]').length > 0 && "
                           f"window.__brindlexStore.getState().activeThreadId === {json.dumps(BIG)}", 120)
            time.sleep(1.0)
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


def timed_open(app, query, count):
    """Ctrl+F on a freshly loaded page until the goal."""
    reopen(app)
    app.execute(PROBE, query, TURNS, count)
    app.press("ctrl+f")
    probe = wait_page(app, "const p = window.__findProbe; return p.end !== null && p", 900)
    return probe["end"] - probe["start"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=2, help="alternating pairs of timed opens")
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
        # The count the bar ends at, and one search against a bare scan once every turn is in.
        app = launch(options.binary, display, home, pristine)
        app.press("ctrl+f")
        wait_page(app, f"return document.querySelectorAll('.message-list [data-turn]').length === {TURNS}", 900)
        time.sleep(1.0)
        scan = app.call("POST", "/execute/sync", {"script": SCAN, "args": [QUERY, 7]}, timeout=600)
        bare, engine = statistics.median(scan["bare"]), statistics.median(scan["engine"])
        count = scan["counts"][1]
        print(f"search of the mounted list: engine median {engine:.1f} ms, bare scan median {bare:.1f} ms, "
              f"ratio {engine / bare:.2f} (goal at most 3); matches {count} (bare scan {scan['counts'][0]})", flush=True)
        status = f"{count}" + ("+" if count == 2000 else "")

        empty, found = [], []
        for i in range(options.rounds):
            empty.append(timed_open(app, "", ""))
            found.append(timed_open(app, QUERY, status))
            print(f"  round {i + 1}: empty query to all mounted {empty[-1]:.0f} ms, "
                  f"query to the count {status} {found[-1]:.0f} ms", flush=True)
        e, f = statistics.median(empty), statistics.median(found)
        print(f"open to count: median {f:.0f} ms with the query, {e:.0f} ms with an empty query, "
              f"ratio {f / e:.2f} (goal at most 1.25)", flush=True)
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
