"""End-to-end: opening long threads in the real window. The threads are seeded on disk (no agent
runs) and opened from the sidebar:

1. a thread of 600 turns shows its latest turn laid out at the end of the list; the whole thread
   then arrives in the store, and scrolling to the top reaches its first turn;
2. a thread whose file was cut off inside its last turn shows the thread error and no turns;
3. neither file is rewritten by being opened: both are byte-identical afterwards, also after
   the window has closed.

    python3 -B tests/e2e/agents/test_thread_open.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from harness import App, Display, HarnessError  # noqa: E402
from agent_support import PROJECT_ID, run_agent_test_module, seed_workspace  # noqa: E402

SMALL = "e2eopensmall"
LONG = "e2eopenlong"
CUT = "e2eopencut"
TITLES = {SMALL: "A short one", LONG: "The long review", CUT: "The damaged one"}
TURNS = 600

BINARY = None
OUT = None


def turn(thread, n):
    started = 1700000000000 + n * 60000
    code = "\n".join(f"const step{i} = await client.send({{ attempt: {i} }});" for i in range(8))
    return {
        "id": f"{thread}-{n:04d}", "prompt": f"Step {n}: look at the retry path", "provider": "claude", "model": "",
        "effort": "", "access": "edits", "startedAt": started, "endedAt": started + 5000, "status": "done",
        "exitCode": 0, "sessionId": "s1", "costUsd": round(0.01 * (n + 1), 4),
        "items": [
            {"kind": "thinking", "id": f"{thread}-{n}:0", "text": f"Turn {n}: read first, then change."},
            {"kind": "tool", "id": f"{thread}-{n}:1", "name": "Bash", "input": {"command": f"git log -3 -- src/{n}"},
             "status": "done", "isError": False, "result": "\n".join(f"abc{i:04x} change {i}" for i in range(3))},
            # Texts that look like the file's own punctuation.
            {"kind": "text", "id": f"{thread}-{n}:2",
             "text": f"Reply {n} quotes `}},{{\"id\":` and `]` and a \\\" in passing.\n\n```ts\n{code}\n```\n"},
        ],
    }


def seeded(thread, count):
    return [turn(thread, n) for n in range(count)]


LATEST_AT_END = """
    const [id] = arguments;
    const list = document.querySelector('.message-list');
    const last = document.querySelector('[data-turn="' + id + '"]');
    if (!list || !last) return null;
    const box = list.getBoundingClientRect();
    const turn = last.getBoundingClientRect();
    const atEnd = list.scrollHeight - list.scrollTop - list.clientHeight < 40;
    return atEnd && turn.bottom <= box.bottom + 1 && turn.bottom > box.top ? {mounted: list.querySelectorAll('[data-turn]').length} : null;
"""

STORED_TURNS = """
    const turns = window.__brindlexStore.getState().turns[arguments[0]];
    return turns ? {count: turns.length, first: turns[0].id, last: turns[turns.length - 1].id} : null;
"""

# One step up: the list at its top, as a reader's scrolling would leave it; the first turn's place
# once it is there.
TO_TOP = """
    const [id] = arguments;
    const list = document.querySelector('.message-list');
    list.dispatchEvent(new WheelEvent('wheel', {deltaY: -400, bubbles: true}));
    list.scrollTop = 0;
    const first = document.querySelector('[data-turn="' + id + '"]');
    if (!first) return null;
    const box = list.getBoundingClientRect();
    const top = first.getBoundingClientRect().top;
    return list.scrollTop === 0 && top >= box.top - 1 && top < box.bottom ? {top: top - box.top} : null;
