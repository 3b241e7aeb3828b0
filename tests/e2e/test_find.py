"""End-to-end: find in a long thread of the real window. The thread is seeded on disk (no agent
runs), opened, and searched through Ctrl+F pressed on the real window:

1. a word that only the first turn holds is found once every turn has mounted, and scrolled
   into the list's view;
2. a word that occurs 2,500 times shows "1 / 2000+";
3. a query that runs across two formatted pieces of one paragraph is counted once;
4. a query full of pattern characters is found literally.

    python3 -B tests/e2e/test_find.py --binary build/brindlex --out build/e2e
"""

import json
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import App, Display, HarnessError  # noqa: E402
from agent_support import PROJECT_ID, find_element, run_agent_test_module, seed_workspace  # noqa: E402

THREAD = "e2efind1"
TURNS = 150
FIRST_WORD = "zephyrquartz"
SPLIT_QUERY = "prefixed"
PATTERN_QUERY = "a.b*(c)[d]+?"

BINARY = None
OUT = None


def turn(n, text):
    return {"id": f"find{n:04d}", "prompt": f"Step {n} of the walk-through", "provider": "claude", "model": "",
            "effort": "", "access": "edits", "startedAt": 1700000000000 + n * 60000,
            "endedAt": 1700000000000 + n * 60000 + 5000, "status": "done", "exitCode": 0,
            "items": [{"kind": "text", "id": f"find{n:04d}:0", "text": text}]}


def seeded_turns():
    turns = []
    for n in range(TURNS):
        # 2,500 occurrences of "needle" spread over the turns after the first.
        needles = " ".join(["needle"] * (2500 // (TURNS - 1) + (1 if n <= 2500 % (TURNS - 1) else 0))) if n > 0 else ""
        text = f"Reply {n} about the rollout.\n\n{needles}\n\nMore prose so each turn takes some room.\n\n" + \
            "\n".join(f"- item {i} of turn {n}" for i in range(6))
        if n == 0:
            text = f"The first reply names the {FIRST_WORD} only here.\n\n" + text
        if n == 60:
            text += "\n\nThe pre**fix**ed word and the literal a.b*(c)[d]+? text."
        turns.append(turn(n, text))
    return turns


FIND_STATE = """
    const bar = document.querySelector('.find-bar');
    if (!bar) return null;
    const field = bar.querySelector('input');
    const status = bar.querySelector('.find-status').textContent;
    const list = document.querySelector('.message-list');
    const mounted = list.querySelectorAll('[data-turn]').length;
    let inView = null;
    const highlight = CSS.highlights && CSS.highlights.get('brindlex-match');
    if (highlight) {
        for (const r of highlight) {
            const range = document.createRange();
            range.setStart(r.startContainer, r.startOffset);
            range.setEnd(r.endContainer, r.endOffset);
            const box = range.getBoundingClientRect();
            const frame = list.getBoundingClientRect();
            inView = {text: range.toString(), visible: box.top >= frame.top && box.bottom <= frame.bottom,
                      turn: range.startContainer.parentElement.closest('[data-turn]').dataset.turn};
        }
    }
    return {query: field.value, status, mounted, inView, focused: document.activeElement === field,
            named: !!CSS.highlights, all: CSS.highlights ? CSS.highlights.get('brindlex-find').size : null};
"""


class FindTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-find-")
        cls.display = cls.app = None
        try:
            project = os.path.join(cls.home, "project")
            os.makedirs(project)
            storage = os.path.join(cls.home, "data", "dev.brindlex.app")
            seed_workspace(storage, project, THREAD)
            os.makedirs(os.path.join(storage, "threads"), exist_ok=True)
            with open(os.path.join(storage, "threads", f"{THREAD}.json"), "w", encoding="utf-8") as out:
                json.dump(seeded_turns(), out)
            with open(os.path.join(storage, "state.json"), encoding="utf-8") as f:
                state = json.load(f)
            state["threads"][0].update(title="Long walk-through", titleSet=True)
            with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
                json.dump(state, out)
            cls.display = Display()
            cls.app = App(BINARY, cls.display, cls.home)
            cls.app.wait_for("return document.querySelectorAll('.message-list [data-turn]').length > 0", timeout=30)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for part in (cls.app, cls.display):
            if part is not None:
                part.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def shot(self, name):
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            try:
                # Two frames, so the shot shows the state just checked.
                self.app.execute_async("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));")
                self.app.screenshot(os.path.join(OUT, name))
            except (OSError, HarnessError):
                pass

    def search(self, query):
        """Ctrl+F on the real window, then the query typed into the bar's field."""
        app = self.app
        app.press("ctrl+f")
        app.wait_for("const b = document.querySelector('.find-bar input'); return b && document.activeElement === b")
        field = find_element(app, ".find-bar input")
        app.call("POST", f"/element/{field}/clear", {})
        app.call("POST", f"/element/{field}/value", {"text": query})

    def wait_status(self, status, timeout=30):
        return self.app.wait_for(f"const s = (() => {{{FIND_STATE}}})(); return s && s.status === {json.dumps(status)} && s", timeout)

    def test_1_the_first_turns_word_is_found_and_scrolled_to(self):
        self.search(FIRST_WORD)
        state = self.wait_status("1 / 1", timeout=60)
        self.assertEqual(state["mounted"], TURNS)
        self.assertTrue(state["named"], "the web view lacks named highlights")
        # Found after the earlier turns mounted: the list scrolls to it once it exists.
        state = self.app.wait_for(f"const s = (() => {{{FIND_STATE}}})(); return s.inView && s.inView.visible && s", 10)
        self.assertEqual(state["inView"]["text"], FIRST_WORD)
        self.assertEqual(state["inView"]["turn"], "find0000")
        self.shot("find-first-turn.png")

    def test_2_many_occurrences_stop_at_the_limit(self):
        self.search("needle")
        state = self.wait_status("1 / 2000+")
        self.assertEqual(state["all"], 2000)
        self.app.press("Return")
        self.wait_status("2 / 2000+")
        self.app.press("shift+Return")
        self.app.press("shift+Return")
        self.wait_status("2000 / 2000+")
        self.shot("find-limit.png")

    def test_3_a_match_across_formatted_pieces_counts_once(self):
        self.search(SPLIT_QUERY)
        state = self.wait_status("1 / 1")
        self.assertEqual(state["inView"]["text"], SPLIT_QUERY)
        self.assertTrue(state["inView"]["visible"])

    def test_4_pattern_characters_are_literal(self):
        self.search(PATTERN_QUERY)
        self.wait_status("1 / 1")
        self.search("(")
        state = self.wait_status("1 / 1")
        self.assertEqual(state["query"], "(")

    def test_5_escape_closes_the_bar(self):
        self.search("rollout")
        self.app.press("Escape")
        self.app.wait_for("return document.querySelector('.find-bar') === null")
        self.app.wait_for("return document.activeElement && document.activeElement.tagName === 'TEXTAREA'")


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options, claude=False))
