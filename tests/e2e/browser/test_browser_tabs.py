"""End-to-end: native browser tabs over the real window, driven by hand through browser_action
(raw fetch to ipc://localhost, as docs/ipc.md describes) against the loopback page server of
tests/data/browser. Pictures come from the X server itself, since WebDriver's own screenshot
shows only the interface's view.

    python3 tests/e2e/browser/test_browser_tabs.py --binary build-tests/brindlex --out build-tests/e2e
"""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, HarnessError, ends_with_test, require_program, run_test_module  # noqa: E402

BINARY = None
OUT = None
FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "..", "data", "browser")
PAGE_COLOUR = (221, 221, 238)  # plain.html's background

# Records every browser://event message in window.__browser.
SUBSCRIBE = """
    window.__browser = [];
    const previous = window.__brindlexEvent;
    window.__brindlexEvent = (name, payload) => {
        if (name === 'browser://event') window.__browser.push(JSON.parse(payload));
        return typeof previous === 'function' ? previous(name, payload) : true;
    };
    return true;
"""


def start_page_server():
    server = subprocess.Popen(ends_with_test([sys.executable, os.path.join(FIXTURES, "page_server.py")]), stdout=subprocess.PIPE,
                              stdin=subprocess.DEVNULL)
    port = server.stdout.readline().decode().strip()
    if not port.isdigit():
        server.kill()
        raise HarnessError("the page server did not start")
    return server, int(port)


def screen_pixels(app):
    """The whole screen as (width, height, rgb bytes), from the X server (ImageMagick's import)."""
    require_program("import")
    shot = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=app.x_env(), capture_output=True, check=True,
                          timeout=30).stdout
    # Binary PPM: "P6", width, height, maximum, each after white space, then the pixels.
    fields, at = [], 0
    while len(fields) < 4:
        while shot[at:at + 1].isspace():
            at += 1
        end = at
        while not shot[end:end + 1].isspace():
            end += 1
        fields.append(shot[at:end])
        at = end
    at += 1
    return int(fields[1]), int(fields[2]), shot[at:]


def pixel(picture, x, y):
    width, _, data = picture
    offset = (y * width + x) * 3
    return tuple(data[offset:offset + 3])


def wait_pixels(app, checks, timeout=10):
    """Polls the screen until every (x, y, shows_page) holds; the failing checks otherwise."""
    deadline = time.monotonic() + timeout
    while True:
        picture = screen_pixels(app)
        failing = [(x, y, shows, pixel(picture, x, y)) for x, y, shows in checks
                   if (pixel(picture, x, y) == PAGE_COLOUR) != shows]
        if not failing or time.monotonic() > deadline:
            return failing
        time.sleep(0.2)


def jpeg_size(data):
    """(width, height) from a JPEG's start-of-frame segment."""
    at = 2
    while at < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


class BrowserTabsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, cls.port = start_page_server()
        cls.display = Display()
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-tabs-")
        cls.app = App(BINARY, cls.display, cls.home)
        cls.app.wait_for("return document.readyState === 'complete' && "
                         "document.getElementById('root') && document.getElementById('root').childElementCount > 0")
        # The browser's bridge loads after the first frame and, as it starts, closes the tabs an
        # earlier page left: the tabs these tests open by hand come after it.
        cls.app.execute_async("await window.__brindlexLoadedAfterFirstFrame(); return true")
        cls.app.execute(SUBSCRIBE)
        cls.tokens = 0

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.display.close()
        cls.server.kill()
        cls.server.wait()
        shutil.rmtree(cls.home, ignore_errors=True)

    def url(self, path, host="127.0.0.1"):
        return f"http://{host}:{self.port}/{path}"

    def action(self, **action):
        reply = self.app.invoke("browser_action", {"action": action})
        return reply["status"], json.loads(reply["body"])

    def act(self, **action):
        status, body = self.action(**action)
        self.assertEqual((status, body), (200, None), action)

    def messages(self):
        return self.app.execute("return window.__browser")

    def wait_message(self, match, start=0, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for message in self.messages()[start:]:
                if match(message):
                    return message
            time.sleep(0.1)
        raise AssertionError(f"no such browser message; last ones: {self.messages()[-5:]}")

    def settle(self, tab, start, **wanted):
        """The first state of the tab from `start` on that has loaded and has the wanted values."""
        return self.wait_message(lambda m: m["type"] == "state" and m["id"] == tab and not m["loading"]
                                 and all(m.get(k) == v for k, v in wanted.items()), start)

    def call(self, tab, op, **extra):
        type(self).tokens += 1
        token = f"e2e-{self.tokens}"
        start = len(self.messages())
        self.act(id=tab, op=op, token=token, **extra)
        return self.wait_message(lambda m: m["type"] == "result" and m["token"] == token, start)

    def test_01_go_and_layout_show_the_page_in_the_box(self):
        start = len(self.messages())
        self.act(id="t1", op="go", url=self.url("plain.html"), scope="/projects/a")
        self.act(id="t1", op="layout", x=200, y=150, width=600, height=400, scope="/projects/a")
        self.settle("t1", start, title="Plain page")
        self.assertEqual(wait_pixels(self.app, [
            (500, 350, True),   # inside the box
            (205, 545, True),   # its bottom left corner
            (195, 350, False),  # just left of it
            (500, 555, False),  # just below it
        ]), [])

        # Moved: the new box shows the page, and the area it left shows the interface again.
        self.act(id="t1", op="layout", x=700, y=400, width=300, height=200)
        self.assertEqual(wait_pixels(self.app, [(850, 500, True), (300, 250, False)]), [])

    def test_02_hide_and_a_width_of_zero_conceal_it(self):
        for conceal in ({"op": "hide"}, {"op": "layout", "x": 700, "y": 400, "width": 0, "height": 200}):
            self.act(id="t1", op="layout", x=700, y=400, width=300, height=200)
            self.assertEqual(wait_pixels(self.app, [(850, 500, True)]), [])
            self.act(id="t1", **conceal)
            self.assertEqual(wait_pixels(self.app, [(850, 500, False)]), [], conceal)
            # A concealed tab answers no tokened action but its refusal.
            self.assertEqual(self.call("t1", "read")["error"], "Bring the page into view first.")

    def test_03_screenshot_decodes_as_jpeg(self):
        self.act(id="t1", op="layout", x=100, y=100, width=640, height=360)
        time.sleep(0.3)
        result = self.call("t1", "screenshot", origin=f"http://127.0.0.1:{self.port}")
        self.assertEqual(result["error"], "")
        data = base64.b64decode(result["data"], validate=True)
        self.assertEqual(data[:3], b"\xff\xd8\xff")
        self.assertEqual(data[-2:], b"\xff\xd9")
        self.assertEqual(jpeg_size(data), (640, 360))
        with open(os.path.join(OUT, "browser-tab.jpg"), "wb") as out:
            out.write(data)

    def test_04_ctrl_l_inside_the_tab_sends_key_and_focus_returns_to_the_interface(self):
        self.act(id="t1", op="layout", x=100, y=100, width=640, height=360)
        time.sleep(0.3)
        xdotool = require_program("xdotool")
        window = self.app.x_window()
        subprocess.run([xdotool, "windowfocus", "--sync", window], env=self.app.x_env(), check=True, timeout=10)
        subprocess.run([xdotool, "mousemove", "--window", window, "400", "250", "click", "1"], env=self.app.x_env(),
                       check=True, timeout=10)
        self.app.wait_for("return !document.hasFocus()", timeout=10)
        start = len(self.messages())
        self.app.press("ctrl+l")
        key = self.wait_message(lambda m: m["type"] == "key", start, timeout=10)
        self.assertEqual(key, {"type": "key", "id": "t1", "key": "l"})
        self.app.wait_for("return document.hasFocus()", timeout=10)

    def test_05_history_zoom_find_and_acting_only_after_target(self):
        start = len(self.messages())
        self.act(id="t1", op="go", url=self.url("fields.html"))
        self.act(id="t1", op="layout", x=100, y=100, width=800, height=500)
        self.settle("t1", start, title="Fields", back=True)
        start = len(self.messages())
        self.act(id="t1", op="back")
        self.settle("t1", start, url=self.url("plain.html"), forward=True)
        start = len(self.messages())
        self.act(id="t1", op="forward")
        self.settle("t1", start, url=self.url("fields.html"), forward=False)

        self.assertEqual(self.call("t1", "find", query="make secret")["data"], True)
        self.assertEqual(self.call("t1", "find", query="no such words")["data"], False)
        width = self.call("t1", "read")["data"]["width"]
        self.act(id="t1", op="zoom", zoom=2)
        self.assertEqual(self.call("t1", "read")["data"]["width"], width // 2)
        self.act(id="t1", op="zoom", zoom=1)

        controls = {c["label"]: c["ref"] for c in self.call("t1", "read")["data"]["controls"]}
        field = controls["Plain field"]
        self.assertEqual(self.call("t1", "fill", ref=field, value="typed")["error"],
                         "The target changed. Read the page again.")
        self.assertEqual(self.call("t1", "target", ref=field)["data"]["label"], "Plain field")
        self.assertEqual(self.call("t1", "fill", ref=field, value="typed")["data"], "Filled. No submit key sent.")
        self.assertIn("len=5", self.call("t1", "read")["data"]["text"])

    def test_06_tab_pages_cannot_reach_the_apps_schemes(self):
        start = len(self.messages())
        self.act(id="t2", op="go", url=self.url("schemes.html"), scope="/projects/b")
        done = self.wait_message(lambda m: m["type"] == "state" and m["id"] == "t2"
                                 and m["title"].startswith("done "), start)
        results = json.loads(done["title"][len("done "):])
        self.assertEqual(done["error"], "")  # a frame refused quietly does not fail the page
        self.assertEqual(results["ipc"], "Load failed")
        self.assertEqual(results["files"], "Load failed")
        self.assertEqual(results["globals"], "undefined,undefined,undefined")
        self.assertEqual(results["frame"], "about:blank")  # the app's page never loaded in it
        # Nothing reached the store.
        self.assertEqual(json.loads(self.app.invoke("store_read", {"name": "threads/from-a-tab.json"})["body"]), None)

    def test_07_the_commands_refusals_reach_the_interface(self):
        cases = [
            ({"id": "a" * 65, "op": "hide"}, "Invalid tab"),
            ({"id": "a.b", "op": "hide"}, "Invalid tab"),
            ({"id": "t1", "op": "Go"}, "Unknown browser action"),
            ({"id": "t1", "op": "go", "url": "ftp://127.0.0.1/"}, "Use an HTTP or HTTPS address without credentials."),
            ({"id": "t1", "op": "go", "url": "nothing"}, "Invalid address"),
            ({"id": "t1", "op": "fill", "value": "x" * 70000}, "Browser action too large"),
        ]
        for action, text in cases:
            self.assertEqual(self.action(**action), (400, text), action)
        # reset closes every tab: they answer nothing afterwards.
        self.act(id="app", op="reset")
        start = len(self.messages())
        self.act(id="t1", op="read", token="after-reset")
        time.sleep(0.5)
        self.assertEqual(self.messages()[start:], [])


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
