"""Benchmarks of the window frame in the real window (Xvfb, WebKitWebDriver, build-tests/brindlex), with
a seeded workspace of 200 projects and 5,000 threads:

- start-up: page load (navigation start) to the first frame painted with the sidebar listed;
- palette: one keystroke in the palette's input, from the input event to the list rendered
  (React renders input events synchronously) and to the next frame.

    python3 bench/frame_bench.py --binary build-tests/brindlex [--launches 5]
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import App, Display  # noqa: E402

WORDS = ["checkout", "flaky", "test", "bundle", "login", "cache", "retry", "schema", "deploy", "router", "font",
         "upload", "search", "billing", "invoice", "timezone", "locale", "sidebar", "palette", "webhook"]


def workspace(projects=200, threads=5000):
    now = int(time.time() * 1000)
    project_list = []
    for p in range(projects):
        record = {"id": f"p{p}", "name": f"project-{p}", "path": f"/home/dev/src/project-{p}", "addedAt": now - p}
        if p % 4 == 0:
            record["folders"] = [{"path": "apps/web", "kind": "Vite"}, {"path": "services/api", "kind": "Rust"}]
        project_list.append(record)
    thread_list = []
    for t in range(threads):
        p = t % projects
        words = [WORDS[(t * 7 + i) % len(WORDS)] for i in range(4)]
        record = {"id": f"t{t}", "projectId": f"p{p}", "title": f"Fix the {' '.join(words)} issue {t}",
                  "createdAt": now - t * 1000, "updatedAt": now - t * 1000, "provider": "claude" if t % 2 else "codex",
                  "model": "", "effort": "", "access": "auto", "sessions": {}, "status": "idle"}
        if p % 4 == 0 and t % 3 == 0:
            record["folder"] = "apps/web"
        if t % 50 == 0:
            record["pinned"] = True
        thread_list.append(record)
    return json.dumps({"v": 5, "projects": project_list, "threads": thread_list})


def seed(home, text):
    folder = os.path.join(home, "data", "dev.brindlex.app")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "state.json"), "w") as f:
        f.write(text)


def start_up(app):
    """Milliseconds from navigation start: the page's load event, the sidebar in the document,
    and its first painted frame."""
    app.wait_for("return performance.getEntriesByName('brindlex:sidebar-painted').length > 0", timeout=60)
    return app.execute("""
        const at = (name) => performance.getEntriesByName(name)[0].startTime;
        const nav = performance.getEntriesByType('navigation')[0];
        return {load: nav ? nav.loadEventEnd : null, rendered: at('brindlex:sidebar-rendered'),
                painted: at('brindlex:sidebar-painted'), rows: document.querySelectorAll('.thread-row').length};
    """)


PALETTE = """
    const [queries] = arguments;
    const store = window.__brindlexStore;
    store.setState({palette: 'all'});
    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
    const input = document.querySelector('.palette-input');
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const out = [];
    for (const query of queries) {
        const t0 = performance.now();
        setter.call(input, query);
        input.dispatchEvent(new Event('input', {bubbles: true}));
        const rendered = performance.now();
        await new Promise(r => requestAnimationFrame(r));
        out.push({query, render: rendered - t0, frame: performance.now() - t0,
                  items: document.querySelectorAll('.palette-item').length});
    }
    store.setState({palette: null});
    return out;
"""


def typing(word):
    return [word[:i] for i in range(1, len(word) + 1)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--launches", type=int, default=5)
    options = parser.parse_args()
    text = workspace()
    display = Display()
    starts, empties, keystrokes = [], [], []
    try:
        for launch in range(options.launches):
            for seeded in (True, False):
                home = tempfile.mkdtemp(prefix="brindlex-frame-bench-")
                if seeded:
                    seed(home, text)
                app = App(options.binary, display, home)
                try:
                    (starts if seeded else empties).append(start_up(app))
                    if seeded:
                        for word in ("fix flaky", "webhook issue 4", "project-17", "zzq"):
                            keystrokes.extend(app.execute_async(PALETTE, typing(word)))
                finally:
                    app.close()
                    shutil.rmtree(home, ignore_errors=True)
    finally:
        display.close()
    renders = [k["render"] for k in keystrokes]
    frames = [k["frame"] for k in keystrokes]
    print(f"workspace: 200 projects, 5000 threads, state.json {len(text) / 1e6:.2f} MB")
    def line(label, runs, key, since=None):
        values = [r[key] - (r[since] if since else 0) for r in runs]
        print(f"  {label}: median {statistics.median(values):.0f} ms, max {max(values):.0f} ms")
    print(f"start-up over {len(starts)} launches (sidebar rows drawn: {starts[0]['rows']}; goal <= 300 ms):")
    line("navigation start -> load event", starts, "load")
    line("navigation start -> sidebar in the document", starts, "rendered")
    line("load event -> sidebar in the document", starts, "rendered", "load")
    line("navigation start -> sidebar's first painted frame", starts, "painted")
    print("  empty workspace, for comparison (the web view's own first-frame delay):")
    line("navigation start -> sidebar in the document", empties, "rendered")
    line("navigation start -> first painted frame", empties, "painted")
    print(f"palette keystroke, input -> list rendered: median {statistics.median(renders):.1f} ms, "
          f"p95 {sorted(renders)[int(len(renders) * 0.95)]:.1f} ms, max {max(renders):.1f} ms "
          f"over {len(renders)} keystrokes (goal <= 16 ms)")
    print(f"palette keystroke, input -> next frame: median {statistics.median(frames):.1f} ms, "
          f"p95 {sorted(frames)[int(len(frames) * 0.95)]:.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
