"""Benchmarks of the files tab in the real window (Xvfb, WebKitWebDriver, build-tests/brindlex), one run:

- keystroke to paint in the editor: a 1,500,000-byte file against a 1 KB file, side by side
  (text inserted through the editor's own input path, timed to the next painted frame), and the
  script time of each key (until the editor, the store and React have handled it);
- the pin search over a 25,000-path index: script time per keystroke (input event to the list
  rendered) and to the next frame;
- expanding a 5,000-entry folder: click to the first rows painted, and to the last row painted
  with the tree scrolled to its end right away, beside the bare fs_list call.

    python3 bench/editor_bench.py --binary build-tests/brindlex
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

KEYS = """
    const [count] = arguments;
    const content = document.querySelector('.cm-content');
    content.focus();
    const nextPaint = () => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
    await nextPaint();
    const handled = async () => { for (let hop = 0; hop < 4; hop++) await new Promise(r => queueMicrotask(r)); };
    const out = [];
    for (let i = 0; i < count; i++) {
        const t0 = performance.now();
        document.execCommand('insertText', false, 'x');
        await handled();
        const script = performance.now() - t0;
        await nextPaint();
        out.push({paint: performance.now() - t0, script});
    }
    return out;
"""

PIN_SEARCH = """
    const [queries] = arguments;
    const input = document.querySelector('input[aria-label="Find a file to pin"]');
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const out = [];
    for (const query of queries) {
        const t0 = performance.now();
        setter.call(input, query);
        input.dispatchEvent(new Event('input', {bubbles: true}));
        const rendered = performance.now();
        await new Promise(r => requestAnimationFrame(r));
        out.push({render: rendered - t0, frame: performance.now() - t0, rows: document.querySelectorAll('.pin-result').length});
    }
    return out;
"""

EXPAND = """
    const [selector, first, last] = arguments;
    const frame = () => new Promise(r => requestAnimationFrame(r));
    const t0 = performance.now();
    document.querySelector(selector).click();
    while (!document.querySelector(first)) await frame();
    await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
    const shown = performance.now() - t0;
    // Then straight to the end of the tree, the way a person scrolls to the last entry.
    const tree = document.querySelector('.files-tree');
    tree.scrollTop = tree.scrollHeight;
    while (!document.querySelector(last)) await frame();
    const inDocument = performance.now() - t0;
    await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));
    return {shown, inDocument, painted: performance.now() - t0, rows: document.querySelectorAll('.tree-row').length,
            height: tree.scrollHeight};
"""

BARE_LIST = """
    const [root, dir] = arguments;
    const t0 = performance.now();
    const r = await fetch('ipc://localhost/fs_list', {method: 'POST', headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({root, dir, showIgnored: false, folders: []})});
    const rows = (await r.json()).length;
    return {ms: performance.now() - t0, rows};