"""

ROW = "//div[contains(@class,'thread-row')][.//span[@title=%s]]"


class ThreadOpenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-open-")
        cls.display = cls.app = None
        try:
            project = os.path.join(cls.home, "project")
            os.makedirs(project)
            cls.storage = os.path.join(cls.home, "data", "dev.brindlex.app")
            seed_workspace(cls.storage, project, SMALL)
            with open(os.path.join(cls.storage, "state.json"), encoding="utf-8") as f:
                state = json.load(f)
            base = state["threads"][0]
            state["threads"] = [dict(base, id=thread, title=title, titleSet=True, updatedAt=base["updatedAt"] + i)
                                for i, (thread, title) in enumerate(TITLES.items())]
            with open(os.path.join(cls.storage, "state.json"), "w", encoding="utf-8") as out:
                json.dump(state, out)
            os.makedirs(os.path.join(cls.storage, "threads"), exist_ok=True)
            # Written with spaces after separators, unlike the app's compact form: a rewrite shows.
            whole = json.dumps(seeded(CUT, 40), ensure_ascii=False)
            cls.files = {
                SMALL: json.dumps(seeded(SMALL, 2), ensure_ascii=False),
                LONG: json.dumps(seeded(LONG, TURNS), ensure_ascii=False),
                CUT: whole[:whole.rindex('"kind": "text"') + 20],
            }
            for thread, text in cls.files.items():
                with open(cls.path(thread), "w", encoding="utf-8") as out:
                    out.write(text)
            cls.display = Display()
            cls.app = App(BINARY, cls.display, cls.home)
            cls.app.wait_for(f"return !!document.querySelector('[data-turn=\"{SMALL}-0001\"]')", timeout=60)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def path(cls, thread):
        return os.path.join(cls.storage, "threads", f"{thread}.json")

    @classmethod
    def tearDownClass(cls):
        for part in (cls.app, cls.display):
            if part is not None:
                part.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def click_thread(self, thread):
        row = self.app.call("POST", "/element", {"using": "xpath", "value": ROW % json.dumps(TITLES[thread])})
        self.app.call("POST", f"/element/{next(iter(row.values()))}/click", {})

    def assert_unchanged(self, thread):
        with open(self.path(thread), encoding="utf-8") as f:
            self.assertEqual(f.read(), self.files[thread], f"{thread}.json was rewritten")

    def shot(self, name):
        if OUT:
            try:
                self.app.frames()
                self.app.screenshot(os.path.join(OUT, name))
            except (OSError, HarnessError):
                pass

    def test_1_a_long_thread_opens_at_its_latest_turn_and_scrolls_to_its_first(self):
        app = self.app
        self.click_thread(LONG)
        shown = app.wait_for(LATEST_AT_END, 60, 0.05, f"{LONG}-{TURNS - 1:04d}")
        self.assertLess(shown["mounted"], TURNS)  # the end shows without mounting the whole thread
        stored = app.wait_for(STORED_TURNS, 60, 0.1, LONG)
        self.assertEqual(stored, {"count": TURNS, "first": f"{LONG}-0000", "last": f"{LONG}-{TURNS - 1:04d}"})
        self.shot("open-latest.png")
        deadline = time.monotonic() + 120
        top = None
        while top is None and time.monotonic() < deadline:
            top = app.execute(TO_TOP, f"{LONG}-0000")
            time.sleep(0.05)
        self.assertIsNotNone(top, "scrolling to the top did not reach the first turn")
        self.shot("open-first.png")
        time.sleep(2.5)  # past the transcript save batch
        self.assert_unchanged(LONG)

    def test_2_a_file_cut_off_in_its_last_turn_shows_the_error(self):
        app = self.app
        self.click_thread(CUT)
        error = app.wait_for("const e = document.querySelector('.thread-error'); return e && e.textContent", 30)
        self.assertIn("Couldn’t open this thread", error)
        self.assertIsNone(app.execute(f"return document.querySelector('[data-turn^=\"{CUT}\"]')"))
        self.assertIsNone(app.execute(STORED_TURNS, CUT))
        time.sleep(2.5)
        self.assert_unchanged(CUT)

    def test_3_nothing_is_rewritten_once_the_window_has_closed(self):
        self.app.close()
        for thread in (SMALL, LONG, CUT):
            self.assert_unchanged(thread)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options, claude=False))
