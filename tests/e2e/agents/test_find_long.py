"""End-to-end: find in the 2,000-turn thread of bench/thread_bench.py (20,000 items, a 14.7 MB
transcript) in the real window, on a busy machine: the test keeps every core busy with a
CPU-bound load of its own while the window starts, opens the thread and searches it. Ctrl+F as
soon as the thread's latest turns show opens the bar and focuses its field at once, before the
whole thread has reached the store; the query typed meanwhile reads "Searching…", then the
final count, without mounting the thread. Shift+Return and Return step around to the match in
the first turn (mounted alone above the latest turns, highlighted, placed at 38 % of the view as
far as the list scrolls), Escape closes the bar; the web process's memory is measured before and
after.

Where GL is Mesa's, the window runs with MESA_GLSL=dump, so every GL program its compositor
links is written to its output: opening the bar, searching and stepping must draw with the
programs the thread's own frames already needed. A part of the bar that takes a compositing layer
of its own (a button dimmed with opacity over the scrolling list) needs one more, and under
software GL its first compile stalls that frame by 150 ms or more.

    python3 -B tests/e2e/agents/test_find_long.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
from harness import Display, ends_with_test  # noqa: E402
from agent_support import find_element, run_agent_test_module  # noqa: E402
from find_bench import close, launch, web_rss  # noqa: E402
from thread_bench import BIG, TURNS, seed  # noqa: E402

BINARY = None
OUT = None

MATCH = """
    const list = document.querySelector('.message-list');
    const mark = CSS.highlights.get('brindlex-match');
    const status = document.querySelector('.find-bar .find-status')?.textContent ?? null;
    const mounted = [...list.querySelectorAll('[data-turn]')].map((e) => e.dataset.turn);
    let match = null;
    for (const r of mark ?? []) {
        if (!r.startContainer.isConnected) continue;
        const range = document.createRange();
        range.setStart(r.startContainer, r.startOffset);
        range.setEnd(r.endContainer, r.endOffset);
        const box = range.getBoundingClientRect();
        const frame = list.getBoundingClientRect();
        match = {text: range.toString(), turn: range.startContainer.parentElement.closest('[data-turn]').dataset.turn,
                 at: (box.top - frame.top) / list.clientHeight, visible: box.top >= frame.top && box.bottom <= frame.bottom,
                 scrollTop: list.scrollTop};
    }
    return {status, mounted, match};
"""


# Installed before Ctrl+F: when the key came, when the bar's field took the focus, and whether the
# whole thread was in the store by then.
KEY_PROBE = """
    const [threadId] = arguments;
    const probe = window.__findKey = {key: null, focused: null, whole: null};
    window.addEventListener('keydown', (event) => {
        if (probe.key === null && event.ctrlKey && event.key.toLowerCase() === 'f') probe.key = event.timeStamp;
    }, true);
    document.addEventListener('focusin', (event) => {
        if (probe.focused !== null || !event.target.matches('.find-bar input')) return;
        probe.focused = performance.now();
        probe.whole = !!window.__brindlexStore.getState().turns[threadId];
    }, true);
    return true;
