"""End-to-end: the Superbuild editor and the deployment plan driven with the real keyboard and
pointer of the real window (xdotool under Xvfb), on a real git repository:

1. Escape on an editor with unsaved changes asks "Discard your unsaved script?" in a native
   dialog that stays until it is answered; Escape there keeps editing (and the next key typed
   reaches the script), Return discards;
2. a saved build with a name of 52 characters keeps every footer control inside the dialog;
3. Tab alone reaches the plan's folders without a deploy command, and Return adds one as a step;
4. a run printing many lines keeps the place its reader scrolled back to with the wheel.

    python3 tests/e2e/project/test_superbuild_by_hand.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, HarnessError, require_program, run_test_module  # noqa: E402

BINARY = None
OUT = None
LONG_NAME = "Build, test and deploy all the packages of this repo"  # 52 characters
SCRIPT = "echo build"
CHATTY = 'for i in $(seq 1 500); do echo "line $i"; sleep 0.01; done'


def git(cwd, *args):
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null", GIT_AUTHOR_NAME="Test",
               GIT_AUTHOR_EMAIL="t@example.com", GIT_COMMITTER_NAME="Test", GIT_COMMITTER_EMAIL="t@example.com")
    subprocess.run(["git", *args], cwd=cwd, env=env, check=True, capture_output=True)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


class SuperbuildByHandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        assert len(LONG_NAME) == 52
        require_program("xdotool")
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-sbhand-")
        cls.display = cls.app = None
        try:
            project = os.path.join(cls.home, "proj")
            write(os.path.join(project, "web", "package.json"), json.dumps({"name": "web", "scripts": {"deploy": "echo web"}}))
            write(os.path.join(project, "tools", "package.json"), json.dumps({"name": "tools", "scripts": {"lint": "echo lint"}}))
            git(project, "init", "-q")
            git(project, "add", "-A")
            git(project, "commit", "-qm", "First commit")
            cls.storage = os.path.join(cls.home, "data", "dev.brindlex.app")
            os.makedirs(cls.storage, mode=0o700)
            now = int(time.time() * 1000)
            state = {"v": 5,
                     "projects": [{"id": "p1", "name": "proj", "path": project, "addedAt": now,
                                   "superbuilds": [{"id": "sb1", "name": "Build", "script": SCRIPT},
                                                   {"id": "sb2", "name": LONG_NAME, "script": SCRIPT},
                                                   {"id": "sb3", "name": "Chatty", "script": CHATTY}]}],
                     "threads": [{"id": "t1", "projectId": "p1", "title": "Keys", "titleSet": True, "createdAt": now,
                                  "updatedAt": now, "provider": "claude", "model": "", "effort": "", "access": "auto",
                                  "sessions": {}, "status": "idle"}],
                     "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False,
                                  "autoAppUpdates": False, "autoHarnessUpdates": False},
                     "ui": {"sidebar": True, "right": False, "rightTab": "files", "rightWidth": 560},
                     "activeProjectId": "p1", "activeThreadId": "t1"}
            with open(os.path.join(cls.storage, "state.json"), "w", encoding="utf-8") as out:
                json.dump(state, out)
            cls.display = Display()
            cls.app = App(BINARY, cls.display, cls.home, extra_env={"HOME": cls.home})
            cls.app.wait_for("return !!document.querySelector('.composer textarea') && window.__brindlexStore.getState().loaded",
                             timeout=60)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for part in (cls.app, cls.display):
            if part is not None:
                part.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    # Helpers --------------------------------------------------------------------------------

    def shot(self, name):
        try:
            os.makedirs(OUT, exist_ok=True)
            self.app.screenshot(os.path.join(OUT, name))
        except (OSError, HarnessError):
            pass

    def click(self, selector, text=None):
        """A real pointer click in the middle of the element (the first one with that text)."""
        at = self.app.wait_for(
            "const [sel, text] = arguments; const e = [...document.querySelectorAll(sel)]"
            ".find(e => text === null || e.textContent.trim() === text); if (!e || !e.getClientRects().length) return null;"
            "const r = e.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]",
            20, 0.1, selector, text)
        env = self.app.x_env()
        window = self.app.x_window()
        subprocess.run(["xdotool", "mousemove", "--window", window, str(at[0]), str(at[1])], env=env, check=True, timeout=10)
        subprocess.run(["xdotool", "click", "1"], env=env, check=True, timeout=10)

    def open_editor(self, name):
        self.app.execute("window.__brindlexStore.setState({dialog: null}); return true")
        self.click('button[aria-label^="Superbuild"]')
        self.app.wait_for("return !!document.querySelector('.superbuild-dialog')", 20)
        self.click(".superbuild-script", name)
        self.app.wait_for("return document.querySelector('input[aria-label=\"Script name\"]')?.value === arguments[0]", 20, 0.1, name)

    def dialog_open(self):
        return self.app.execute("return !!document.querySelector('.superbuild-dialog')")

    def confirm_window(self, timeout):
        return self.app.x_search("--name", "^Superbuild$", timeout=timeout)

    def saved_scripts(self):
        with open(os.path.join(self.storage, "state.json"), encoding="utf-8") as f:
            return [b["script"] for b in json.load(f)["projects"][0]["superbuilds"]]

    # Flows ----------------------------------------------------------------------------------

    def test_1_escape_asks_and_waits_for_the_answer(self):
        self.open_editor("Build")
        self.click('textarea[aria-label="Bash script"]')
        self.app.press("End")
        self.app.x_type(" twice")
        self.app.wait_for("return document.body.innerText.includes('Unsaved changes')", 10)

        self.app.press("Escape")
        self.assertIsNotNone(self.confirm_window(10), "Escape asked nothing")
        time.sleep(1)
        # The key that asked is not also the answer: the question is still there.
        self.assertIsNotNone(self.confirm_window(1), "the question went away by itself")
        self.shot("superbuild-escape-question.png")
        self.app.press_in_window("Superbuild", "Escape")
        self.app.wait_for("return !!document.querySelector('.superbuild-dialog')", 10)
        self.assertIsNone(self.confirm_window(0.5))
        # Editing goes on where it was: the next key typed is the page's, once.
        self.app.x_type("!")
        self.app.wait_for("return document.querySelector('textarea[aria-label=\"Bash script\"]').value === arguments[0]",
                          10, 0.1, SCRIPT + " twice!")
        self.assertIsNone(self.confirm_window(0.5))

        self.app.press("Escape")
        self.assertIsNotNone(self.confirm_window(10))
        self.app.press_in_window("Superbuild", "Return")
        self.app.wait_for("return !document.querySelector('.superbuild-dialog')", 10)
        self.assertEqual(self.saved_scripts(), [SCRIPT, SCRIPT, CHATTY])

    def test_2_a_long_name_keeps_the_footer_inside_the_dialog(self):
        self.open_editor(LONG_NAME)
        self.click('textarea[aria-label="Bash script"]')
        self.app.press("End")
        self.app.x_type(" again")
        self.app.wait_for("return document.body.innerText.includes('Unsaved changes')", 10)
        self.shot("superbuild-long-name.png")
        outside = self.app.execute("""
            const box = document.querySelector('.superbuild-dialog .modal').getBoundingClientRect();
            return [...document.querySelectorAll('.superbuild-dialog .modal-foot > *')].filter(e => {
              const r = e.getBoundingClientRect();
              return r.width > 0 && (r.left < box.left - 0.5 || r.right > box.right + 0.5);
            }).map(e => e.textContent.trim() + ' @ ' + Math.round(e.getBoundingClientRect().left));""")
        self.assertEqual(outside, [])
        # Each control keeps its own place: none lies over another.
        overlaps = self.app.execute("""
            const parts = [...document.querySelectorAll('.superbuild-dialog .modal-foot > *')]
              .map(e => [e.textContent.trim(), e.getBoundingClientRect()]).filter(([, r]) => r.width > 0);
            const found = [];
            for (let i = 0; i < parts.length; i++) for (let j = i + 1; j < parts.length; j++) {
              const [a, r] = parts[i], [b, s] = parts[j];
              if (r.left < s.right - 0.5 && s.left < r.right - 0.5 && r.top < s.bottom && s.top < r.bottom) found.push(a + ' / ' + b);
            }
            return found;""")
        self.assertEqual(overlaps, [])
        self.app.execute("window.__brindlexStore.setState({dialog: null}); return true")

    def test_3_tab_reaches_the_folders_without_a_deploy_command(self):
        self.open_editor("Build")
        self.click(".modal button", "Plan deployment")
        self.app.wait_for("return !!document.querySelector('input[aria-label=\"Include web\"]')", 30)
        self.app.wait_for("return document.body.innerText.includes('1 without a deploy command')", 10)
        self.app.execute("document.querySelector('.superbuild-dialog .modal').focus(); return true")
        reached = None
        for _ in range(30):
            self.app.press("Tab")
            reached = self.app.execute("return document.activeElement.textContent.trim()")
            if reached == "1 without a deploy command":
                break
        self.assertEqual(reached, "1 without a deploy command")
        self.app.press("Return")
        self.app.press("Tab")
        self.assertEqual(self.app.execute("return document.activeElement.textContent.trim()"), "tools")
        self.app.press("Return")
        self.app.wait_for("return !!document.querySelector('textarea[aria-label=\"Commands for tools\"]')", 10)
        self.app.execute("window.__brindlexStore.setState({dialog: null}); return true")

    def test_4_the_wheel_scrolls_back_through_a_running_output(self):
        self.open_editor("Chatty")
        self.click(".modal button", "Run Chatty")
        output = "document.querySelector('[aria-label=\"Superbuild output\"]')"
        self.app.wait_for(f"return ({output}?.textContent || '').includes('line 120')", 30)
        box = self.app.execute(f"const r = {output}.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]")
        env = self.app.x_env()
        subprocess.run(["xdotool", "mousemove", "--window", self.app.x_window(), str(box[0]), str(box[1])], env=env, check=True, timeout=10)
        subprocess.run(["xdotool", "click", "--repeat", "12", "--delay", "30", "4"], env=env, check=True, timeout=10)
        self.app.wait_for(f"const o = {output}; return o.scrollHeight - o.scrollTop - o.clientHeight > 100", 5)
        # The wheel scrolls smoothly: the place is read once it holds still.
        place, deadline = None, time.monotonic() + 5
        while time.monotonic() < deadline:
            now = self.app.execute(f"return {output}.scrollTop")
            if now == place:
                break
            place = now
            time.sleep(0.3)
        time.sleep(1.5)
        self.assertTrue(self.app.execute(f"return ({output}.textContent || '').includes('line 200')"), "the run stopped printing")
        after = self.app.execute(f"const o = {output}; return [o.scrollTop, o.scrollHeight - o.scrollTop - o.clientHeight]")
        self.assertLessEqual(abs(after[0] - place), 2, f"the view moved from {place} to {after[0]}")
        self.assertGreater(after[1], 100)
        self.shot("superbuild-output-scrolled-back.png")
        self.app.wait_for("return document.querySelector('.modal .superbuild-status')?.textContent === 'Finished'", 60)
        self.app.execute("window.__brindlexStore.setState({dialog: null}); return true")


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
