"""End-to-end: popovers and dialogs of the real window with real clicks and keys (xdotool): Escape
closes the Subagents popover, and Settings right after a click on one of its buttons that leaves
the focus nowhere ("Check again"); after a click on a provider chip of the model picker, typing
still reaches its find field; the lightweight model chooser names its model once, in Settings
and in the Superbuild editor; the Project heads dialog puts each label over its own field; two
terminal tabs of one folder read differently.

    python3 -B tests/e2e/shell/test_popovers_and_dialogs.py --binary build/brindlex --out build/e2e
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
from harness import App, Display, require_program, run_test_module  # noqa: E402
from agent_support import CLAUDE  # noqa: E402

BINARY = None
OUT = None


def thread(tid, title, **extra):
    now = int(time.time() * 1000)
    return {"id": tid, "projectId": "p1", "title": title, "titleSet": True, "createdAt": now, "updatedAt": now,
            "provider": "claude", "model": "", "effort": "", "access": "auto", "sessions": {}, "status": "idle", **extra}


class PopoversAndDialogsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-popovers-")
        cls.project = os.path.join(cls.home, "shop")
        os.makedirs(cls.project)
        storage = os.path.join(cls.home, "data", "dev.brindlex.app")
        os.makedirs(storage, mode=0o700)
        deploy = {"id": "sb1", "name": "Deploy", "script": "npm run build\n"}
        state = {"v": 5, "projects": [{"id": "p1", "name": "shop", "path": cls.project, "addedAt": 1700000000000,
                                       "superbuilds": [deploy]}],
                 "threads": [thread("t1", "Release"), thread("t2", "Check the changelog", delegatedBy="t1")],
                 "settings": {"claudeBin": CLAUDE, "autoTitles": False, "promptSuggestions": False, "notifications": False,
                              "autoAppUpdates": False, "autoHarnessUpdates": False},
                 "ui": {"sidebar": True, "sidebarWidth": 240, "right": False, "rightTab": "files", "rightWidth": 560},
                 "activeProjectId": "p1", "activeThreadId": "t1"}
        with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
            json.dump(state, out)
        require_program("xdotool")
        cls.display = Display()
        cls.app = App(BINARY, cls.display, cls.home, extra_env={"HOME": cls.home})
        cls.app.wait_for("const s = window.__brindlexStore.getState(); return s.loaded && s.tools.length > 0"
                         " && !!document.querySelector('.composer textarea')", 60)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.display.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        self.app.execute("window.__brindlexStore.setState({dialog: null}); return true")
        self.app.wait_for("return !document.querySelector('.modal')", 10)

    # Helpers --------------------------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.app.x_env(), check=True, capture_output=True, timeout=10)

    def click(self, selector, text=None):
        """A real click in the middle of the element (the first whose text is `text`, if given)."""
        x, y = self.app.wait_for(
            "const e = [...document.querySelectorAll(arguments[0])].find(e => arguments[1] === null || e.textContent.trim() === arguments[1]);"
            "if (!e) return null; const r = e.getBoundingClientRect();"
            "return r.width > 0 ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] : null", 20, 0.1, selector, text)
        window = self.app.x_window()
        self.xdotool("mousemove", "--window", window, str(x), str(y))
        self.xdotool("click", "1")

    def shot(self, name):
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            self.app.screenshot(os.path.join(OUT, name))

    def text_beside(self, selector):
        """What the element shows besides its selects (whose chosen option is the choice itself)."""
        return self.app.execute("const e = document.querySelector(arguments[0]).cloneNode(true);"
                                "e.querySelectorAll('select').forEach(s => s.remove()); return e.textContent", selector)

    # Tests ----------------------------------------------------------------------------------

    def test_escape_closes_the_subagents_popover(self):
        app = self.app
        self.click(".head-control > button")
        app.wait_for("return !!document.querySelector('.head-panel')", 10)
        self.assertIn("Check the changelog", app.execute("return document.querySelector('.head-panel').innerText"))
        app.press("Escape")
        app.wait_for("return !document.querySelector('.head-panel')", 5)

    def test_escape_closes_settings_after_a_click_that_leaves_the_focus_nowhere(self):
        app = self.app
        app.press("ctrl+comma")
        app.wait_for("return !!document.querySelector('.modal .settings-nav')", 20)
        self.click(".settings-nav-item", "Agents")
        check_again = ("const b = [...document.querySelectorAll('.settings-section button.button.small')]"
                       ".find(b => b.textContent.trim() === 'Check again');")
        # The press starts a tool check and turns the button off under the pointer, and the page
        # moves the focus off the disabled button at a rendering update. A press that leaves the
        # focus anywhere else once the check has ended (a check over before that update, on a
        # loaded machine) is made again, so that the case below starts where it must.
        for _ in range(3):
            # The check of the start (or of the press before) has ended.
            app.wait_for(check_again + " return !!b && !b.disabled && !window.__brindlexStore.getState().probing", 30)
            self.click(".settings-section button.button.small", "Check again")
            app.wait_for("return window.__brindlexStore.getState().probing || document.activeElement === document.body", 10)
            app.wait_for(check_again + " return !!b && !b.disabled", 30)
            if app.execute("return document.activeElement === document.body"):
                break
        focused = app.execute("const e = document.activeElement; return e.tagName + '.' + e.className + ' ' + e.textContent.trim().slice(0, 40)")
        self.assertTrue(focused.startswith("BODY."), f"the case needs the focus on the page itself, not on {focused}")
        app.press("Escape")
        app.wait_for("return !document.querySelector('.modal')", 5)

    def test_typing_after_a_provider_chip_reaches_the_find_field(self):
        app = self.app
        self.click(".status-row .chip")
        app.wait_for("return !!document.querySelector('.model-menu input')", 10)
        self.click(".model-filters button", "Codex")
        app.wait_for("return document.querySelector('.model-filters button[aria-pressed=\"true\"]')?.textContent === 'Codex'", 5)
        subprocess.run(["xdotool", "type", "--delay", "30", "gpt"], env=app.x_env(), check=True, timeout=20)
        app.wait_for("return document.querySelector('.model-menu input').value === 'gpt'", 5)
        app.press("Escape")
        app.wait_for("return !document.querySelector('.model-menu')", 5)

    def test_the_lightweight_model_chooser_names_its_model_once(self):
        app = self.app
        model = app.execute("return document.querySelector('body') && window.__brindlexStore.getState().settings.helper")
        self.assertEqual(model, "claude")
        app.execute("window.__brindlexStore.setState({dialog: {kind: 'settings', tab: 'agents'}}); return true")
        row = app.wait_for("const r = [...document.querySelectorAll('.settings-row')].find(r => r.innerText.startsWith('Lightweight model'));"
                           "if (!r) return null; r.setAttribute('data-e2e-row', '1'); return r.querySelector('select').selectedOptions[0].textContent", 20)
        self.assertEqual(row, "Claude Code · haiku")
        self.assertNotIn("haiku", self.text_beside("[data-e2e-row]"))
        self.shot("lightweight-model-settings.png")

        app.execute("window.__brindlexStore.setState({dialog: {kind: 'superbuild', projectId: 'p1'}}); return true")
        chosen = app.wait_for("const s = document.querySelector('.superbuild-goal-row select'); return s ? s.selectedOptions[0].textContent : null", 30)
        self.assertEqual(chosen, "Claude Code · haiku")
        self.assertNotIn("haiku", self.text_beside(".superbuild-goal-row"))
        self.shot("lightweight-model-superbuild.png")

    def test_the_heads_dialog_puts_each_label_over_its_field(self):
        app = self.app
        app.execute("window.__brindlexStore.setState({dialog: {kind: 'heads', projectId: 'p1'}}); return true")
        boxes = app.wait_for(
            "const fields = [...document.querySelectorAll('.modal label.field')]; if (fields.length !== 2) return null;"
            "return fields.map(f => [f.querySelector('span'), f.querySelector('input, textarea')].map(e => {"
            " const r = e.getBoundingClientRect(); return {top: r.top, bottom: r.bottom, left: r.left, width: r.width}; }))", 20)
        self.shot("heads-dialog.png")
        (role_label, role_field), (duties_label, duties_field) = boxes
        self.assertLessEqual(role_label["bottom"], role_field["top"] + 0.5, boxes)
        self.assertLessEqual(role_field["bottom"], duties_label["top"] + 0.5, boxes)
        self.assertLessEqual(duties_label["bottom"], duties_field["top"] + 0.5, boxes)
        body = app.execute("return document.querySelector('.modal-body').getBoundingClientRect().width")
        self.assertGreater(role_field["width"], body * 0.8, "the Role field does not take the dialog's width")

    def test_two_terminals_of_one_folder_read_differently(self):
        app = self.app
        app.press("ctrl+j")
        app.wait_for("return document.querySelectorAll('.term-tab').length === 1", 20)
        self.click(".terminal-action[aria-label='New terminal']")
        tabs = app.wait_for("const t = [...document.querySelectorAll('.term-tab .term-title')].map(e => e.textContent);"
                            "return t.length === 2 ? t : null", 20)
        self.shot("terminal-tabs.png")
        self.assertEqual(tabs, ["shop", "shop 2"])
        closers = app.execute("return [...document.querySelectorAll('.term-tab .tab-x')].map(b => b.getAttribute('aria-label'))")
        self.assertEqual(closers, ["Close shop", "Close shop 2"])
        app.execute("const t = window.__brindlexTerminals; t.get().terms.forEach((term) => t.close(term.id)); return true")
        app.wait_for("return !document.querySelector('.term-tab')", 10)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
