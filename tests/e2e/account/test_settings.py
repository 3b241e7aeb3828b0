"""End-to-end: every control that opens the settings opens the dialog at its section, in the
real window: Ctrl+, (the menu's accelerator) and the menu's Settings… event, the welcome
screen's provider rows, the model menu's "Set up" rows and "Manage agents and models", the
composer's "Set up <provider>", a Send whose executable is missing, "Manage permissions…" and
the /usage command ("Account limits and tokens").

    python3 tests/e2e/account/test_settings.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import Display, open_app, run_test_module  # noqa: E402

BINARY = None
OUT = None
STORAGE = os.path.join("data", "dev.brindlex.app")

OPENED = """
    const dialog = window.__brindlexStore.getState().dialog;
    const frame = document.querySelector('.settings-frame');
    if (!frame || !dialog) return null;
    return {tab: dialog.tab, heading: frame.querySelector('.settings-page-head h2')?.textContent,
            card: frame.querySelector('.settings-card.open')?.dataset.pref ?? null,
            focused: document.activeElement?.closest('[data-pref]')?.dataset.pref ?? null,
            active: (document.activeElement?.tagName ?? '') + '.' + (document.activeElement?.className ?? '')};
"""
CLOSE = "document.querySelector('[aria-label=\"Close settings\"]')?.click(); return true"
CLICK_TEXT = """
    const [selector, text] = arguments;
    const element = [...document.querySelectorAll(selector)].find(e => e.textContent.trim().startsWith(text));
    if (!element) return false;
    element.click();
    return true;
"""


def seed(home, with_thread):
    storage = os.path.join(home, STORAGE)
    os.makedirs(storage, mode=0o700, exist_ok=True)
    now = int(time.time() * 1000)
    state = {"v": 5, "projects": [], "threads": [], "ui": {}, "usage": {},
             "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False,
                          "autoAppUpdates": False, "autoHarnessUpdates": False}}
    if with_thread:
        state["projects"] = [{"id": "p1", "name": "demo", "path": home, "addedAt": now}]
        state["threads"] = [{"id": "t1", "projectId": "p1", "title": "Work", "createdAt": now, "updatedAt": now,
                             "provider": "claude", "model": "", "effort": "", "access": "auto", "sessions": {},
                             "status": "idle"}]
        state["activeThreadId"] = "t1"
        state["activeProjectId"] = "p1"
    with open(os.path.join(storage, "state.json"), "w") as out:
        json.dump(state, out)


class SettingsEntries(unittest.TestCase):
    """No agent is installed in the test home, so every provider offers "Set up"."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="brindlex-settings-")
        self.display = Display()
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.close()
        self.display.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, with_thread):
        seed(self.home, with_thread)
        path = "/usr/bin:/bin"
        self.app = open_app(BINARY, self.display, self.home, "return !!document.querySelector('.app')",
                            extra_env={"HOME": self.home, "PATH": path})
        # Wait for the tool check, so the agents are known to be missing.
        self.app.wait_for("return window.__brindlexStore.getState().tools.length > 0", timeout=30)
        return self.app

    def expect_opened(self, heading, card=None, tab=None, focused=None):
        shown = self.app.wait_for(OPENED, timeout=10)
        self.assertEqual(shown["heading"], heading, shown)
        if tab is not None:
            self.assertEqual(shown["tab"], tab, shown)
        if card is not None:
            self.assertEqual(shown["card"], card, shown)
        if focused is not None:
            self.assertEqual(shown["focused"], focused, shown)
        self.app.execute(CLOSE)
        self.app.wait_for("return !document.querySelector('.settings-frame')")

    def click(self, selector, text):
        self.assertTrue(self.app.wait_for(CLICK_TEXT, 10, 0.1, selector, text), f"{selector} {text!r}")

    def test_welcome_rows_shortcut_and_menu(self):
        app = self.start(with_thread=False)
        app.wait_for("return document.querySelectorAll('.welcome-tools button.tool-row').length === 3")
        for label in ("Claude Code", "Codex", "Antigravity"):
            self.click(".welcome-tools button.tool-row .tool-label", label)
            self.expect_opened("Agents", card=label, tab="agents", focused=label)

        app.press("ctrl+comma")
        self.expect_opened("General", tab="general")
        reply = app.invoke("shell_event_emit", {"event": "menu://settings", "payload": None})
        self.assertEqual(reply["status"], 200)
        self.expect_opened("General", tab="general")

    def test_composer_controls(self):
        app = self.start(with_thread=True)
        app.wait_for("return !!document.querySelector('textarea[aria-label=\"Message\"]')", timeout=30)

        # Sidebar "Settings".
        self.click(".sidebar-foot .sidebar-action", "Settings")
        self.expect_opened("General")

        # The model menu: a "Set up" row, and "Manage agents and models".
        app.execute("document.querySelector('.composer .chip').click(); return true")
        app.wait_for("return !!document.querySelector('.model-menu')")
        app.screenshot(os.path.join(OUT, "settings-model-menu.png"))
        self.click(".model-menu .model-row", "Set up")
        shown = app.wait_for(OPENED)
        self.assertEqual(shown["heading"], "Agents")
        self.assertIn(shown["card"], ("Claude Code", "Codex", "Antigravity"))
        self.expect_opened("Agents", card=shown["card"], focused=shown["card"])
        app.execute("document.querySelector('.composer .chip').click(); return true")
        self.click(".model-menu .menu-footer", "Manage agents and models")
        self.expect_opened("Agents", card="Claude Code", tab="agents")

        # The composer's own "Set up Claude Code".
        self.click(".composer button.link", "Set up Claude Code")
        self.expect_opened("Agents", card="Claude Code", focused="Claude Code")

        # Send with the executable missing.
        app.execute("document.querySelector('textarea[aria-label=\"Message\"]').focus(); return true")
        app.x_type("hello there")
        app.wait_for("return document.querySelector('textarea[aria-label=\"Message\"]').value === 'hello there'")
        app.press("Return")
        self.expect_opened("Agents", card="Claude Code", focused="Claude Code")

        # The access menu's "Manage permissions…".
        self.click(".composer .chip[title^='Access']", "")
        self.click(".menu-item .menu-label", "Manage permissions…")
        self.expect_opened("General", tab="general")

        # /usage, "Account limits and tokens": the settings at Usage (the usage view's own
        # section when the usage area provides one, else the first section).
        app.execute("const t = document.querySelector('textarea[aria-label=\"Message\"]'); t.focus(); t.select(); return true")
        app.press("ctrl+a")
        app.x_type("/usag")
        app.wait_for("return [...document.querySelectorAll('.completion-list [role=option]')].some(o => o.textContent.includes('Account limits and tokens'))")
        app.screenshot(os.path.join(OUT, "settings-usage-command.png"))
        self.click(".completion-list [role=option]", "/usage")
        if not app.execute("return !!window.__brindlexStore.getState().dialog"):
            app.press("Return")
        shown = app.wait_for(OPENED)
        self.assertEqual(shown["tab"], "usage")
        self.assertIn(shown["heading"], ("Usage", "General"))
        app.screenshot(os.path.join(OUT, "settings-dialog.png"))


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
