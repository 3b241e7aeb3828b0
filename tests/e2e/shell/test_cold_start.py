"""End-to-end: the areas whose code loads after the window's first frame (the palette, the settings
dialog, the electrical tab, a thread with a reply), each opened on a start of its own the moment
the frame is there, with real keys, and found working.

    python3 tests/e2e/shell/test_cold_start.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, run_test_module  # noqa: E402

BINARY = None
OUT = None
STORAGE = os.path.join("data", "dev.brindlex.app")
NOW = int(time.time() * 1000)
REPLY = "The **answer** is `42`, as the test asked."


def seed(home):
    """One project with two threads; the open one has a turn with a Markdown reply."""
    project = os.path.join(home, "shop")
    os.makedirs(project, exist_ok=True)
    storage = os.path.join(home, STORAGE)
    os.makedirs(os.path.join(storage, "threads"), mode=0o700, exist_ok=True)
    thread = {"projectId": "p1", "createdAt": NOW - 60_000, "provider": "claude", "model": "", "effort": "",
              "access": "edits", "sessions": {}, "status": "idle", "titleSet": True}
    state = {"v": 5, "projects": [{"id": "p1", "name": "shop", "path": project, "addedAt": NOW - 90_000}],
             "threads": [dict(thread, id="t1", title="Answered thread", updatedAt=NOW - 1_000),
                         dict(thread, id="t2", title="Cold thread", updatedAt=NOW - 2_000)],
             "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False},
             "ui": {}, "activeThreadId": "t1", "activeProjectId": "p1"}
    with open(os.path.join(storage, "state.json"), "w") as f:
        json.dump(state, f)
    turn = {"id": "run1", "prompt": "What is the answer?", "provider": "claude", "model": "", "effort": "",
            "access": "edits", "startedAt": NOW - 30_000, "endedAt": NOW - 25_000, "status": "done", "exitCode": 0,
            "items": [{"kind": "text", "id": "run1:0", "text": REPLY}]}
    with open(os.path.join(storage, "threads", "t1.json"), "w") as f:
        json.dump([turn], f)


def palette(test, app):
    app.press("ctrl+k")
    app.wait_for("const i = document.querySelector('.palette-input'); return i && document.activeElement === i", 20, 0.02)
    app.x_type("cold")
    app.wait_for("const l = document.querySelector('.palette-item.highlight .palette-label');"
                 "return l && l.textContent === 'Cold thread'", 20, 0.05)
    app.press("Return")
    app.wait_for("return !document.querySelector('.palette') && "
                 "document.querySelector('.thread-title')?.textContent === 'Cold thread'", 20, 0.05)


def settings(test, app):
    app.press("ctrl+comma")
    app.wait_for("return document.querySelector('.settings-page-head h2')?.textContent === 'General'", 20, 0.02)
    app.execute("[...document.querySelectorAll('nav[aria-label=\"Settings sections\"] button')]"
                ".find((b) => b.textContent === 'Agents').click(); return true")
    app.wait_for("return document.querySelector('.settings-page-head h2')?.textContent === 'Agents'", 20, 0.05)
    app.press("Escape")
    app.wait_for("return !document.querySelector('[role=dialog]')", 20, 0.05)


def electrical(test, app):
    app.press("ctrl+shift+i")
    mode = app.wait_for("return document.querySelector('.ee-panel .ee-mode')?.textContent", 30, 0.02)
    test.assertTrue(mode.startswith("EE"), mode)
    test.assertEqual(app.execute("return document.querySelector('aside.right [role=tab][aria-selected=true]')?.textContent"),
                     "Electrical")


def reply(test, app):
    # The open thread's reply, drawn from Markdown, and the composer under it.
    shown = app.wait_for("const r = document.querySelector('.thread-view strong');"
                         "return r && [r.textContent, r.closest('p')?.querySelector('code')?.textContent]", 30, 0.02)
    test.assertEqual(shown, ["answer", "42"])
    app.wait_for("return !!document.querySelector('.thread-view textarea[aria-label=Message]')", 20, 0.05)


CASES = [("the palette", palette), ("the settings", settings), ("the electrical tab", electrical), ("a thread with a reply", reply)]


class ColdStartTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def test_each_area_loaded_after_the_first_frame_works_the_moment_the_frame_is_there(self):
        for name, act in CASES:
            with self.subTest(name):
                home = tempfile.mkdtemp(prefix="brindlex-e2e-cold-")
                app = None
                try:
                    seed(home)
                    app = App(BINARY, self.display, home)
                    app.wait_for("return !!document.querySelector('.app .thread-title')", 30, 0.02)
                    act(self, app)
                    app.screenshot(os.path.join(OUT, f"cold-start-{name.replace(' ', '-')}.png"))
                finally:
                    if app:
                        app.close()
                    shutil.rmtree(home, ignore_errors=True)


def _set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


def main():
    return run_test_module(_set_options)


if __name__ == "__main__":
    sys.exit(main())
