"""Benchmark of the project overview in the real window (Xvfb, WebKitWebDriver, build-tests/brindlex):
opening the overview of a project with 200 threads and 5,000 saved turns (transcripts on disk, not
loaded, so their usage comes from `usage_history`) against opening the overview of a project
with no thread, each time from a thread of a third project, until the frame painted with the
activity bars. The first opening of each (the overview's code loading, the busy project's
history read from disk) is shown apart.

    python3 bench/overview_bench.py --binary build-tests/brindlex [--runs 7]

Goal: the busy project's overview opens in at most 1.5x the empty one's (medians).
"""

import argparse
import json
import os
import random
import statistics
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from git_support import STORAGE, Sandbox, project, thread  # noqa: E402
from harness import Display, open_app  # noqa: E402

THREADS = 200
TURNS = 5000
DAY = 86_400_000

# From the store change that selects the project to the frame painted with its activity bars.
OPEN = """
    const [projectId] = __args;
    const frame = () => new Promise(r => requestAnimationFrame(() => r()));
    const s = window.__brindlexStore;
    const painted = new Promise(resolve => {
        const check = () => {
            const bars = document.querySelector('.project-overview .overview-bars');
            const name = document.querySelector('.project-overview h1');
            return bars && name && name.textContent === projectId;
        };
        const observer = new MutationObserver(() => {
            if (check()) { observer.disconnect(); resolve(); }
        });
        observer.observe(document.body, {childList: true, subtree: true});
    });
    const start = performance.now();
    s.setState({activeProjectId: projectId, activeThreadId: undefined});
    await painted;
    document.body.offsetHeight;
    await frame();
    return performance.now() - start;
"""

BACK = """
    const frame = () => new Promise(r => requestAnimationFrame(() => r()));
    window.__brindlexStore.setState({activeProjectId: 'base', activeThreadId: 'base-thread'});
    for (let i = 0; i < 60 && document.querySelector('.project-overview'); i++) await frame();
    await frame(); await frame();
    return !document.querySelector('.project-overview');
"""


def turn_record(t, rng, now):
    started = now - rng.randint(0, 29) * DAY - rng.randint(0, DAY - 120_000)
    usage = {"input": rng.randint(2_000, 40_000), "output": rng.randint(200, 4_000)}
    usage["total"] = usage["input"] + usage["output"]
    text = " ".join(rng.choice(["checkout", "retry", "budget", "schema", "client", "timeout", "cache"]) for _ in range(60))
    return {
        "id": f"run{t:05d}", "prompt": f"Step {t}: look at the {text[:40]}", "provider": "claude" if t % 3 else "codex",
        "model": "claude-sonnet-4-5" if t % 3 else "gpt-5", "effort": "", "access": "edits", "startedAt": started,
        "endedAt": started + rng.randint(20_000, 80_000), "status": "done", "exitCode": 0,
        "items": [{"kind": "text", "id": f"run{t:05d}:{i}", "text": text} for i in range(4)],
        "usage": usage, "tokens": usage["total"], "costUsd": round(rng.uniform(0.001, 0.2), 4),
    }


def seed(box):
    rng = random.Random(7)
    now = int(time.time() * 1000)
    busy = box.repo("busy")
    empty = box.repo("empty")
    base = box.repo("base")
    storage = os.path.join(box.home, STORAGE)
    os.makedirs(os.path.join(storage, "threads"), mode=0o700)
    threads = [thread("base-thread", "base", title="Somewhere else")]
    per = TURNS // THREADS
    for n in range(THREADS):
        tid = f"busy{n:03d}"
        threads.append(thread(tid, "busy", title=f"Busy thread {n}", updatedAt=now - n * 60_000))
        with open(os.path.join(storage, "threads", f"{tid}.json"), "w", encoding="utf-8") as out:
            json.dump([turn_record(n * per + t, rng, now) for t in range(per)], out)
    with open(os.path.join(storage, "threads", "base-thread.json"), "w", encoding="utf-8") as out:
        json.dump([], out)
    state = {
        "v": 5, "projects": [project("base", base), project("busy", busy), project("empty", empty)], "threads": threads,
        "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False},
        "ui": {"sidebar": True, "right": False}, "activeThreadId": "base-thread", "activeProjectId": "base",
    }
    with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
        json.dump(state, out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()
    box = Sandbox("brindlex-bench-overview-")
    display = app = None
    try:
        seed(box)
        display = Display()
        app = open_app(options.binary, display, box.home, "return !!document.querySelector('.thread-header')",
                       extra_env=box.window_env(), timeout=60)
        # The overview's code loads once, and the busy project's history is read once (then kept
        # until its threads' turns load or the overview is refreshed): the first openings are shown
        # on their own, the medians are of the openings after them.
        first = {}
        for project_id in ("empty", "busy"):
            first[project_id] = app.execute_async(OPEN, project_id)
            app.execute_async(BACK)
        times = {"busy": [], "empty": []}
        for _ in range(options.runs):
            for project_id in ("empty", "busy"):
                times[project_id].append(app.execute_async(OPEN, project_id))
                if not app.execute_async(BACK):
                    raise SystemExit("the overview did not close")
        busy, empty = statistics.median(times["busy"]), statistics.median(times["empty"])
        turns = app.execute_async("""
            window.__brindlexStore.setState({activeProjectId: 'busy', activeThreadId: undefined});
            for (let i = 0; i < 200; i++) {
                const cell = document.querySelectorAll('.activity-figures dd')[1];
                if (cell && cell.textContent !== '…') return document.querySelectorAll('.activity-figures dd')[1].textContent;
                await new Promise(r => setTimeout(r, 25));
            }
            return null;
        """)
        print(f"overview of {THREADS} threads and {TURNS} turns: median {busy:.1f} ms ({', '.join(f'{t:.0f}' for t in times['busy'])})")
        print(f"overview of a project with no thread: median {empty:.1f} ms ({', '.join(f'{t:.0f}' for t in times['empty'])})")
        print(f"ratio {busy / empty:.2f}x (goal at most 1.5x); the busy project's 7-day turns: {turns}")
        print(f"first openings (code loaded, history read): busy {first['busy']:.0f} ms, empty {first['empty']:.0f} ms")
    finally:
        for part in (app, display):
            if part is not None:
                part.close()
        box.close()


if __name__ == "__main__":
    main()
