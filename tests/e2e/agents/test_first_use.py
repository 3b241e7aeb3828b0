"""End-to-end: what a new user meets first in the real window, on a machine with no file manager
and no editor. A real PNG is attached through "+" → "Attach screenshots…" and sent in a real
Claude Code turn against the loopback mock; its thumbnail must decode in the composer and in the
sent message. Opening the project in the file manager or the editor fails with a toast that says
why and never covers the composer's buttons. No shown text (menus, dialogs, tooltips, labels)
names a macOS facility or key glyph. At 960x600 a long thread title gives way before the
project chip.

    python3 tests/e2e/agents/test_first_use.py --binary build-tests/brindlex --out build-tests/e2e

The test puts itself into a network namespace with nothing but loopback before it starts
anything.
"""

import json
import os
import shutil
import struct
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
from harness import HarnessError  # noqa: E402
from agent_support import (AgentWindowTest, ELEMENT, EMPTY_FIELD, PROJECT_ID, find_element,  # noqa: E402
                           read_transcript, run_agent_test_module)

THREAD = "firstuse1"
PROMPT = "What does the error dialog in this screenshot say?"
BINARY = None
OUT = None

MAC_WORDS = ["Finder", "Keychain", "this Mac", "⌘"]

# Every text the page shows or offers: visible text, tooltips and accessible labels, menus and
# dialogs included, as [where, the offending text] pairs.
SCAN_JS = """
const words = arguments[0];
const hits = [];
const look = (where, text) => { if (text && words.some((w) => text.includes(w))) hits.push([where, text]); };
look('text', document.body.innerText);
for (const el of document.querySelectorAll('*')) {
  for (const name of ['title', 'aria-label', 'placeholder', 'alt', 'aria-description']) {
    if (el.hasAttribute(name)) look(`${el.tagName.toLowerCase()}.${(el.className && el.className.baseVal === undefined ? el.className : '') || ''}[${name}]`, el.getAttribute(name));
  }
}
look('document.title', document.title);
return hits;
"""


