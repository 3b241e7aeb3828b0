"""End-to-end: the real window under Xvfb, driven through WebKitWebDriver; and the window's first
frame, read off the X screen from before the launch, against the screen the interface settles on.

    python3 tests/e2e/shell/test_window.py --binary build-tests/brindlex --out build-tests/e2e
"""

import ctypes
import ctypes.util
import json
import os
import shutil
import stat
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import App, Display, process_running, run_test_module  # noqa: E402
import desktop  # noqa: E402

BINARY = None
OUT = None

# A subscriber installed by hand, as docs/ipc.md describes: events are recorded, and a close
# request is taken (refused) when window.__refuseClose is true.
SUBSCRIBE = """
    window.__seen = [];
    const previous = window.__brindlexEvent;
    window.__brindlexEvent = (name, payload) => {
        window.__seen.push([name, payload]);
        if (name === 'shell://close-requested') return window.__refuseClose === true;
        return typeof previous === 'function' ? previous(name, payload) : true;
    };
    return true;
"""


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-")
        cls.app = App(BINARY, cls.display, cls.home)
        cls.app.wait_for("return document.readyState === 'complete' && "
                         "document.getElementById('root') && document.getElementById('root').childElementCount > 0")

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.display.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_01_window_shows_the_interface_under_the_policy(self):
        app = self.app
        self.assertEqual(app.execute("return location.href"), "brindlex://localhost/index.html")
        self.assertEqual(app.execute("return document.title"), "Brindlex")
        self.assertTrue(app.execute("return window.isSecureContext"))
        page = app.execute_async("""
            const r = await fetch('/index.html');
            return {type: r.headers.get('content-type'), policy: r.headers.get('content-security-policy')};
        """)
        self.assertEqual(page["type"], "text/html; charset=utf-8")
        policy = page["policy"]
        self.assertTrue(policy.startswith("default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-"), policy)
        self.assertIn("; connect-src 'self' ipc: http://ipc.localhost ", policy)
        self.assertTrue(policy.endswith("; font-src 'self' data:"), policy)
        # Exact keys only: no index fallback, no case folding.
        missing = app.execute_async("""
            const a = await fetch('/'); const b = await fetch('/INDEX.HTML'); const c = await fetch('/nope.js');
            return [a.status, b.status, c.status];
        """)
        self.assertEqual(missing, [404, 404, 404])
        size = app.execute("return [window.outerWidth, window.outerHeight]")
        self.assertEqual(size, [1440, 900])
        # The interface has drawn text (not only its background) before the picture is taken.
        app.wait_for("return document.body.innerText.trim().length > 0")
        time.sleep(0.5)
        shot = app.screenshot(os.path.join(OUT, "window.png"))
        self.assertTrue(shot.startswith(b"\x89PNG"))

    def test_02_an_inline_script_is_refused_by_the_policy(self):
        ran = self.app.execute_async("""
            window.__inline = false;
            const s = document.createElement('script');
            s.textContent = 'window.__inline = true';
            document.body.appendChild(s);
            await new Promise(r => setTimeout(r, 100));
            return window.__inline;
        """)
        self.assertFalse(ran)

    def test_03_store_write_then_read_through_the_bridge(self):
        app = self.app
        written = app.invoke("store_write", {"name": "state.json", "data": '{"projects":[1,2]}'})
        if written["status"] == 404:
            self.fail("store_write is not registered yet: " + written["body"])
        self.assertEqual((written["status"], written["body"]), (200, "null"))
        self.assertEqual(written["contentType"], "application/json")
        read = app.invoke("store_read", {"name": "state.json"})
        self.assertEqual(read["status"], 200)
        # A found file comes back as its raw text, not as an escaped JSON string.
        self.assertEqual((read["contentType"], read["body"]), ("text/plain; charset=utf-8", '{"projects":[1,2]}'))
        on_disk = os.path.join(self.home, "data", "dev.brindlex.app", "state.json")
        with open(on_disk) as f:
            self.assertEqual(f.read(), '{"projects":[1,2]}')
        missing = app.invoke("store_read", {"name": "threads/none.json"})
        self.assertEqual((missing["status"], missing["contentType"], missing["body"]), (200, "application/json", "null"))

    def test_03b_a_multi_megabyte_text_crosses_the_bridge_byte_for_byte(self):
        app = self.app
        # Everything JSON escapes, NUL and U+2028 included, non-ASCII of every length; 4 MB.
        piece = ('{"text":"a \\"quoted\\" line\\\\ \\n"}\n\t\r caf\u00e9 \u2713 \U0001F600 '
                 '\u2028 \u0000 \\u0041 </script>\n')
        text = piece * (4_000_000 // len(piece.encode("utf-8")) + 1)
        outcome = app.execute_async("""
            const [text] = arguments;
            const type = 'application/x-brindlex-args+text; key=data';
            const started = performance.now();
            const w = await fetch('ipc://localhost/store_write', {method: 'POST', headers: {'Content-Type': type},
                body: JSON.stringify({name: 'threads/big-1.json'}) + '\\0' + text});
            const wrote = performance.now() - started;
            const r = await fetch('ipc://localhost/store_read', {method: 'POST',
                headers: {'Content-Type': 'application/json'}, body: JSON.stringify({name: 'threads/big-1.json'})});
            const back = await r.text();
            // The same text through the plain JSON body still works.
            const j = await fetch('ipc://localhost/store_write', {method: 'POST',
                headers: {'Content-Type': 'application/json'}, body: JSON.stringify({name: 'threads/big-2.json', data: text})});
            return {write: [w.status, await w.text()], wrote, read: [r.status, r.headers.get('content-type')],
                    same: back === text, length: back.length, json: [j.status, await j.text()]};
        """, text)
        self.assertEqual(outcome["write"], [200, "null"])
        self.assertEqual(outcome["read"], [200, "text/plain; charset=utf-8"])
        self.assertEqual((outcome["same"], outcome["length"]), (True, len(text.encode("utf-16-le")) // 2))
        self.assertEqual(outcome["json"], [200, "null"])
        folder = os.path.join(self.home, "data", "dev.brindlex.app", "threads")
        for name in ("big-1.json", "big-2.json"):
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), text.encode("utf-8"), name)
        # The raw form's own failures, and nothing written for them.
        failures = app.execute_async("""
            const type = 'application/x-brindlex-args+text; key=data';
            const call = async (body, t = type) => {
                const r = await fetch('ipc://localhost/store_write', {method: 'POST', headers: {'Content-Type': t}, body});
                return [r.status, JSON.parse(await r.text())];
            };
            return [await call('{"name":"threads/big-3.json"}'),
                    await call(new Uint8Array([...new TextEncoder().encode('{"name":"threads/big-3.json"}'), 0, 0xff])),
                    await call('{"name":"threads/big-3.json"}\\0x', 'application/x-brindlex-args+text'),
                    await call('{"name":"threads/small.json"}\\0x', 'Application/X-Brindlex-Args+Text; charset=utf-8; KEY="data"')];
        """)
        self.assertEqual(failures, [
            [400, "invalid args for command `store_write`: the arguments have no text part"],
            [400, "invalid args `data` for command `store_write`: the text is not valid UTF-8"],
            [400, "invalid args for command `store_write`: the content type names no key for the text"],
            [200, None],
        ])
        self.assertFalse(os.path.exists(os.path.join(folder, "big-3.json")))
        with open(os.path.join(folder, "small.json")) as f:
            self.assertEqual(f.read(), "x")

    def test_04_unknown_and_wrong_case_commands_are_not_found(self):
        for name in ("no_such_command", "Store_read", "shell_window_set_size", "shell_dialog_save"):
            reply = self.app.invoke(name, {})
            self.assertEqual(reply["status"], 404, name)
            self.assertEqual(json.loads(reply["body"]), f"Command {name} not found")

    def test_05_bad_arguments_fail_with_the_invalid_args_text(self):
        app = self.app
        cases = [
            (dict(args={}), "invalid args `name` for command `store_read`: command store_read missing required key name"),
            (dict(args={"name": 7}),
             "invalid args `name` for command `store_read`: invalid type: integer `7`, expected a string"),
            (dict(raw_body=[1, 2, 3], content_type="application/octet-stream"),
             "invalid args `name` for command `store_read`: command store_read expected a value for key name "
             "but the IPC call used a bytes payload"),
        ]
        for kwargs, text in cases:
            reply = app.invoke("store_read", **kwargs)
            self.assertEqual(reply["status"], 400, kwargs)
            self.assertEqual(json.loads(reply["body"]), text)
        broken = app.execute_async("""
            const r = await fetch('ipc://localhost/store_read',
                {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '{"name": '});
            return [r.status, await r.text()];
        """)
        self.assertEqual(broken[0], 400)
        # The app is still there and answers.
        self.assertEqual(app.invoke("shell_window_set_title", {"title": "Brindlex"})["status"], 200)

    def test_06_a_native_event_reaches_a_subscriber(self):
        app = self.app
        app.execute(SUBSCRIBE)
        reply = app.invoke("shell_event_emit", {"event": "menu://settings", "payload": None})
        self.assertEqual(reply["status"], 200)
        reply = app.invoke("shell_event_emit", {"event": "pty://data", "payload": {"id": "t1", "data": "aGk=\u2603"}})
        self.assertEqual(reply["status"], 200)
        seen = app.wait_for("return window.__seen.filter(e => e[0] !== 'shell://drag-drop').length >= 2 && window.__seen")
        self.assertEqual(seen[0], ["menu://settings", "null"])
        self.assertEqual(seen[1][0], "pty://data")
        self.assertEqual(json.loads(seen[1][1]), {"id": "t1", "data": "aGk=\u2603"})

    def test_07_ctrl_comma_emits_menu_settings(self):
        app = self.app
        app.execute(SUBSCRIBE)
        app.press("ctrl+comma")
        app.wait_for("return window.__seen.some(e => e[0] === 'menu://settings')")

    def test_08_ctrl_q_asks_the_page_which_may_refuse(self):
        app = self.app
        app.execute(SUBSCRIBE + "")
        app.execute("window.__refuseClose = true; return true")
        app.press("ctrl+q")
        app.wait_for("return window.__seen.some(e => e[0] === 'shell://close-requested')")
        time.sleep(0.5)
        # Still open and answering.
        self.assertEqual(app.execute("return location.href"), "brindlex://localhost/index.html")
        self.assertEqual(app.invoke("shell_window_set_title", {"title": "Brindlex"})["status"], 200)

    def test_08b_native_dialogs_answer_the_call_when_the_user_does(self):
        app = self.app
        start = """
            const [name, args] = __args;
            window.__dialog = fetch('ipc://localhost/' + name, {method: 'POST',
                headers: {'Content-Type': 'application/json'}, body: JSON.stringify(args)})
                .then(r => r.text().then(t => [r.status, t]));
            return true;
        """
        finish = "return await window.__dialog;"
        cases = [
            ("shell_dialog_message", {"message": "Discard the draft?", "title": "Confirm discard", "kind": "warning",
                                      "okLabel": "Discard", "cancelLabel": "Keep"}, "Confirm discard", "Return", "true"),
            ("shell_dialog_message", {"message": "Discard the draft?", "title": "Confirm discard",
                                      "cancelLabel": "Keep"}, "Confirm discard", "Escape", "false"),
            ("shell_dialog_open", {"title": "Choose a project", "directory": True}, "Choose a project", "Escape", "null"),
        ]
        for name, args, title, key, answer in cases:
            app.execute_async(start, name, args)
            app.press_in_window(title, key)
            self.assertEqual(app.execute_async(finish), [200, answer], (name, key))

    def test_09_the_main_view_does_not_leave_the_app_origin(self):
        app = self.app
        app.execute("location.href = 'data:text/html,<p>elsewhere</p>'; return true")
        time.sleep(0.5)
        app.execute("location.href = 'http://127.0.0.1:9/'; return true")
        time.sleep(0.5)
        self.assertEqual(app.execute("return location.href"), "brindlex://localhost/index.html")

    def test_10_other_origins_cannot_call_commands(self):
        app = self.app
        written = app.invoke("store_write", {"name": "device.json", "data": "kept"})
        self.assertEqual(written["status"], 200, written)
        # A frame with an opaque origin inside the main view.
        app.execute("""
            const f = document.createElement('iframe');
            f.id = 'outsider'; f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = '<p>outsider</p>';
            document.body.appendChild(f); return true;
        """)
        app.wait_for("const f = document.getElementById('outsider'); return f && f.contentDocument === null")
        frame = app.execute("return document.getElementById('outsider')")
        app.call("POST", "/frame", {"id": frame})
        try:
            outcome = app.execute_async("""
                try {
                    const r = await fetch('ipc://localhost/store_write', {method: 'POST',
                        headers: {'Content-Type': 'application/json'},
                        body: JSON.stringify({name: 'device.json', data: 'overwritten'})});
                    return {status: r.status};
                } catch (e) { return {refused: String(e)}; }
            """)
            self.assertTrue("refused" in outcome or outcome.get("status") == 403, outcome)
        finally:
            app.call("POST", "/frame/parent", {})
        read = app.invoke("store_read", {"name": "device.json"})
        self.assertEqual(read["body"], "kept")

    def test_11_local_storage_and_the_store_survive_a_restart(self):
        app = self.app
        app.execute("localStorage.setItem('brindlex.harnessCheck', 'remembered'); return true")
        # Local storage is written behind the page's back: give it a moment to reach disk.
        time.sleep(1.5)
        app.close()
        second = App(BINARY, self.display, self.home)
        try:
            second.wait_for("return document.readyState === 'complete'")
            self.assertEqual(second.execute("return localStorage.getItem('brindlex.harnessCheck')"), "remembered")
            read = second.invoke("store_read", {"name": "device.json"})
            self.assertEqual(read["body"], "kept")
            # Closing through the page's own road ends the process.
            pids = second.app_pids()
            self.assertTrue(pids)
            # Quit the way the interface does: its guard takes the close request and, with
            # nothing left to save, destroys the window; the process then ends.
            second.execute("""
                window.__brindlexEvent = (name) => {
                    if (name !== 'shell://close-requested') return true;
                    fetch('ipc://localhost/shell_window_destroy', {method: 'POST',
                        headers: {'Content-Type': 'application/json'}, body: '{}'});
                    return true;
                };
                return true;
            """)
            second.press("ctrl+q")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and any(process_running(p) for p in pids):
                time.sleep(0.1)
            self.assertFalse([p for p in pids if process_running(p)], "the app kept running after its window closed")
        finally:
            second.closed = True
            second.close()


    def test_12_a_close_request_nobody_takes_closes_the_window(self):
        third = App(BINARY, self.display, self.home)
        try:
            third.wait_for("return document.readyState === 'complete'")
            third.execute("window.__brindlexEvent = () => false; return true")
            pids = third.app_pids()
            third.press("ctrl+q")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and any(process_running(p) for p in pids):
                time.sleep(0.1)
            self.assertFalse([p for p in pids if process_running(p)], "the window stayed open")
        finally:
            third.closed = True
            third.close()


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class ScreenRecorder:
    """Every distinct picture of the X screen, from before the window exists until stopped: the
    pixels (32-bit BGRX rows) with the time each was first and last seen. Xlib through ctypes, so
    each look takes a few milliseconds."""

    def __init__(self, display, width=1440, height=900):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # On a loaded machine a connection to the server is now and then refused for a moment
        # (the server busy with the previous start's clients going away): tried again for 10 s.
        deadline = time.monotonic() + 10
        self.connection = self.x.XOpenDisplay(display.name.encode())
        while not self.connection and time.monotonic() < deadline:
            time.sleep(0.1)
            self.connection = self.x.XOpenDisplay(display.name.encode())
        if not self.connection:
            raise AssertionError(f"cannot open the X display {display.name}")
        self.root = self.x.XDefaultRootWindow(self.connection)
        self.size = (width, height)
        self.pictures = []  # [first seen, last seen, pixels]
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._record, daemon=True)
        self.thread.start()

    def look(self):
        image = self.x.XGetImage(self.connection, self.root, 0, 0, self.size[0], self.size[1], 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        pixels = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        self.x.XFree(image.contents.data)
        self.x.XFree(image)
        return pixels

    def _record(self):
        while not self.done.is_set():
            pixels, now = self.look(), time.monotonic()
            if pixels is not None:
                if self.pictures and self.pictures[-1][2] == pixels:
                    self.pictures[-1][1] = now
                else:
                    self.pictures.append([now, now, pixels])
            time.sleep(0.004)

    def stop(self):
        self.done.set()
        self.thread.join()
        self.x.XCloseDisplay(self.connection)
        return self.pictures


def colours(pixels, step=4 * 331):
    """How many colours a sample of the picture holds: one for an empty window or backdrop."""
    return len({pixels[i:i + 3] for i in range(0, len(pixels) - 3, step)})


def write_png(path, pixels, size):
    """The BGRX picture as an RGB PNG."""
    rgb = bytearray(len(pixels) // 4 * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
    with open(path, "wb") as out:
        out.write(desktop.encode_png(size[0], size[1], bytes(rgb)))


class FirstFrameTest(unittest.TestCase):
    """The first frame the window shows with the interface in it is the screen the interface
    settles on, on a first start and on later ones, in a dark and a light theme: nothing painted
    first is replaced once the rest of the interface's code has loaded, and no earlier start's
    picture stands in for it. The tool check is held (the `claude` on PATH answers no version
    within the check's limit), so what it shows, "Checking…", stays for the whole look."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-first-frame-")
        cls.user = os.path.join(cls.home, "user")
        tools = os.path.join(cls.user, ".local", "bin")
        os.makedirs(tools)
        slow = os.path.join(tools, "claude")
        with open(slow, "w") as f:
            f.write("#!/bin/sh\nsleep 30\n")
        os.chmod(slow, stat.S_IRWXU)

    @classmethod
    def tearDownClass(cls):
        cls.display.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def first_and_settled(self, name):
        recorder = ScreenRecorder(self.display)
        app = None
        try:
            app = App(BINARY, self.display, self.home, extra_env={"HOME": self.user})
            app.wait_for("return !!document.querySelector('.welcome')", 30)
            app.execute_async("await window.__brindlexLoadedAfterFirstFrame(); return true")
            # The tool check is still waiting on `claude --version` (5 s limit): the welcome
            # screen says so, as it did from the first frame on.
            self.assertIn("Checking", app.execute("return document.querySelector('.welcome-tools').textContent"))
            time.sleep(1)
            pictures = recorder.stop()
            self.assertTrue(app.execute("return window.__brindlexStore.getState().probing"),
                            "the tool check ended during the look; the screen it settles on would differ")
        finally:
            if not recorder.done.is_set():
                recorder.stop()
            if app:
                app.close()
        # The first picture with the interface in it that stood on screen for more than a moment
        # (one look could catch the window half drawn).
        shown = [p for p in pictures if colours(p[2]) > 8 and p[1] - p[0] >= 0.02]
        self.assertTrue(shown, f"the interface never showed ({len(pictures)} pictures)")
        first, settled = shown[0][2], pictures[-1][2]
        size = (1440, 900)
        write_png(os.path.join(OUT, f"first-frame-{name}.png"), first, size)
        if first != settled:
            write_png(os.path.join(OUT, f"first-frame-{name}-settled.png"), settled, size)
            changed = sum(1 for i in range(0, len(first), 4) if first[i:i + 3] != settled[i:i + 3])
            self.fail(f"{name}: the first frame differs from the settled screen in {changed} pixels "
                      f"(first-frame-{name}.png and first-frame-{name}-settled.png in {OUT})")

    def set_theme(self, theme):
        path = os.path.join(self.home, "data", "dev.brindlex.app", "state.json")
        with open(path) as f:
            state = json.load(f)
        state.setdefault("settings", {})["theme"] = theme
        with open(path, "w") as f:
            json.dump(state, f)

    def test_01_first_start_then_restarts_in_a_dark_and_a_light_theme(self):
        self.first_and_settled("fresh-home")
        self.first_and_settled("kept-home")
        self.set_theme("glacier")
        self.first_and_settled("kept-home-light")


def _set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


def main():
    return run_test_module(_set_options)


if __name__ == "__main__":
    sys.exit(main())