"""


def make_project(root):
    os.makedirs(root)
    with open(os.path.join(root, "small.ts"), "w") as f:
        f.write(("export const value = 1; // a small file\n" * 30)[:1024])
    line = "const line = 'the quick brown fox jumps over the lazy dog';  // padding text\n"
    with open(os.path.join(root, "large.ts"), "w") as f:
        f.write((line * (1_500_000 // len(line) + 1))[:1_500_000])
    wide = os.path.join(root, "wide")
    os.makedirs(wide)
    for i in range(5000):
        open(os.path.join(wide, f"entry-{i:05d}.txt"), "w").close()
    # 25,000 paths for the index: the 5,000 above and 20,000 more in nested folders.
    for a in range(40):
        for b in range(25):
            folder = os.path.join(root, "src", f"module-{a:02d}", f"part-{b:02d}")
            os.makedirs(folder)
            for c in range(20):
                open(os.path.join(folder, f"file-{c:02d}.ts"), "w").close()


def seed(home, project):
    folder = os.path.join(home, "data", "dev.brindlex.app")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    state = {"v": 5, "projects": [{"id": "p1", "name": "bench", "path": project, "addedAt": 1}], "threads": [],
             "activeProjectId": "p1"}
    with open(os.path.join(folder, "state.json"), "w") as f:
        json.dump(state, f)


def stats(values):
    ordered = sorted(values)
    return f"median {statistics.median(values):.1f} ms, p95 {ordered[int(len(ordered) * 0.95)]:.1f} ms, max {max(values):.1f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    options = parser.parse_args()
    home = tempfile.mkdtemp(prefix="brindlex-editor-bench-", dir=os.path.expanduser("~"))
    project = os.path.join(home, "proj")
    make_project(project)
    seed(home, project)
    display = Display()
    app = None
    try:
        app = App(options.binary, display, home, extra_env={"HOME": home})
        app.wait_for("return !!document.querySelector('.app') && window.__brindlexStore.getState().loaded", timeout=60)
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true, rightTab: 'files', rightWidth: 700}});"
                    "return true")
        app.wait_for("return !!document.querySelector('.files-tree .tree-row')", timeout=60)

        keys = {}
        for name in ("small.ts", "large.ts"):
            path = os.path.join(project, name)
            app.execute("window.__brindlexStore.setState({diff: {kind: 'preview', cwd: arguments[0], path: arguments[1]}}); return true",
                        project, path)
            app.wait_for(f"return !!document.querySelector('.cm-content[aria-label=\"Edit {name}\"]')", timeout=60)
            app.wait_for("return [...document.querySelectorAll('.editor-status span')].some(e => e.textContent === 'TypeScript')", timeout=30)
            time.sleep(1.0)
            keys[name] = app.execute_async(KEYS, 60)[10:]
        app.execute("window.__brindlexStore.setState({diff: undefined}); return true")

        # Expanding the wide folder, then the bare listing of it.
        app.wait_for("return !!document.querySelector(arguments[0])", 20, 0.1, f'.tree-row[data-path="{project}/wide"]')
        expand = app.execute_async(EXPAND, f'.tree-row[data-path="{project}/wide"]', f'.tree-row[data-path="{project}/wide/entry-00000.txt"]',
                                   f'.tree-row[data-path="{project}/wide/entry-04999.txt"]')
        bare = [app.execute_async(BARE_LIST, project, os.path.join(project, "wide"))["ms"] for _ in range(5)]

        # The pin search over the index.
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, rightTab: 'context'}}); return true")
        app.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent === 'Pin a file')", timeout=30)
        app.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'Pin a file').click(); return true")
        app.wait_for("return document.querySelectorAll('.pin-result').length === 50", timeout=60)
        indexed = app.execute_async("return (await window.__brindlexFiles.getFileIndex(arguments[0])).length", project)
        searches = []
        for word in ("module-17/part-03/file-1", "entry-0421", "fl12", "zzzq"):
            searches.extend(app.execute_async(PIN_SEARCH, [word[:i] for i in range(1, len(word) + 1)]))
    finally:
        if app:
            app.close()
        display.close()
        shutil.rmtree(home, ignore_errors=True)

    small = [k["paint"] for k in keys["small.ts"]]
    large = [k["paint"] for k in keys["large.ts"]]
    ratio = statistics.median(large) / statistics.median(small)
    print("keystroke to paint (50 keystrokes each, after 10 of warm-up):")
    print(f"  1 KB file:          {stats(small)}")
    print(f"  1,500,000-byte file: {stats(large)}")
    print(f"  ratio of medians: {ratio:.2f}x (goal <= 1.5x)")
    print("keystroke script (input handled through the editor, the store and React):")
    print(f"  1 KB file:          {stats([k['script'] for k in keys['small.ts']])}")
    print(f"  1,500,000-byte file: {stats([k['script'] for k in keys['large.ts']])}")
    renders = [s["render"] for s in searches]
    frames = [s["frame"] for s in searches]
    print(f"pin search over {indexed} indexed paths, {len(searches)} keystrokes:")
    print(f"  input -> list rendered (script): {stats(renders)} (goal <= 16 ms)")
    print(f"  input -> next frame: {stats(frames)}")
    print(f"expanding a folder of 5,000 entries ({expand['rows']} rows built, the tree {expand['height']} px tall):")
    print(f"  click -> first rows painted: {expand['shown']:.0f} ms")
    print(f"  click, then scrolled to the end -> last row in the document: {expand['inDocument']:.0f} ms; -> painted: {expand['painted']:.0f} ms")
    print(f"  bare fs_list of the folder: median {statistics.median(bare):.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
