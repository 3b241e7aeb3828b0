"""End-to-end: the browser panel of the real window with real key presses and clicks (xdotool
under Xvfb), against the loopback page server of tests/data/browser, offline.

- Ctrl+L while the focus is anywhere inside the panel (the native page, after Escape closed the
  find bar, after a click on the "Can’t display this page" card, after an address was opened)
  focuses the address bar, and the address typed next opens in the tab: it never becomes a
  prompt. Outside the panel Ctrl+L focuses the composer.
- Error pages keep the address that failed in the bar and the strip and show why: a refused
  connection, a port browsers never use, an https address and a search that cannot be reached
  offline; an address that names nothing keeps its text and says why under the bar.

    python3 tests/e2e/browser/test_browser_panel.py --binary build-tests/brindlex --out build-tests/e2e

The test puts itself into a network namespace with nothing but loopback before it starts
anything.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from harness import App, Display, HarnessError, require_program, run_test_module  # noqa: E402
from agent_support import in_loopback_namespace  # noqa: E402

BINARY = None
OUT = None
FIXTURES = os.path.join(HERE, "..", "data", "browser")
THREAD_TITLE = "Check the page"

ADDRESS = "input[aria-label='Address or search']"
COMPOSER = ".composer textarea"


def closed_port():
    """A loopback port nobody listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class BrowserPanelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "page_server.py")], stdout=subprocess.PIPE,
                                      stdin=subprocess.DEVNULL)
        port = cls.server.stdout.readline().decode().strip()
        if not port.isdigit():
            cls.server.kill()
            cls.server.wait()
            raise HarnessError("the page server did not start")
        cls.port = int(port)
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-panel-")
        project = os.path.join(cls.home, "proj")
        os.makedirs(project)
        storage = os.path.join(cls.home, "data", "dev.brindlex.app")
        os.makedirs(storage, mode=0o700)
        now = int(time.time() * 1000)
        state = {"v": 5, "projects": [{"id": "p1", "name": "proj", "path": project, "addedAt": now}],
                 "threads": [{"id": "t1", "projectId": "p1", "title": THREAD_TITLE, "titleSet": True, "createdAt": now,
                              "updatedAt": now, "provider": "claude", "model": "", "effort": "", "access": "auto",
                              "sessions": {}, "status": "idle"}],
                 "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False,
                              "autoAppUpdates": False, "autoHarnessUpdates": False},
                 "ui": {"sidebar": True, "sidebarWidth": 240, "right": False, "rightTab": "files", "rightWidth": 640},
                 "activeProjectId": "p1", "activeThreadId": "t1"}
        with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
            json.dump(state, out)
        cls.display = Display()
        try:
            cls.app = App(BINARY, cls.display, cls.home, extra_env={"HOME": cls.home})
            cls.app.wait_for("return !!document.querySelector('.composer textarea') && window.__brindlexStore.getState().loaded",
                             timeout=60)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        app = getattr(cls, "app", None)
        if app:
            if OUT:
                try:
                    os.makedirs(OUT, exist_ok=True)
                    with open(os.path.join(OUT, "browser-panel.log"), "w", encoding="utf-8") as out:
                        out.write(app.driver_log())
                except OSError:
                    pass
            app.close()
        cls.display.close()
        cls.server.kill()
        cls.server.wait()
        shutil.rmtree(cls.home, ignore_errors=True)

    # Helpers --------------------------------------------------------------------------------

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def shot(self, name):
        """The whole screen, native page included."""
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            time.sleep(0.5)  # the screen paints a moment after the page changed
            subprocess.run(["import", "-window", "root", os.path.join(OUT, name)], env=self.app.x_env(), timeout=30)

    def box(self, selector):
        return self.app.wait_for("const e = document.querySelector(arguments[0]); if (!e) return null;"
                                 "const r = e.getBoundingClientRect(); if (!r.width) return null;"
                                 "return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)]",
                                 20, 0.1, selector)

    def click_at(self, x, y):
        """A real click at window coordinates (the page fills the window)."""
        xdotool = require_program("xdotool")
        window = self.app.x_window()
        subprocess.run([xdotool, "windowfocus", "--sync", window], env=self.app.x_env(), check=True, timeout=10)
        subprocess.run([xdotool, "mousemove", "--window", window, str(x), str(y), "click", "1"], env=self.app.x_env(),
                       check=True, timeout=10)

    def click(self, selector):
        left, top, width, height = self.box(selector)
        self.click_at(left + min(width // 2, 12), top + height // 2)

    def tab(self):
        return self.app.execute("const s = window.__brindlexBrowser.getState();"
                                "return s.tabs.find((t) => t.id === s.active[t.scope]) || null")

    def wait_tab(self, script, timeout=20):
        """The active tab once `script` (an expression over `t`) holds for it."""
        return self.app.wait_for("const s = window.__brindlexBrowser && window.__brindlexBrowser.getState();"
                                 "const t = s && s.tabs.find((x) => x.id === s.active[x.scope]);"
                                 f"return t && ({script}) ? t : null", timeout)

    def focused(self, selector):
        return self.app.execute("return document.activeElement === document.querySelector(arguments[0])", selector)

    def type_address(self, text):
        """Into the focused address bar, whose text is selected, then Return."""
        self.app.wait_for("return document.activeElement === document.querySelector(arguments[0])", 10, 0.1, ADDRESS)
        self.app.x_type(text)
        self.app.press("Return")

    def open_address(self, text):
        """The way a user does: Ctrl+L from inside the panel, the address, Return."""
        self.click(".browser-tools .browser-spacer")
        self.app.press("ctrl+l")
        self.type_address(text)

    def assert_nothing_sent(self, where):
        facts = self.app.execute("""
            const s = window.__brindlexStore.getState();
            const t = s.threads.find((x) => x.id === 't1');
            return {draft: document.querySelector(arguments[0]).value, turns: (s.turns.t1 || []).length,
                    title: t.title, storedDraft: t.draft || ''};
        """, COMPOSER)
        self.assertEqual(facts, {"draft": "", "turns": 0, "title": THREAD_TITLE, "storedDraft": ""}, where)

    def show_browser(self):
        if not self.app.execute("return !!document.querySelector('.browser-page')"):
            self.app.press("ctrl+shift+b")
        self.app.wait_for("return !!document.querySelector('.browser-page')", 20)

    def setUp(self):
        self.app.execute("window.__brindlexStore.setState({dialog: null, toasts: []})")
        self.show_browser()

    # Tests ----------------------------------------------------------------------------------

    def test_1_ctrl_l_anywhere_in_the_panel_focuses_the_address_bar(self):
        app = self.app
        # A fresh tab focuses its bar by itself: the first page.
        app.wait_for("return document.activeElement === document.querySelector(arguments[0])", 20, 0.1, ADDRESS)
        self.type_address(self.url("plain.html"))
        self.wait_tab("t.url.endsWith('/plain.html') && !t.loading && t.title === 'Plain page'")
        self.assert_nothing_sent("after the first address")

        # Right after an address was opened, the focus is on the page's body.
        app.press("ctrl+l")
        self.type_address(self.url("second.html"))
        self.wait_tab("t.url.endsWith('/second.html') && !t.loading")
        self.assert_nothing_sent("Ctrl+L after opening an address")

        # The native page holds the focus.
        left, top, width, height = self.box(".browser-view")
        self.click_at(left + width // 2, top + height // 2)
        app.wait_for("return !document.hasFocus()", 10)
        app.press("ctrl+l")
        self.type_address(self.url("plain.html"))
        self.wait_tab("t.url.endsWith('/plain.html') && !t.loading")
        self.assert_nothing_sent("Ctrl+L in the native page")

        # Escape closed the find bar.
        app.press("ctrl+f")
        app.wait_for("return document.activeElement === document.querySelector(\"input[aria-label='Find on page']\")", 10)
        app.x_type("needle")
        app.press("Escape")
        app.wait_for("return !document.querySelector(\"input[aria-label='Find on page']\")", 10)
        app.press("ctrl+l")
        self.type_address(self.url("second.html"))
        self.wait_tab("t.url.endsWith('/second.html') && !t.loading")
        self.assert_nothing_sent("Ctrl+L after Escape closed the find bar")

        # A click on the card of an error page.
        refused = f"http://127.0.0.1:{closed_port()}/"
        app.press("ctrl+l")
        self.type_address(refused)
        self.wait_tab(f"t.error && t.url === {json.dumps(refused)}")
        self.click(".browser-error p")
        app.press("ctrl+l")
        self.type_address(self.url("plain.html"))
        self.wait_tab("t.url.endsWith('/plain.html') && !t.loading && !t.error")
        self.assert_nothing_sent("Ctrl+L after a click on the error card")
        self.shot("browser-panel-keys.png")

    def test_2_ctrl_l_outside_the_panel_focuses_the_composer(self):
        app = self.app
        self.click(".browser-tools .browser-spacer")
        self.click(".thread-header .thread-title")
        app.press("ctrl+l")
        app.wait_for("return document.activeElement === document.querySelector(arguments[0])", 10, 0.1, COMPOSER)
        app.x_type("a prompt of my own")
        app.wait_for("return document.querySelector(arguments[0]).value === 'a prompt of my own'", 10, 0.1, COMPOSER)
        self.assertNotEqual(self.tab()["url"], "")
        app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map((t) => ({...t, draft: ''}))});"
                    "const f = document.querySelector(arguments[0]); const set = Object.getOwnPropertyDescriptor("
                    "HTMLTextAreaElement.prototype, 'value').set; set.call(f, ''); f.dispatchEvent(new Event('input', {bubbles: true}))",
                    COMPOSER)

    def test_3_error_pages_keep_the_address_that_failed(self):
        refused_port = closed_port()
        cases = [
            (f"127.0.0.1:{refused_port}/app", f"http://127.0.0.1:{refused_port}/app", f"127.0.0.1:{refused_port}",
             "Could not connect to 127.0.0.1: Connection refused"),
            ("localhost:1", "http://localhost:1/", "localhost:1", "Not allowed to use restricted network port"),
            ("https://docs.example.invalid/guide", "https://docs.example.invalid/guide", "docs.example.invalid", None),
            ("how to center a div", "https://duckduckgo.com/?q=how%20to%20center%20a%20div", "duckduckgo.com", None),
        ]
        for typed, address, label, reason in cases:
            with self.subTest(typed=typed):
                self.open_address(typed)
                tab = self.wait_tab(f"t.error && !t.loading && t.url === {json.dumps(address)}", 30)
                if reason:
                    self.assertEqual(tab["error"], reason)
                shown = self.app.wait_for("""
                    const card = document.querySelector('.browser-error');
                    if (!card) return null;
                    return {card: card.innerText, bar: document.querySelector(arguments[0]).value,
                            strip: document.querySelector('.browser-tab.current [role=tab]').textContent};
                """, 10, 0.1, ADDRESS)
                self.assertIn("Can’t display this page", shown["card"])
                self.assertIn(tab["error"], shown["card"])
                self.assertIn("Try again", shown["card"])
                self.assertEqual(shown["bar"], address)
                self.assertEqual(shown["strip"], label)
                self.shot(f"browser-error-{label.replace(':', '-').replace('.', '-')}.png")
        # Try again asks for the failed address once more.
        self.app.execute("window.__calls = []; const original = window.fetch; window.__fetch = original;"
                         "window.fetch = function (input, init) { if (String(input).endsWith('/browser_action'))"
                         " window.__calls.push(JSON.parse(init.body).action); return original.apply(this, arguments); }")
        self.click(".browser-error button")
        again = self.app.wait_for("return window.__calls.find((a) => a.op === 'go') || null", 10)
        self.app.execute("window.fetch = window.__fetch")
        self.assertEqual(again["url"], "https://duckduckgo.com/?q=how%20to%20center%20a%20div")

    def test_4_an_address_that_names_nothing_keeps_its_text_and_says_why(self):
        self.open_address(self.url("plain.html"))
        self.wait_tab("t.url.endsWith('/plain.html') && !t.loading && !t.error")
        for typed, reason in (("http://", "Enter a URL or search term."),
                              ("ftp://files.example.com", "Only HTTP and HTTPS addresses can open here.")):
            with self.subTest(typed=typed):
                self.app.press("ctrl+l")
                self.type_address(typed)
                shown = self.app.wait_for("const a = document.querySelector('.browser-address-error');"
                                          "return a && {reason: a.textContent, bar: document.querySelector(arguments[0]).value,"
                                          " focused: document.activeElement === document.querySelector(arguments[0])}",
                                          10, 0.1, ADDRESS)
                self.assertEqual(shown, {"reason": reason, "bar": typed, "focused": True})
                # Above the native page, where nothing covers it.
                reason_box = self.box(".browser-address-error")
                page_box = self.box(".browser-view")
                self.assertLessEqual(reason_box[1] + reason_box[3], page_box[1])
        self.assertTrue(self.tab()["url"].endswith("/plain.html"))
        self.shot("browser-address-error.png")
        self.app.press("Escape")
        self.app.wait_for("return !document.querySelector('.browser-address-error')", 10)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    in_loopback_namespace()
    sys.exit(run_test_module(set_options))