def png_file(path, width, height):
    """A real PNG of the given size: a gradient, so its thumbnail is a real picture."""
    row = bytes(v for x in range(width) for v in ((x * 255) // width, 120, 200))
    rows = b"".join(b"\x00" + row for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def shared_data_without_applications(folder):
    """A copy of the system's data folders made of links, without any desktop entries: a machine
    with no file manager and no editor, where schemas, MIME types and icons still load."""
    share = os.path.join(folder, "share")
    os.makedirs(share)
    for entry in os.listdir("/usr/share"):
        if entry != "applications":
            os.symlink(os.path.join("/usr/share", entry), os.path.join(share, entry))
    return share


def overlaps(a, b):
    return a["left"] < b["right"] and b["left"] < a["right"] and a["top"] < b["bottom"] and b["top"] < a["bottom"]


class FirstUseTest(AgentWindowTest):
    @classmethod
    def setUpClass(cls):
        # Outside the window's home, so the native chooser's test answer can name it up front.
        cls.assets = tempfile.mkdtemp(prefix="brindlex-e2e-first-assets-")
        cls.shot = os.path.join(cls.assets, "error-dialog.png")
        png_file(cls.shot, 1440, 900)
        script = {"anthropic": [{"text": "placeholder"}]}

        def prepare():
            with open(os.path.join(cls.project, "notes.md"), "w", encoding="utf-8") as out:
                out.write("# Notes\n")
            # The reply links a project file by its absolute path: it gets a reveal button.
            script["anthropic"][0]["text"] = f"The dialog says the build failed. See [the notes]({cls.project}/notes.md)."

        try:
            cls.open_window(BINARY, "brindlex-e2e-first-", script, THREAD, prepare=prepare, extra_env={
                "XDG_DATA_DIRS": shared_data_without_applications(cls.assets),
                # The web process runs in a sandbox that cannot see the links; it finds its
                # schemas here.
                "GSETTINGS_SCHEMA_DIR": "/usr/share/glib-2.0/schemas",
                "BRINDLEX_TEST_OPEN_DIALOG": cls.shot,
            })
        except Exception:
            shutil.rmtree(cls.assets, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.close_window()
        shutil.rmtree(cls.assets, ignore_errors=True)

    def setUp(self):
        self.app.wait_for("return document.readyState === 'complete' && !!document.querySelector('.composer-dock')", 60)

    def shot_to(self, name):
        if OUT:
            try:
                os.makedirs(OUT, exist_ok=True)
                self.app.screenshot(os.path.join(OUT, name))
            except (OSError, HarnessError):
                pass

    # Helpers ---------------------------------------------------------------------------------

    def click(self, selector):
        element = find_element(self.app, selector, timeout=15)
        self.app.call("POST", f"/element/{element}/click", {})

    def click_open_in(self):
        button = self.app.wait_for(
            "return [...document.querySelectorAll('.thread-header .header-actions button')]"
            ".find((b) => b.textContent.trim() === 'Open in…')", 10)
        self.app.call("POST", f"/element/{button[ELEMENT]}/click", {})

    def click_menu_item(self, label):
        item = self.app.wait_for(
            "return [...document.querySelectorAll('[role=menu] [role^=menuitem]')]"
            ".find((b) => b.querySelector('.menu-label').textContent === arguments[0])", 10, 0.1, label)
        self.app.call("POST", f"/element/{item[ELEMENT]}/click", {})

    def right_click(self, selector):
        self.app.execute("""
            const el = document.querySelector(arguments[0]);
            const r = el.getBoundingClientRect();
            el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2,
                clientX: r.left + 20, clientY: r.top + r.height / 2}));
        """, selector)
        self.app.wait_for("return !!document.querySelector('[role=menu]')", 5)

    def set_window(self, width, height):
        self.app.call("POST", "/window/rect", {"width": width, "height": height})
        self.app.wait_for("return innerWidth === arguments[0] && innerHeight === arguments[1]", 10, 0.1, width, height)
        time.sleep(0.3)

    def decoded(self, selector):
        """The thumbnails under the selector once loaded: [complete, naturalWidth, naturalHeight]."""
        return self.app.execute_async("""
            const imgs = [...document.querySelectorAll(arguments[0])];
            await Promise.all(imgs.map((img) => img.decode().catch(() => null)));
            return imgs.map((img) => [img.complete, img.naturalWidth, img.naturalHeight]);
        """, selector)

    def clear_toasts(self):
        self.app.execute("window.__brindlexStore.setState({toasts: []})")

    def scan(self, where):
        hits = self.app.execute(SCAN_JS, MAC_WORDS)
        self.assertEqual(hits, [], f"{where}: macOS words shown on Linux")

    # Tests ----------------------------------------------------------------------------------------

    def test_1_an_attached_screenshot_shows_its_thumbnail_in_the_composer_and_the_sent_message(self):
        app = self.app
        self.click("button[aria-label='Add context or run a command']")
        self.click_menu_item("Attach screenshots…")
        app.wait_for("return !!document.querySelector('.composer-dock .screenshot-chip img')", 30)
        composer = self.decoded(".composer-dock .screenshot-chip img")
        self.assertEqual(len(composer), 1, composer)
        complete, width, height = composer[0]
        # A broken image is "complete" with no pixels; the thumbnail of 1440x900 is 160x100.
        self.assertTrue(complete)
        self.assertGreater(width, 0, "the composer's thumbnail did not decode")
        self.assertEqual((width, height), (160, 100))

        field = find_element(app, EMPTY_FIELD)
        app.call("POST", f"/element/{field}/value", {"text": PROMPT})
        app.call("POST", f"/element/{field}/value", {"text": "\ue007"})
        app.wait_for("return !!document.querySelector('.user-message .screenshot-chip img')", 30)
        sent = self.decoded(".user-message .screenshot-chip img")
        self.assertEqual(len(sent), 1, sent)
        self.assertGreater(sent[0][1], 0, "the sent message's thumbnail did not decode")
        self.assertEqual(tuple(sent[0][1:]), (160, 100))
        self.shot_to("first-use-screenshot.png")

        # The run finishes and the model received the picture as an image block.
        deadline = time.monotonic() + 120
        turns = None
        while time.monotonic() < deadline:
            turns = read_transcript(self.storage, THREAD)
            if turns and turns[-1].get("status") not in (None, "running"):
                break
            time.sleep(0.25)
        self.assertEqual(turns[-1]["status"], "done", turns[-1])
        self.assertTrue(turns[-1]["screenshots"][0]["preview"].startswith("data:image/jpeg;base64,"))
        sent_to_model = json.dumps([r["body"].get("messages") for r in self.mock.requests()])
        self.assertIn('"media_type": "image/jpeg"', sent_to_model)
        app.wait_for("return !!document.querySelector('.reveal-button')", 30)

    def test_2_failures_to_open_say_why_and_toasts_never_cover_the_composer(self):
        app = self.app
        for width, height in ((1440, 900), (960, 600)):
            self.set_window(width, height)
            app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map((t) => ({...t, draft: ''}))})")
            field = find_element(app, ".composer-dock textarea")
            app.call("POST", f"/element/{field}/value", {"text": "a draft"})
            app.wait_for("return [...document.querySelectorAll('.composer-dock button')].some((b) => b.textContent === 'Send message')", 5)

            self.clear_toasts()
            self.click_open_in()
            self.click_menu_item("File Manager")
            texts = app.wait_for("const t = window.__brindlexStore.getState().toasts.map((t) => t.text); return t.length && t", 15)
            self.assertEqual(len(texts), 1, texts)
            title, _, reason = texts[0].partition(": ")
            self.assertEqual(title, "Could not open", texts)
            self.assertTrue(reason.strip(), f"the toast does not say why: {texts}")
            self.assert_toasts_clear_of_the_composer(f"file manager at {width}x{height}")
            self.scan("the file manager's toast")

            self.clear_toasts()
            self.right_click(".project-row")
            self.click_menu_item("Open in editor")
            texts = app.wait_for("const t = window.__brindlexStore.getState().toasts.map((t) => t.text); return t.length && t", 15)
            title, _, reason = texts[0].partition(": ")
            self.assertEqual(title, "Could not open", texts)
            self.assertTrue(reason.strip(), f"the toast does not say why: {texts}")
            self.assert_toasts_clear_of_the_composer(f"editor at {width}x{height}")
            self.shot_to(f"first-use-toast-{width}.png")
        self.clear_toasts()
        self.set_window(1440, 900)

    def assert_toasts_clear_of_the_composer(self, where):
        # The toasts are lifted over the composer a frame after they first show: their place is
        # read once it holds still.
        self.app.execute_async("""
            const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const place = () => [...document.querySelectorAll('.toasts .toast')].map((t) => t.getBoundingClientRect().top).join();
            const deadline = Date.now() + 3000;
            let before = place();
            while (Date.now() < deadline) {
              await frame();
              const now = place();
              if (now && now === before) break;
              before = now;
            }
        """)
        facts = self.app.wait_for("""
            const toasts = [...document.querySelectorAll('.toasts .toast')];
            if (!toasts.length) return null;
            const box = (e) => { const r = e.getBoundingClientRect(); return {left: r.left, top: r.top, right: r.right, bottom: r.bottom}; };
            const buttons = [...document.querySelectorAll('.composer-dock button, .composer-dock textarea')]
              .filter((b) => b.getClientRects().length).map((b) => ({name: b.textContent || b.getAttribute('aria-label'), box: box(b)}));
            return {toasts: toasts.map(box), buttons, h: innerHeight, w: innerWidth};
        """, 10)
        for toast in facts["toasts"]:
            self.assertLessEqual(toast["bottom"], facts["h"], f"{where}: a toast leaves the window {facts}")
            self.assertGreaterEqual(toast["top"], 0, f"{where}: a toast leaves the window {facts}")
            covered = [b["name"] for b in facts["buttons"] if overlaps(toast, b["box"])]
            self.assertEqual(covered, [], f"{where}: a toast covers the composer {facts}")

    def test_3_no_shown_text_names_a_macos_facility_or_key(self):
        app = self.app
        self.scan("the thread")
        # Tooltips of the header and the composer, the reply's reveal button.
        app.wait_for("return !!document.querySelector('.reveal-button')", 30)
        reveal = app.execute("const b = document.querySelector('.reveal-button'); return [b.getAttribute('aria-label'), b.title]")
        self.assertTrue(reveal[0].startswith("Show ") and reveal[0].endswith(" in File Manager"), reveal)
        self.assertTrue(reveal[1].startswith("Show in File Manager\n"), reveal)

        menus = [
            ("the plus menu", lambda: self.click("button[aria-label='Add context or run a command']")),
            ("the open-in menu", lambda: self.click_open_in()),
            ("the project menu", lambda: self.right_click(".project-row")),
            ("the thread menu", lambda: self.right_click(".thread-row")),
            ("the model menu", lambda: self.click(".composer-dock .status-row .chip")),
        ]
        for where, open_menu in menus:
            open_menu()
            app.wait_for("return !!document.querySelector('[role=menu], .model-menu, [role=dialog], [role=listbox]')", 5)
            self.scan(where)
            self.close_menu_or_popover()

        # The command list: the browser's hint names its key.
        field = find_element(app, ".composer-dock textarea")
        app.execute("arguments[0].value = ''", {ELEMENT: field})
        self.app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map((t) => ({...t, draft: ''}))})")
        app.call("POST", f"/element/{field}/value", {"text": "/"})
        hint = app.wait_for("const l = document.querySelector('.completion-list'); return l && l.innerText", 10)
        self.assertIn("Ctrl+Shift+B", hint)
        self.scan("the command list")
        app.call("POST", f"/element/{field}/value", {"text": "\ue00c"})
        app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map((t) => ({...t, draft: ''}))})")

        # Sending with the modifier: the composer names the key as Linux does.
        app.execute("const s = window.__brindlexStore; s.setState({settings: {...s.getState().settings, sendKey: 'cmdenter'}})")
        app.call("POST", f"/element/{field}/value", {"text": "a draft"})
        status = app.wait_for("const r = document.querySelector('.composer-dock .status-row'); return r && r.innerText.includes('Send ') && r.innerText", 10)
        self.assertIn("Send Ctrl+Enter", status)
        self.scan("the composer with a draft")
        app.execute("const s = window.__brindlexStore; s.setState({settings: {...s.getState().settings, sendKey: 'enter'},"
                    " threads: s.getState().threads.map((t) => ({...t, draft: ''}))})")

        # The palette, the right panel with its tabs, and every dialog the palette lists.
        app.press("ctrl+k")
        app.wait_for("return !!document.querySelector('.palette')", 10)
        self.scan("the palette")
        app.press("Escape")
        app.wait_for("return !document.querySelector('.palette')", 10)
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true, rightTab: 'files'}})")
        app.wait_for("return !!document.querySelector('aside.right .panel-tabs')", 10)
        self.scan("the right panel")
        app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: false}})")
        # Every dialog this build registers, each settings page among them.
        dialogs = [{"kind": "settings", "tab": tab} for tab in ("general", "agents", "account", "usage", "about")]
        dialogs += [{"kind": kind} for kind in ("clone", "worktree", "heads", "projectIcon", "context", "workspace", "superbuild")]
        opened = []
        for dialog in dialogs:
            app.execute("window.__brindlexStore.setState({dialog: {...arguments[0], projectId: arguments[1], threadId: arguments[2]}})",
                        dialog, PROJECT_ID, THREAD)
            time.sleep(0.3)
            if app.execute("return !!document.querySelector('[role=dialog]')"):
                opened.append(dialog["kind"])
            self.scan(f"the {dialog} dialog")
            app.execute("window.__brindlexStore.setState({dialog: null})")
        self.assertTrue(opened, "no dialog opened")

    def close_menu_or_popover(self):
        self.app.press("Escape")
        try:
            self.app.wait_for("return !document.querySelector('[role=menu], .model-menu')", 3)
        except HarnessError:
            self.app.execute("document.body.dispatchEvent(new MouseEvent('mousedown', {bubbles: true}))")
            self.app.wait_for("return !document.querySelector('[role=menu], .model-menu')", 3)

    def test_4_at_960x600_the_thread_title_gives_way_before_the_project_chip(self):
        app = self.app
        self.set_window(960, 600)
        long_title = "Investigate why the embedded interface build reruns on every configure step and fix it"
        for project_name in ("demo", "firmware-and-control-board-for-the-greenhouse"):
            app.execute("""
                const s = window.__brindlexStore;
                s.setState({threads: s.getState().threads.map((t) => ({...t, title: arguments[0], titleSet: true})),
                            projects: s.getState().projects.map((p) => ({...p, name: arguments[1]}))});
            """, long_title, project_name)
            app.wait_for("const t = document.querySelector('.thread-title'); return t && t.textContent === arguments[0]", 10, 0.1, long_title)
            time.sleep(0.2)
            facts = app.execute("""
                const box = (e) => { const r = e.getBoundingClientRect(); return {left: r.left, right: r.right, width: r.width}; };
                const title = document.querySelector('.thread-title');
                const crumb = document.querySelector('.thread-header .crumb');
                const icon = crumb.querySelector('svg');
                const name = crumb.querySelector('span');
                const probe = document.createElement('span');
                probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap;font:' + getComputedStyle(name).font;
                probe.textContent = name.textContent.slice(0, 6) + '…';
                document.body.appendChild(probe);
                const sixChars = probe.getBoundingClientRect().width;
                probe.remove();
                return {title: box(title), titleScroll: title.scrollWidth, titleClient: title.clientWidth,
                        crumb: box(crumb), icon: box(icon), name: box(name), nameScroll: name.scrollWidth,
                        nameClient: name.clientWidth, sixChars, actions: box(document.querySelector('.thread-header .header-actions'))};
            """)
            where = f"project {project_name!r}: {facts}"
            self.assertGreater(facts["titleScroll"], facts["titleClient"], f"the long title is not cut short: {where}")
            self.assertGreaterEqual(facts["icon"]["width"], 12, f"the chip lost its icon: {where}")
            self.assertLessEqual(facts["crumb"]["right"], facts["actions"]["left"] + 0.5, where)
            if len(project_name) <= 6:
                self.assertLessEqual(facts["nameScroll"], facts["nameClient"], f"a short project name is cut: {where}")
            else:
                self.assertGreaterEqual(facts["name"]["width"], facts["sixChars"], f"the chip shows too little of its name: {where}")
            self.shot_to(f"first-use-header-{len(project_name)}.png")
        self.set_window(1440, 900)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_agent_test_module(set_options))