"""

STATUS = "(document.querySelector('.find-bar .find-status')?.textContent ?? null)"
FOCUSED = "const b = document.querySelector('.find-bar input'); return b && document.activeElement === b"


class CpuLoad:
    """One busy process per core, at the test's own priority, ended with the test."""

    def __init__(self):
        self.processes = [subprocess.Popen(ends_with_test([sys.executable, "-c", "while True: pass"]),
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
                          for _ in range(os.cpu_count() or 4)]

    def stop(self):
        for process in self.processes:
            process.kill()
        for process in self.processes:
            process.wait()


# How Mesa's dump begins each linked program's fragment shader.
FRAGMENT_PROGRAM = "shader: MESA_SHADER_FRAGMENT"


def occurrences(text, needle):
    text, needle = text.lower(), needle.lower()
    count, at = 0, text.find(needle)
    while at >= 0:
        count += 1
        at = text.find(needle, at + len(needle))
    return count


class LongFindTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-find-long-")
        cls.display = cls.app = cls.load = None
        try:
            project = os.path.join(cls.home, "shop")
            os.makedirs(os.path.join(project, "src"))
            storage, _, _, _ = seed(cls.home, project)
            pristine = {}
            for name in ("state.json", f"threads/{BIG}.json"):
                with open(os.path.join(storage, name), "rb") as f:
                    pristine[os.path.join(storage, name)] = f.read()
            cls.turns = json.loads(pristine[os.path.join(storage, "threads", f"{BIG}.json")])
            if isinstance(cls.turns, dict):
                cls.turns = cls.turns["turns"]
            cls.display = Display()
            cls.load = CpuLoad()
            # Ctrl+F comes as soon as the latest turns show, while the rest of the thread loads.
            cls.app = launch(BINARY, cls.display, cls.home, pristine, extra_env={"MESA_GLSL": "dump"}, settle=0)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.load is not None:
            cls.load.stop()
        if cls.app is not None:
            close(cls.app)
        if cls.display is not None:
            cls.display.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def state(self):
        return self.app.execute(MATCH)

    def test_find_in_the_long_thread(self):
        app = self.app
        query = self.turns[0]["prompt"]
        # The count, as the prompts and replies hold the phrase (plain prose: the page shows it as written).
        want = sum(occurrences(t["prompt"], query) + sum(occurrences(i["text"], query) for i in t["items"]
                                                          if i["kind"] in ("text", "steer")) for t in self.turns)
        self.assertGreater(want, 2)
        self.assertLess(want, 2000)
        opened = self.state()["mounted"]
        programs_before = app.driver_log().count(FRAGMENT_PROGRAM)
        app.execute(KEY_PROBE, BIG)

        # Under load, as the thread opens.
        app.press("ctrl+f")
        app.wait_for(FOCUSED, 10)
        key = app.execute("return window.__findKey")
        focused = key["focused"] - key["key"]
        # The field has the keys at once (a frame or two, however busy the machine), whether or
        # not the rest of the thread has arrived.
        self.assertLess(focused, 3000)
        field = find_element(app, ".find-bar input")
        app.call("POST", f"/element/{field}/value", {"text": query})
        typed = app.execute(f"return [{STATUS}, !!window.__brindlexStore.getState().turns[{json.dumps(BIG)}]]")
        if not typed[1]:
            self.assertEqual(typed[0], "Searching…")
        app.wait_for(f"return {STATUS} === '1 / {want}'", 90)
        app.press("Escape")
        app.wait_for("return document.querySelector('.find-bar') === null", 10)

        # The same search again with the thread in and the machine's own load only: its memory
        # and how it steps.
        self.load.stop()
        self.load = None
        time.sleep(1.0)
        before = web_rss(app)
        started = time.monotonic()
        app.press("ctrl+f")
        app.wait_for(FOCUSED, 10)
        self.assertEqual(app.execute("return document.querySelector('.find-bar input').value"), query)
        app.wait_for(f"return {STATUS} === '1 / {want}'", 30)
        took = time.monotonic() - started
        self.assertEqual(self.state()["status"], f"1 / {want}")

        # Around to the first match, in the first turn.
        app.press("shift+Return")
        app.wait_for(f"return document.querySelector('.find-bar .find-status')?.textContent === '{want} / {want}'", 10)
        app.press("Return")
        state = app.wait_for(f"const s = (() => {{{MATCH}}})(); return s.status === '1 / {want}' && s.match && "
                             f"s.match.turn === 'run00000' && s.match.visible && s", 10)
        self.assertEqual(state["match"]["text"].lower(), query.lower())
        if state["match"]["scrollTop"] > 0:
            self.assertAlmostEqual(state["match"]["at"], 0.38, delta=0.03)
        else:
            self.assertLessEqual(state["match"]["at"], 0.38 + 0.03)
        # The thread stayed unmounted: the first turn and the latest ones (a few more of those
        # mount as the bar takes its room).
        self.assertIn("run00000", state["mounted"])
        self.assertLess(len(state["mounted"]), len(opened) + 20)
        self.assertLess(len(state["mounted"]), TURNS // 10)
        # Two frames since the highlight, so the compositor has drawn it.
        app.call("POST", "/execute/async", {"script": "const done = arguments[0]; "
                 "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));", "args": []})
        programs = app.driver_log().count(FRAGMENT_PROGRAM)
        if programs_before > 0:
            self.assertEqual(programs, programs_before, "find drew with a GL program the thread's frames had not needed")
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            app.screenshot(os.path.join(OUT, "find-long-first-turn.png"))

        app.press("Escape")
        app.wait_for("return document.querySelector('.find-bar') === null", 10)
        time.sleep(1.0)
        after = web_rss(app)
        print(f"\n  under load: field focused {focused:.0f} ms after Ctrl+F, "
              f"{'after' if key['whole'] else 'before'} the whole thread arrived; "
              f"then, unloaded, count {want} in {took * 1000:.0f} ms; web process memory {before / 2**20:.0f} MiB before, "
              f"{after / 2**20:.0f} MiB after", flush=True)
        # A search that mounted the thread grew it by gigabytes.
        self.assertLess(after, before * 1.5 + 64 * 2**20)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options, claude=False))
