"""Benchmarks of the git panel in the real window (Xvfb, WebKitWebDriver, build-tests/brindlex) on a real
repository whose one untracked file has 6,000 lines:

- file diff: from the moment the `git_diff` answer reaches the page to the frame painted with
  the 6,000 rows of the diff viewer, against inserting 6,000 plain rows of the same text into
  the same pane (goal: at most 2x);
- status poll: one 5-second poll with the tree unchanged (a focus event: `git_status`, then the
  shown file's diff asked again), its round trip, and the main-thread time from the diff's
  answer to the next frame, which stays small because an unchanged text is not parsed again.

The parse itself (parseDiff of 100,000 lines against a line split) is measured under Node:
`cd ui && npx vitest bench --run git/bench`.

    python3 bench/git_panel.py --binary build-tests/brindlex [--rounds 7]
"""

import argparse
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from git_support import Page, Sandbox, project, seed, thread  # noqa: E402
from harness import App, Display  # noqa: E402

LINES = 6000

# Wraps fetch once so the page records when each command's answer arrived.
RECORD_ANSWERS = """
    if (!window.__answers) {
        window.__answers = [];
        const original = window.fetch;
        window.fetch = (url, init) => original(url, init).then(r => {
            window.__answers.push([String(url).split('/').pop(), performance.now()]);
            return r;
        });
    }
    return true;
"""

nextFrame = "const frame = () => new Promise(r => requestAnimationFrame(() => r()));"

DRAW_DIFF = nextFrame + """
    const [cwd, path, lines] = __args;
    const s = window.__brindlexStore;
    s.setState({diff: undefined});
    await frame(); await frame();
    window.__answers.length = 0;
    const painted = new Promise(resolve => {
        const check = () => document.querySelectorAll('.git-diff-body .dl').length === lines;
        const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); window.__committed = performance.now(); resolve(); } });
        observer.observe(document.body, {childList: true, subtree: true});
    });
    s.setState({diff: {kind: 'file', cwd, path, staged: false, untracked: true}});
    await painted;
    document.body.offsetHeight;
    await frame();
    const end = performance.now();
    const answer = window.__answers.filter(a => a[0] === 'git_diff').pop();
    window.__split.push([window.__committed - answer[1], end - window.__committed]);
    return end - answer[1];
"""

PLAIN_ROWS = nextFrame + """
    const [text] = __args;
    const pane = document.querySelector('.git-diff-body');
    const lines = text.split('\\n').slice(0, 6000);
    const old = pane.firstChild;
    old.style.display = 'none';
    await frame(); await frame();
    const start = performance.now();
    const box = document.createElement('div');
    box.className = 'diff wrap-diff';
    for (const line of lines) {
        const row = document.createElement('div');
        row.className = 'plain-row';
        row.textContent = line;
        box.appendChild(row);
    }
    pane.appendChild(box);
    document.body.offsetHeight;
    await frame();
    const end = performance.now();
    box.remove();
    old.style.display = '';
    return end - start;
"""

POLL = nextFrame + """
    await frame(); await frame();
    window.__answers.length = 0;
    const first = document.querySelector('.git-diff-body .dl');
    const start = performance.now();
    window.dispatchEvent(new Event('focus'));
    const deadline = start + 10000;
    const find = name => window.__answers.find(a => a[0] === name && (name === 'git_status' || a[1] >= status[1]));
    let status;
    while (!(status = find('git_status')) && performance.now() < deadline) await new Promise(r => setTimeout(r, 1));
    let diff;
    while (!(diff = find('git_diff')) && performance.now() < deadline) await new Promise(r => setTimeout(r, 1));
    if (!status || !diff) throw new Error('no poll seen: ' + JSON.stringify(window.__answers));
    await frame();
    const end = performance.now();
    return JSON.stringify({roundTrip: end - start, status: status[1] - start, afterDiff: end - diff[1],
                           sameRows: document.querySelector('.git-diff-body .dl') === first});
"""


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()

    box = Sandbox("brindlex-git-bench-")
    display = app = None
    try:
        repo = box.repo("big")
        body = "".join(f"    value_{i} = compute({i}, 'a line of generated text for the benchmark')\n" for i in range(LINES - 1))
        box.write(repo, {"generated.py": body})
        seed(box.home, [project("p1", repo)], [thread("t1", "p1")], active="t1")
        display = Display()
        app = App(options.binary, display, box.home, extra_env=box.window_env())
        page = Page(app)
        app.wait_for("return !!window.__brindlexStore && !!document.querySelector('.app')", 60)
        page.open_thread("t1")
        page.find('.git-row[data-path="generated.py"]')
        app.execute(RECORD_ANSWERS)
        app.execute("window.__split = []; return true")
        text = app.invoke("git_diff", {"cwd": repo, "path": "generated.py", "staged": False, "untracked": True})["body"]
        rows = LINES  # the hunk row and 5,999 added lines

        draws, plains, polls = [], [], []
        for _ in range(options.rounds):
            draws.append(app.execute_async(DRAW_DIFF, repo, "generated.py", rows))
            plains.append(app.execute_async(PLAIN_ROWS, text))
            polls.append(json.loads(app.execute_async(POLL)))
        draw, plain = median(draws), median(plains)
        print(f"file diff of {rows} rows: {draw:.1f} ms from the diff's answer to the painted frame (median of {options.rounds})")
        split = app.execute("return window.__split")
        print(f"  of which React's commit {median([a for a, _ in split]):.1f} ms, layout and paint {median([b for _, b in split]):.1f} ms")
        print(f"{rows} plain rows of the same text: {plain:.1f} ms")
        print(f"ratio: {draw / plain:.2f}x (goal: at most 2x)")
        print(f"status poll, tree unchanged: {median([p['roundTrip'] for p in polls]):.1f} ms round trip "
              f"(git_status answered after {median([p['status'] for p in polls]):.1f} ms); "
              f"{median([p['afterDiff'] for p in polls]):.1f} ms from the diff's answer to the next frame; "
              f"rows kept: {all(p['sameRows'] for p in polls)}")
    finally:
        for part in (app, display):
            if part is not None:
                part.close()
        box.close()


if __name__ == "__main__":
    main()
