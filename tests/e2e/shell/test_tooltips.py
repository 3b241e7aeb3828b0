"""End-to-end: tooltips of the real window (the desktop's own tooltip windows under Xvfb, found
through xdotool, their text read from the window's name) end for good when their control opens
its menu (a real click, then the pointer's next small move), on a key press, and when the
control goes away while the pointer rests on it ("Close <name>" of the last terminal tab); while
a menu is open, neither the control that opened it nor a right-clicked row shows a tooltip when
the pointer comes back to it; a tooltip follows its control's title as it changes.

    python3 tests/e2e/shell/test_tooltips.py --binary build-tests/brindlex --out build-tests/e2e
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

BINARY = None
OUT = None
ADD_PROJECT = "button[aria-label='Add project']"


class TooltipsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-tooltips-")
        project = os.path.join(cls.home, "proj")
        os.makedirs(project)
        storage = os.path.join(cls.home, "data", "dev.brindlex.app")
        os.makedirs(storage, mode=0o700)
        now = int(time.time() * 1000)
        state = {"v": 5, "projects": [{"id": "p1", "name": "proj", "path": project, "addedAt": now}],
                 "threads": [{"id": "t1", "projectId": "p1", "title": "Tooltips", "titleSet": True, "createdAt": now,
                              "updatedAt": now, "provider": "claude", "model": "", "effort": "", "access": "auto",
                              "sessions": {}, "status": "idle"}],
                 "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False,
                              "autoAppUpdates": False, "autoHarnessUpdates": False},
                 "ui": {"sidebar": True, "sidebarWidth": 240, "right": False, "rightTab": "files", "rightWidth": 560},
                 "activeProjectId": "p1", "activeThreadId": "t1"}
        with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
            json.dump(state, out)
        cls.display = Display()
        cls.app = App(BINARY, cls.display, cls.home, extra_env={"HOME": cls.home})
        cls.app.wait_for("return !!document.querySelector('.composer textarea') && window.__brindlexStore.getState().loaded",
                         timeout=60)
        require_program("xdotool")

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.display.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    # Helpers --------------------------------------------------------------------------------

    def xdotool(self, *args):
        # A search that finds nothing exits 1: that is an answer, not a failure.
        done = subprocess.run(["xdotool", *args], env=self.app.x_env(), capture_output=True, text=True, timeout=10)
        if done.returncode != 0 and args[0] != "search":
            raise AssertionError(f"xdotool {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def tooltips(self):
        """The app's visible windows besides its main window and GDK's 1x1 helpers: tooltips, as
        their geometry and text."""
        main = self.app.x_window()
        found = []
        for window in self.xdotool("search", "--onlyvisible", "--pid", str(self.app.app_pid()), "").split():
            if window == main:
                continue
            geometry = self.xdotool("getwindowgeometry", window).split("Geometry:")[-1].strip()
            width, height = (int(n) for n in geometry.split("x"))
            if width > 1 and height > 1 and (width, height) != (1440, 900):
                found.append(f"{geometry} {self.xdotool('getwindowname', window).strip()}")
        return found

    def wait_tooltip(self, shown, timeout=8):
        deadline = time.monotonic() + timeout
        while True:
            now = self.tooltips()
            if bool(now) == shown or time.monotonic() > deadline:
                return now
            time.sleep(0.1)

    def stays_away(self, where, seconds=1.6):
        """No tooltip for a while after the pointer's next small move, a moment later (the
        desktop shows a tooltip half a second after the pointer rests)."""
        time.sleep(0.5)
        self.xdotool("mousemove_relative", "--", "2", "1")
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(self.tooltips(), [], where)
            time.sleep(0.1)

    def center(self, selector):
        return self.app.wait_for("const e = document.querySelector(arguments[0]); if (!e) return null;"
                                 "const r = e.getBoundingClientRect();"
                                 "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]",
                                 10, 0.1, selector)

    def glide(self, start, end, steps=6):
        """The pointer from one point to another in small steps, as a hand moves it."""
        window = self.app.x_window()
        for k in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * k // steps
            y = start[1] + (end[1] - start[1]) * k // steps
            self.xdotool("mousemove", "--window", window, str(x), str(y))
            time.sleep(0.04)

    def quiet_for(self, seconds, where):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(self.tooltips(), [], where)
            time.sleep(0.1)

    def hover(self, selector):
        """Brings the pointer onto the element in small steps, the way a hand does, and rests it
        there until its tooltip shows. (A pointer warped straight onto a control gets its
        tooltip only now and then under Xvfb.)"""
        window = self.app.x_window()
        for attempt in range(3):
            x, y = self.app.wait_for("const e = document.querySelector(arguments[0]); if (!e) return null;"
                                     "const r = e.getBoundingClientRect();"
                                     "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]",
                                     10, 0.1, selector)
            self.xdotool("mousemove", "--window", window, str(x - 40), str(y + 56))
            time.sleep(0.2)
            for _ in range(8):
                self.xdotool("mousemove_relative", "--", "5", "-7")
                time.sleep(0.04)
            self.xdotool("mousemove", "--window", window, str(x), str(y))
            if self.wait_tooltip(True, 4):
                return
        self.fail(f"no tooltip came over {selector}")

    def shot(self, name):
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(OUT, name)], env=self.app.x_env(), timeout=30)

    def setUp(self):
        # Whatever the last case left open: a menu closes on a press elsewhere.
        self.app.execute("document.body.dispatchEvent(new MouseEvent('mousedown', {bubbles: true}))")
        self.app.wait_for("return !document.querySelector('[role=menu]')", 10)
        # The pointer rests away from every control.
        self.xdotool("mousemove", "--window", self.app.x_window(), "700", "300")
        self.wait_tooltip(False, 3)

    # Tests ----------------------------------------------------------------------------------

    def test_1_a_control_that_opens_its_menu_takes_its_tooltip_away(self):
        self.hover(ADD_PROJECT)
        self.xdotool("click", "1")
        self.app.wait_for("return !!document.querySelector('[role=menu]')", 10)
        self.stays_away("the tooltip of Add project came back over its menu")
        self.shot("tooltip-menu.png")
        self.app.press("Escape")
        self.app.wait_for("return !document.querySelector('[role=menu]')", 10)

    def test_2_a_key_ends_the_tooltip(self):
        self.hover(ADD_PROJECT)
        self.xdotool("key", "shift")
        self.stays_away("the tooltip came back after a key")

    def test_3_a_control_that_goes_away_takes_its_tooltip_with_it(self):
        app = self.app
        app.press("ctrl+j")
        close = app.wait_for("const b = [...document.querySelectorAll('.term-tab button[title^=\"Close \"]')];"
                             "return b.length === 1 ? b[0].title : null", 20)
        self.hover(f".term-tab button[title={json.dumps(close)}]")
        # The tab closes with nothing pressed (its shell ending would do the same).
        app.execute("const t = window.__brindlexTerminals; t.get().terms.forEach((term) => t.close(term.id))")
        app.wait_for("return !document.querySelector('.term-tab')", 10)
        self.assertEqual(self.wait_tooltip(False, 3), [], f"“{close}” stayed after its tab closed")
        self.stays_away("the closed tab's tooltip came back")


    def test_4_the_control_of_an_open_menu_shows_no_tooltip_when_the_pointer_comes_back(self):
        # A button's menu under it, and a thread row's right-click menu at the pointer.
        for selector, button in ((ADD_PROJECT, "1"), (".thread-name", "3")):
            with self.subTest(selector):
                self.hover(selector)
                self.xdotool("click", button)
                self.app.wait_for("return !!document.querySelector('[role=menu]')", 10)
                control = self.center(selector)
                item = self.center("[role=menu] [role=menuitem]")
                self.glide(control, item)
                self.quiet_for(1.2, f"a tooltip over the menu of {selector}")
                self.glide(item, control)
                self.quiet_for(1.6, f"the tooltip of {selector} came back over its open menu")
                self.shot(f"tooltip-open-menu-{button}.png")
                self.app.press("Escape")
                self.app.wait_for("return !document.querySelector('[role=menu]')", 10)

    def test_5_a_tooltip_follows_its_controls_title(self):
        app = self.app
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true}, panelExpanded: undefined});"
                    "return true")
        self.hover("button[aria-label='Expand panel']")
        self.assertTrue(self.tooltips()[0].endswith(" Expand panel"), self.tooltips())
        # The panel expands without a press or key (as when it follows the store), and the title
        # of the button under the resting pointer changes with it.
        app.execute("window.__brindlexStore.setState({panelExpanded: true}); return true")
        app.wait_for("return !!document.querySelector(\"button[aria-label='Show chat']\")", 10)
        deadline = time.monotonic() + 4
        while not (self.tooltips() and self.tooltips()[0].endswith(" Show chat")) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(self.tooltips() and self.tooltips()[0].endswith(" Show chat"), self.tooltips())
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: false}, panelExpanded: undefined});"
                    "return true")


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
