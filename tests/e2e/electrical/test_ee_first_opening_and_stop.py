"""End-to-end: EE mode at a project's first opening and a Stop click that comes as its job ends, in
the real window (Xvfb, real keys and pointer through xdotool) on the KiCad fixture project, in the
mount namespace of ee_panel_support.py.

- Ctrl+Shift+I turns EE mode on for the project; a project added with Ctrl+O while the Electrical
  tab is showing gets EE mode on too (its panel's first scan used to save it off), and so does one
  whose panel is reached by the right panel's Electrical tab; the composer shows the EE chip.
- The pointer rests on Stop of a running "Check board" (the slow kicad-cli wrapper) until the job
  ends and clicks at once: the button that took Stop's place does not show the outputs; a click
  a moment later does.

    python3 tests/e2e/electrical/test_ee_first_opening_and_stop.py --binary build/brindlex --out build/e2e
"""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
import ee_panel_support as support  # noqa: E402
from harness import App, Display, require_program, run_test_module  # noqa: E402

if __name__ == "__main__":
    support.enter_private_mounts()

BINARY = None
OUT = None

PROFILE = "return window.__brindlexStore.getState().projects.find(p => p.path === arguments[0])?.electrical ?? null"
EE_BUTTON = "return document.querySelector('.ee-panel .ee-mode')?.textContent ?? null"
# The commands the page sends to the native side, by name, in order.
RECORD_COMMANDS = """
    window.__commands = [];
    const original = window.fetch;
    window.fetch = (url, init) => {
        const name = String(url).match(/^ipc:\\/\\/localhost\\/([^?]+)/)?.[1];
        if (name) window.__commands.push(name);
        return original(url, init);
    };
    return true;
"""
# The middle of the element, and what the page has there.
# (Scrolled into view first: the right panel's tabs scroll where the window's buttons leave
# them too little room.)
MIDDLE = """
    const e = [...document.querySelectorAll(arguments[0])].find(b => b.textContent.trim() === arguments[1]);
    if (!e) return null;
    e.scrollIntoView({block: 'nearest', inline: 'nearest'});
    const r = e.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
"""
# What the result last put into the composer.
DRAFT = "return window.__brindlexStore.getState().composerInsert?.text ?? ''"
BUTTON_AT = "const e = document.elementFromPoint(arguments[0], arguments[1]); return e?.closest('button')?.textContent.trim() ?? null"


class FirstOpeningAndStopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Clean-ups run last first, also when the set-up fails part way.
        cls.fixture = support.Fixture()
        cls.addClassCleanup(cls.fixture.close)
        cls.project = cls.fixture.project
        cls.second = os.path.join(cls.fixture.tmp, "ecc83")
        shutil.copytree("/usr/share/kicad/demos/ecc83", cls.second)
        cls.third = os.path.join(cls.fixture.tmp, "stickhub")
        shutil.copytree("/usr/share/kicad/demos/stickhub", cls.third)
        cls.display = Display()
        cls.addClassCleanup(cls.display.close)
        cls.app = None
        cls.addClassCleanup(lambda: cls.app and cls.app.close())

    def start_app(self, dialog=None):
        if self.app:
            self.app.close()
        env = {"HOME": self.fixture.home}
        if dialog:
            env["BRINDLEX_TEST_OPEN_DIALOG"] = dialog
        app = App(BINARY, self.display, self.fixture.home, extra_env=env)
        type(self).app = app
        app.wait_for("return document.getElementById('root')?.childElementCount > 0", 60)
        app.wait_for("return !!document.querySelector('.thread-area, .overview, main')", 30)
        time.sleep(0.5)
        return app

    def click_at(self, x, y):
        xdotool = require_program("xdotool")
        subprocess.run([xdotool, "mousemove", "--window", self.app.x_window(), str(x), str(y), "click", "1"],
                       env=self.app.x_env(), check=True, timeout=10)

    def test_01_the_first_opening_turns_ee_mode_on_however_the_panel_is_reached(self):
        self.fixture.seed(kicad=support.WRAPPER)
        # A second project known from the start, not opened yet.
        state_file = os.path.join(self.fixture.home, support.STORAGE, "state.json")
        with open(state_file) as f:
            state = json.load(f)
        state["projects"].append({"id": "p3", "name": "stickhub", "path": self.third, "addedAt": 1})
        with open(state_file, "w") as f:
            json.dump(state, f)
        app = self.start_app(dialog=self.second)
        app.press("ctrl+shift+i")
        self.assertEqual(app.wait_for(EE_BUTTON, 30), "EE on")
        self.assertEqual(app.execute(PROFILE, self.project)["enabled"], True)

        # A project added while the Electrical tab shows: its panel is its first opening.
        app.press("ctrl+o")
        app.wait_for("return window.__brindlexStore.getState().projects.length === 3", 20)
        app.wait_for("return document.querySelector('.ee-picker-name')?.textContent === 'ecc83-pp'", 30)
        self.assertEqual(app.wait_for(EE_BUTTON, 10), "EE on")
        profile = app.wait_for(PROFILE, 10, 0.1, self.second)
        self.assertEqual((profile["enabled"], profile.get("source")), (True, "ecc83-pp.kicad_pcb"))
        # The shortcut leaves it on, and the composer carries the design.
        app.press("ctrl+shift+i")
        time.sleep(0.3)
        self.assertEqual(app.execute(PROFILE, self.second)["enabled"], True)
        chip = app.wait_for("return document.querySelector('.ee-chip')?.textContent ?? null", 10)
        self.assertIn("ecc83-pp", chip)

        # The other project, chosen with the Files tab showing, its panel reached by the right
        # panel's own Electrical tab.
        for selector, text in ((".panel-tab", "Files"), (".project-row .project-name", "stickhub")):
            at = app.wait_for(MIDDLE, 10, 0.1, selector, text)
            self.click_at(*at)
        app.wait_for("return !document.querySelector('.ee-panel')", 10)
        app.wait_for("return window.__brindlexStore.getState().activeProjectId === 'p3'", 10)
        self.click_at(*app.wait_for(MIDDLE, 10, 0.1, ".panel-tab", "Electrical"))
        app.wait_for("return document.querySelector('.ee-picker-name')?.textContent === 'StickHub'", 30)
        self.assertEqual(app.wait_for(EE_BUTTON, 10), "EE on")
        self.assertEqual(app.wait_for(PROFILE, 10, 0.1, self.third)["enabled"], True)
        # And it is saved so.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open(state_file) as f:
                saved = {p["path"]: p.get("electrical", {}).get("enabled") for p in json.load(f)["projects"]}
            if saved.get(self.third):
                break
            time.sleep(0.2)
        self.assertEqual(saved, {self.project: True, self.second: True, self.third: True})

    def test_02_a_stop_click_as_the_job_ends_does_not_open_the_outputs(self):
        self.fixture.seed(kicad=support.WRAPPER)
        app = self.start_app()
        app.press("ctrl+shift+i")
        app.wait_for("return !!document.querySelector('.ee-panel')", 30)
        panel = support.Panel(app)
        panel.view("Tools")
        app.wait_for("const b = [...document.querySelectorAll('.ee-action')].find(b => b.textContent.startsWith('Check board'));"
                     "return b && !b.disabled", 30)
        app.execute(RECORD_COMMANDS)
        app.execute("[...document.querySelectorAll('.ee-action')].find(b => b.textContent.startsWith('Check board')).click(); return true")
        stop = app.wait_for(MIDDLE, 20, 0.05, ".ee-job-head button", "Stop")
        # The real pointer rests on Stop while the slow kicad-cli works.
        xdotool = require_program("xdotool")
        subprocess.run([xdotool, "mousemove", "--window", app.x_window(), str(stop[0]), str(stop[1])],
                       env=app.x_env(), check=True, timeout=10)
        app.wait_for("return document.querySelector('.ee-job')?.dataset.state !== 'running'", 60, 0.01)
        # Where Stop was, one of the result's buttons is now (the head wraps as the panel is
        # narrow): the click meant for Stop lands on it.
        self.click_at(*stop)
        replaced = app.execute(BUTTON_AT, *stop)
        self.assertIn(replaced, ("Show outputs in File Manager", "Review results in chat"))
        time.sleep(0.5)
        self.assertNotIn("reveal", app.execute("return window.__commands"), "the click meant for Stop showed the outputs")
        self.assertEqual(app.execute(DRAFT), "", "the click meant for Stop asked chat for a review")
        self.assertEqual(app.execute("return document.querySelector('.ee-job').dataset.state"), "finished")
        # A moment later the same button does its work.
        time.sleep(1)
        self.click_at(*stop)
        if replaced == "Review results in chat":
            self.assertTrue(app.wait_for(DRAFT, 10).startswith("Review the drc output for "))
        else:
            app.wait_for("return window.__commands.includes('reveal')", 10)
        # Both buttons of the ended job work once seen.
        for name in ("Show outputs in File Manager", "Review results in chat"):
            self.click_at(*app.wait_for(MIDDLE, 10, 0.1, ".ee-job-head button", name))
        app.wait_for("return window.__commands.includes('reveal')", 10)
        self.assertTrue(app.wait_for(DRAFT, 10).startswith("Review the drc output for "))


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), os.path.abspath(out)


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
