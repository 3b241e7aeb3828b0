"""End-to-end: the files tab in the real window (Xvfb, WebKitWebDriver, build-tests/brindlex) with
real key presses: the tree with ignored entries hidden and shown; opening, typing and Ctrl+S
(the bytes on disk, one fs_save per press); CRLF kept; mixed endings and a 2 MB file read-only;
a file changed by another program (a clean editor reloads, a dirty one shows the banner and
"Replace disk copy…" saves); creating, renaming (the pin follows) and trashing (pins dropped,
clean editors closed); "Add as subproject…" into the workspace dialog and "Save changes"
grouping a second project, whose folder then shows as a start chip of an empty thread and sets
its focus; image previews (a PNG, a 30 MB PNG's text, an SVG whose script never
runs). Screenshots land in the output folder.

    python3 tests/e2e/files/test_files.py --binary build-tests/brindlex --out build-tests/e2e

The project and the data folder sit on HOME's filesystem: GIO refuses to trash on tmpfs.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, HarnessError, run_test_module  # noqa: E402

BINARY = None
OUT = None
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
STORAGE = os.path.join("data", "dev.brindlex.app")

COUNT_CALLS = """
if (!window.__ipcCalls) {
  window.__ipcCalls = {};
  const original = window.fetch;
  window.fetch = function (input, init) {
    const url = String(input);
    if (url.startsWith('ipc://localhost/')) {
      const name = url.slice('ipc://localhost/'.length);
      window.__ipcCalls[name] = (window.__ipcCalls[name] || 0) + 1;
    }
    return original.apply(this, arguments);
  };
}
return true;
"""


def png(width, height, padding=0):
    """A valid RGB PNG of one colour, optionally followed by `padding` bytes after its end."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\x30\x80\xd0" * width for _ in range(height))
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return data + b"\x00" * padding


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


class FilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # On HOME's filesystem, never tmpfs, so the Trash works.
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-files-", dir=os.path.expanduser("~"))
        cls.project = os.path.join(cls.home, "proj")
        p = cls.project
        write(os.path.join(p, ".gitignore"), "build/\n")
        write(os.path.join(p, "build", "out.o"), "object")
        write(os.path.join(p, "src", "main.ts"), "export const answer = 41;\n")
        write(os.path.join(p, "crlf.txt"), b"one\r\ntwo\r\n")
        write(os.path.join(p, "mixed.txt"), b"one\r\ntwo\nthree\n")
        write(os.path.join(p, "big.txt"), ("x" * 99 + "\n") * 20_000)
        write(os.path.join(p, "watched.txt"), "first\n")
        for i in range(1000):
            write(os.path.join(p, "many", f"f-{i:04d}.txt"), "")
        write(os.path.join(p, "wide.ts"), "".join(f"const line{i} = '{'w' * 160}';\n" for i in range(300)))
        write(os.path.join(p, "long.py"), "".join(f"def step_{i}():\n    return {i}\n\n" for i in range(1, 134)) + "# end\n")
        write(os.path.join(p, "pinned.md"), "# pinned\n")
        write(os.path.join(p, "trash me", "inner.txt"), "gone soon\n")
        write(os.path.join(p, "picture.png"), png(12, 7))
        write(os.path.join(p, "huge.png"), png(4, 4, padding=30 * 1024 * 1024))
        write(os.path.join(p, "evil.svg"),
              '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">'
              '<script>window.top.__svgRan = true; document.title = "ran";</script>'
              '<rect width="40" height="40" fill="red"/></svg>')
        write(os.path.join(p, "web", "package.json"), '{"name": "web"}\n')
        folder = os.path.join(cls.home, STORAGE)
        os.makedirs(folder, mode=0o700, exist_ok=True)
        now = int(time.time() * 1000)
        state = {"v": 5, "projects": [
            {"id": "p1", "name": "proj", "path": p, "addedAt": now, "references": ["pinned.md", "trash me/inner.txt"]},
            {"id": "p2", "name": "web", "path": os.path.join(p, "web"), "addedAt": now},
        ], "threads": [], "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False},
            "ui": {"sidebar": True, "sidebarWidth": 240, "right": True, "rightTab": "files", "rightWidth": 560},
            "activeProjectId": "p1"}
        with open(os.path.join(folder, "state.json"), "w") as f:
            json.dump(state, f)
        cls.display = Display()
        cls.app = App(BINARY, cls.display, cls.home, extra_env={"HOME": cls.home})
        # The right panel starts closed; the files tab opens the way Ctrl+D would open it.
        cls.app.wait_for("return !!document.querySelector('.app') && window.__brindlexStore.getState().loaded", timeout=30)
        cls.app.execute("const s = window.__brindlexStore; s.setState({ui: {...s.getState().ui, right: true, rightTab: 'files'}});"
                        "return true")
        cls.app.wait_for("return !!document.querySelector('.files-tree .tree-row')", timeout=30)
        cls.app.execute(COUNT_CALLS)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.display.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        # Each flow starts at the tree, whatever the last one left open.
        self.app.execute("window.__brindlexStore.setState({diff: undefined, dialog: null}); return true")
        self.app.wait_for("return !!document.querySelector('.files-tree')")
        self.hold_x_focus()

    # ---- helpers ------------------------------------------------------------------------------

    def path(self, name):
        return os.path.join(self.project, name)

    def shot(self, name):
        if OUT:
            os.makedirs(OUT, exist_ok=True)
            try:
                self.app.screenshot(os.path.join(OUT, name))
            except (OSError, HarnessError):
                pass

    def element(self, selector, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self.app.call("POST", "/element", {"using": "css selector", "value": selector})[ELEMENT]
            except HarnessError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def click(self, selector):
        self.app.call("POST", f"/element/{self.element(selector)}/click", {})

    def click_text(self, text, within="body"):
        """Clicks the first button or menu item whose own text is exactly `text`."""
        found = self.app.wait_for("""
            const [text, within] = arguments;
            const all = [...document.querySelectorAll(within + ' button, ' + within + ' [role=menuitem]')];
            const hit = all.find(e => e.textContent.trim() === text || e.getAttribute('aria-label') === text);
            if (!hit) return false;
            hit.scrollIntoView({block: 'nearest'});
            hit.click();
            return true;""", 20, 0.1, text, within)
        self.assertTrue(found)

    def row(self, name):
        return f'.tree-row[data-path="{self.path(name)}"]'

    def open_file(self, name):
        self.app.execute("window.__brindlexStore.getState();"
                         "return true")
        self.click(self.row(name))
        self.app.wait_for("return !!document.querySelector('.code-editor')")

    def back_to_files(self):
        self.click('button[aria-label="Back to files"]')
        self.app.wait_for("return !!document.querySelector('.files-tree')")

    def hold_x_focus(self):
        """Gives the main window the X focus (a native dialog took it and, without a window
        manager, nothing hands it back), so focusing it later blurs no field."""
        self.app.press("shift")

    def type_in_editor(self, text):
        """Types at the start of the document."""
        self.click(".cm-content")
        self.app.press("ctrl+Home")
        self.app.x_type(text)

    def calls(self, name):
        return self.app.execute("return (window.__ipcCalls || {})[arguments[0]] || 0", name)

    def toast_shown(self, text, timeout=15):
        return self.app.wait_for("return [...document.querySelectorAll('.toast-text')].some(e => e.textContent === arguments[0])",
                                 timeout, 0.1, text)

    def record(self, name):
        return self.app.execute("""
            const r = window.__brindlexEditor.store.getState().open[arguments[0]];
            return r ? {dirty: r.dirty, revision: r.revision, external: !!r.external, text: r.state ? r.state.doc.toString() : null,
                        original: r.original.text} : null;""", self.path(name))

    def context_menu(self, name, item):
        self.app.execute("""
            const row = document.querySelector(arguments[0]);
            const box = row.getBoundingClientRect();
            row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,
              clientX: box.left + 20, clientY: box.top + 5}));
            return true;""", self.row(name))
        self.click_text(item, ".menu, [role=menu]")

    def project_state(self, pid="p1"):
        return self.app.execute("return window.__brindlexStore.getState().projects.find(p => p.id === arguments[0]) || null", pid)

    def focus_window(self):
        self.app.execute("window.dispatchEvent(new Event('focus')); return true")

    # ---- flows --------------------------------------------------------------------------------

    def test_01_tree_hides_ignored_entries_until_shown(self):
        app = self.app
        names = app.execute("return [...document.querySelectorAll('.files-tree > .tree-row .tree-name')].map(e => e.textContent)")
        self.assertIn("src", names)
        self.assertIn("web", names)
        self.assertNotIn("build", names)
        self.click('button[aria-label="Show ignored files"]')
        app.wait_for("return !!document.querySelector(arguments[0])", 10, 0.1, self.row("build"))
        self.assertIn("ignored", app.execute("return document.querySelector(arguments[0]).className", self.row("build")))
        self.click(self.row("src"))
        app.wait_for("return !!document.querySelector(arguments[0])", 10, 0.1, self.row("src/main.ts"))
        self.shot("files-tree.png")
        self.click('button[aria-label="Hide ignored files"]')
        app.wait_for("return !document.querySelector(arguments[0])", 10, 0.1, self.row("build"))

    def test_01b_a_long_folder_builds_its_rows_as_they_come_into_view(self):
        app = self.app
        self.click(self.row("many"))
        app.wait_for("return !!document.querySelector(arguments[0])", 10, 0.1, self.row("many/f-0000.txt"))
        self.assertFalse(app.execute("return !!document.querySelector(arguments[0])", self.row("many/f-0999.txt")))
        # Every row sits where it would if all of them were built: rows not built yet hold their height.
        where = """
            const [folder, path] = arguments;
            const tree = document.querySelector('.files-tree');
            const top = (e) => e.getBoundingClientRect().top - tree.getBoundingClientRect().top + tree.scrollTop;
            const row = document.querySelector(`.tree-row[data-path="${path}"]`);
            return row ? top(row) - top(document.querySelector(`.tree-row[data-path="${folder}"]`)) : null;"""
        for name, scroll in (("f-0999.txt", "t.scrollHeight"), ("f-0500.txt", "t.scrollHeight / 2")):
            app.execute(f"const t = document.querySelector('.files-tree'); t.scrollTop = {scroll}; return true")
            app.wait_for("return !!document.querySelector(arguments[0])", 10, 0.1, self.row("many/" + name))
            index = int(name[2:6])
            self.assertEqual(app.execute(where, self.path("many"), self.path("many/" + name)), 24 * (index + 1), name)
        self.shot("files-tree-long.png")
        # And the rows built late act like any other.
        self.click(self.row("many/f-0500.txt"))
        app.wait_for("return !!document.querySelector('.cm-content[aria-label=\"Edit f-0500.txt\"]')")
        self.back_to_files()
        self.click(self.row("many"))
        app.wait_for("return !document.querySelector(arguments[0])", 10, 0.1, self.row("many/f-0000.txt"))

    def test_02_typing_and_ctrl_s_save_once_per_press(self):
        app = self.app
        self.open_file("src/main.ts")
        app.wait_for("return !!document.querySelector('.cm-content[aria-label=\"Edit main.ts\"]')")
        app.wait_for("return [...document.querySelectorAll('.editor-status span')].some(e => e.textContent === 'TypeScript')")
        self.type_in_editor("// note ")
        app.wait_for("return !!document.querySelector('.unsaved-dot')")
        before = self.calls("fs_save")
        app.press("ctrl+s")
        self.toast_shown("Saved main.ts")
        self.assertEqual(read(self.path("src/main.ts")), b"// note export const answer = 41;\n")
        time.sleep(0.5)
        self.assertEqual(self.calls("fs_save") - before, 1)
        self.assertFalse(self.record("src/main.ts")["dirty"])
        # A press with nothing to save sends nothing.
        app.press("ctrl+s")
        time.sleep(0.5)
        self.assertEqual(self.calls("fs_save") - before, 1)
        labels = app.execute("return [...document.querySelectorAll('.code-editor button')].map(b => b.title || b.textContent)")
        self.assertIn("Save Ctrl+S", labels)
        self.assertIn("Find Ctrl+F", labels)
        self.assertIn("Mention file Ctrl+L", labels)
        self.shot("editor-dark.png")
        app.execute("window.__brindlexStore.setState({theme: 'light'}); return true")
        app.execute("document.documentElement.dataset.scheme = 'light'; return true")
        time.sleep(0.4)
        self.shot("editor-light.png")
        app.execute("window.__brindlexStore.setState({theme: 'dark'}); document.documentElement.dataset.scheme = 'dark'; return true")
        self.back_to_files()

    def test_02b_typing_past_the_view_keeps_the_content_width_steady(self):
        app = self.app
        # Lines that fit the view leave the content's width to the browser.
        self.open_file("src/main.ts")
        app.wait_for("return !!document.querySelector('.cm-content[aria-label=\"Edit main.ts\"]')")
        self.assertEqual(app.execute("return document.querySelector('.cm-content').style.minWidth"), "")
        self.back_to_files()
        # Typing at the end of a line wider than the view widens the content once per step, not
        # once per key, and the text stays within the scrollable width.
        self.open_file("wide.ts")
        app.wait_for("return !!document.querySelector('.cm-content[aria-label=\"Edit wide.ts\"]')")
        time.sleep(0.3)
        app.execute("""
            const content = document.querySelector('.cm-content');
            window.__widths = [];
            window.__widthWatch = new ResizeObserver(() => window.__widths.push(content.offsetWidth));
            window.__widthWatch.observe(content);
            return true;""")
        self.click(".cm-content")
        app.press("ctrl+Home")
        app.press("End")
        app.x_type("abcdefghij")
        app.wait_for("return document.querySelector('.cm-line').textContent.endsWith('abcdefghij')")
        time.sleep(0.3)
        widths = app.execute("window.__widthWatch.disconnect(); return window.__widths")
        self.assertLessEqual(len(set(widths[1:])), 1, widths)
        fits = app.execute("""
            const line = document.querySelector('.cm-line');
            const range = document.createRange();
            range.selectNodeContents(line);
            const scroller = document.querySelector('.cm-scroller');
            return range.getBoundingClientRect().right - scroller.getBoundingClientRect().left + scroller.scrollLeft <= scroller.scrollWidth;""")
        self.assertTrue(fits)
        # Scrolled sideways, the text passes under the line numbers unseen: the gutter is painted
        # in the panel's own colour.
        gutter, panel = app.execute("document.querySelector('.cm-scroller').scrollLeft = 200; return ["
                                    "getComputedStyle(document.querySelector('.cm-gutters')).backgroundColor,"
                                    "getComputedStyle(document.querySelector('.right')).backgroundColor]")
        self.assertEqual(gutter, panel)
        self.assertTrue(self.record("wide.ts")["text"].startswith("const line0 = '" + "w" * 160 + "';abcdefghij\n"))
        # Turned to wrapping, the same lines keep within the view.
        self.click(".wrap-toggle input")
        app.wait_for("return !!document.querySelector('.cm-lineWrapping')")
        app.wait_for("const s = document.querySelector('.cm-scroller'); return s.scrollWidth <= s.clientWidth", 5)
        self.click(".wrap-toggle input")
        app.wait_for("return !document.querySelector('.cm-lineWrapping')")
        self.back_to_files()
        app.execute("window.__brindlexEditor.closeOpenFile(arguments[0]); return true", self.path("wide.ts"))

    def settle_scroll(self):
        """Waits until the editor has scrolled and stopped (wheel scrolling is smooth)."""
        self.app.wait_for("return document.querySelector('.cm-scroller').scrollTop > 0", 10)
        last = None
        while True:
            time.sleep(0.3)
            now = self.app.execute("return document.querySelector('.cm-scroller').scrollTop")
            if now == last:
                return
            last = now

    def last_line_number(self):
        """The number of the last line that shows in the editor and how many colours the picture of
        its gutter cell holds: one (the background) when the gutter cut the number off."""
        facts = self.app.execute("""
            const scroller = document.querySelector('.cm-scroller');
            const bottom = scroller.getBoundingClientRect().bottom;
            const lines = [...document.querySelectorAll('.cm-content .cm-line')]
              .filter((l) => { const r = l.getBoundingClientRect(); return r.height > 0 && r.bottom <= bottom + 0.5; });
            const line = lines[lines.length - 1].getBoundingClientRect();
            const cell = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')].find((e) => {
              const r = e.getBoundingClientRect();
              return Math.abs(r.top - line.top) < 1 && r.height > 0;
            });
            if (!cell) return {number: null, cell: null};
            const r = cell.getBoundingClientRect();
            return {number: Number(cell.textContent), cell: [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)]};
        """)
        if facts.get("cell"):
            left, top, width, height = facts["cell"]
            picture = os.path.join(self.home, "gutter.png")
            self.app.screenshot(picture)
            colours = subprocess.run(["convert", picture, "-crop", f"{width}x{height}+{left}+{top}", "-format", "%k", "info:"],
                                     capture_output=True, text=True, check=True).stdout.strip()
            facts["colours"] = int(colours)
        return facts

    def test_02c_line_numbers_cover_every_line_at_any_scroll_position(self):
        app = self.app
        # big.txt shows its first 1.5 MB, 15,000 of its lines, read-only: no cursor to move there.
        for name, lines, keys in (("long.py", 400, True), ("big.txt", 15_000, False)):
            with self.subTest(name=name):
                app.execute("window.__brindlexStore.setState({diff: undefined})")  # the tree, whatever the last case left
                app.wait_for("return !!document.querySelector('.files-tree')")
                self.open_file(name)
                app.wait_for("return !!document.querySelector('.cm-lineNumbers .cm-gutterElement')")
                self.click(".cm-content")
                # A real wheel scroll down the file, then to its end.
                app.x_pointer_over(".cm-scroller")
                subprocess.run(["xdotool", "click", "--repeat", "12", "--delay", "30", "5"], env=app.x_env(), check=True,
                               timeout=20)
                self.settle_scroll()
                middle = self.last_line_number()
                self.assertGreater(middle["number"], 60, middle)
                self.assertGreater(middle["colours"], 2, f"{name}: line {middle['number']} has no number drawn")
                if keys:
                    app.press("ctrl+End")
                else:
                    app.execute("const s = document.querySelector('.cm-scroller'); s.scrollTop = s.scrollHeight")
                self.settle_scroll()
                end = self.last_line_number()
                self.assertGreaterEqual(end["number"], lines - 1, end)
                self.assertGreater(end["colours"], 2, f"{name}: line {end['number']} has no number drawn")
                self.shot(f"editor-gutter-{name}.png")
                self.back_to_files()

    def test_03_crlf_endings_are_kept(self):
        self.open_file("crlf.txt")
        self.app.wait_for("return !!document.querySelector('.cm-content[aria-label=\"Edit crlf.txt\"]')")
        self.app.execute("document.querySelector('.cm-content').focus(); return true")
        self.app.press("ctrl+End")
        self.app.x_type("three")
        self.app.wait_for("return !!document.querySelector('.unsaved-dot')")
        self.app.press("ctrl+s")
        self.toast_shown("Saved crlf.txt")
        self.assertEqual(read(self.path("crlf.txt")), b"one\r\ntwo\r\nthree")
        self.back_to_files()

    def test_04_mixed_endings_and_a_2_mb_file_open_read_only(self):
        for name, notice in (("mixed.txt", "Mixed line endings · Read only"), ("big.txt", "First 1.5 MB · Read only")):
            self.open_file(name)
            self.app.wait_for("return [...document.querySelectorAll('.editor-status span')].some(e => e.textContent === arguments[0])",
                              20, 0.1, notice)
            saves = self.app.execute("return [...document.querySelectorAll('.code-editor button')].filter(b => b.textContent.startsWith('Save')).length")
            self.assertEqual(saves, 0, name)
            self.assertEqual(self.app.execute("return document.querySelector('.cm-content').getAttribute('contenteditable')"), "false")
            self.back_to_files()

    def test_05_a_file_changed_by_another_program(self):
        app = self.app
        self.open_file("watched.txt")
        app.wait_for("return !!document.querySelector('.cm-content[aria-label=\"Edit watched.txt\"]')")
        # Clean: a rewrite as a new file (the way sed -i does it) reloads on focus.
        tmp = self.path(".watched.tmp")
        write(tmp, "second\n")
        os.replace(tmp, self.path("watched.txt"))
        self.focus_window()
        app.wait_for("return document.querySelector('.cm-content').textContent === 'second'")
        self.assertEqual(self.record("watched.txt")["revision"], 1)
        # Dirty: the banner instead, the edits kept, Save disabled.
        self.type_in_editor("mine ")
        app.wait_for("return !!document.querySelector('.unsaved-dot')")
        write(self.path("watched.txt"), "third\n")
        self.focus_window()
        app.wait_for("return [...document.querySelectorAll('.editor-banner span')].some(e => e.textContent === 'File changed on disk')")
        self.assertTrue(self.record("watched.txt")["dirty"])
        self.assertTrue(app.execute("return [...document.querySelectorAll('.code-editor button')].find(b => b.textContent.startsWith('Save')).disabled"))
        self.click_text("Review disk copy")
        app.wait_for("return (document.querySelector('.disk-copy') || {}).textContent === 'third\\n'")
        self.shot("changed-on-disk.png")
        self.click_text("Replace disk copy…")
        app.press_in_window("Replace file", "Return")
        self.toast_shown("Saved watched.txt")
        self.assertEqual(read(self.path("watched.txt")), b"mine second\n")
        self.assertFalse(self.record("watched.txt")["external"])
        self.back_to_files()

    def test_06_create_rename_and_trash(self):
        app = self.app
        # Create: a new file opens in the editor at once.
        self.click('button[aria-label="New file"]')
        self.click('input[placeholder="file name"]')
        app.x_type("fresh note.md")
        app.press("Return")
        app.wait_for("return !!document.querySelector('.cm-content[aria-label=\"Edit fresh note.md\"]')")
        self.assertTrue(os.path.isfile(self.path("fresh note.md")))
        self.back_to_files()
        # A name with a slash is refused before any command is sent.
        before = self.calls("fs_write_new")
        self.click('button[aria-label="New file"]')
        self.click('input[placeholder="file name"]')
        app.x_type("a/b")
        app.press("Return")
        self.toast_shown("Choose a name without slashes or Git metadata")
        self.assertEqual(self.calls("fs_write_new"), before)
        # Rename a pinned file: the pin follows.
        self.context_menu("pinned.md", "Rename")
        field = 'input[aria-label="Rename pinned.md"]'
        app.wait_for("return document.activeElement === document.querySelector(arguments[0])", 10, 0.1, field)
        # Through WebDriver's keys: xdotool's typing of characters outside the keymap is unreliable.
        element = self.element(field)
        app.execute("document.querySelector(arguments[0]).select(); return true", field)
        app.call("POST", f"/element/{element}/value", {"text": "kept ✨.md\ue007"})
        app.wait_for("return !!document.querySelector(arguments[0])", 10, 0.1, self.row("kept ✨.md"))
        self.assertTrue(os.path.isfile(self.path("kept ✨.md")))
        self.assertIn("kept ✨.md", self.project_state()["references"])
        self.assertNotIn("pinned.md", self.project_state()["references"])
        # Trash a folder: its pins go, its clean editors close.
        self.click(self.row("trash me"))
        self.open_file("trash me/inner.txt")
        app.wait_for("return !!document.querySelector('.cm-content[aria-label=\"Edit inner.txt\"]')")
        self.back_to_files()
        self.assertIsNotNone(self.record("trash me/inner.txt"))
        self.context_menu("trash me", "Move to Trash")
        app.press_in_window("Move to Trash", "Return")
        self.hold_x_focus()
        self.toast_shown("Moved trash me to the Trash")
        self.assertFalse(os.path.exists(self.path("trash me")))
        self.assertNotIn("trash me/inner.txt", self.project_state()["references"])
        self.assertIsNone(self.record("trash me/inner.txt"))
        app.wait_for("return !document.querySelector(arguments[0])", 10, 0.1, self.row("trash me"))

    def test_07_add_as_subproject_groups_the_second_project(self):
        app = self.app
        self.context_menu("web", "Add as subproject…")
        app.wait_for("return !!document.querySelector('[aria-label=\"Manage workspace\"]')")
        app.wait_for("return [...document.querySelectorAll('.workspace-row')].some(r => r.textContent.includes('web') && r.querySelector('input').checked)")
        self.assertIn("Open project", app.execute("return [...document.querySelectorAll('.workspace-row')].find(r => r.textContent.includes('web')).textContent"))
        self.shot("workspace-dialog.png")
        self.click_text("Save changes Ctrl+Enter")
        app.press_in_window("Update workspace", "Return")
        app.wait_for("return !document.querySelector('[aria-label=\"Manage workspace\"]')")
        project = self.project_state()
        self.assertEqual([f["path"] for f in project["folders"]], ["web"])
        self.assertEqual(project["folders"][0].get("kind"), "Node.js")
        self.assertIsNone(self.project_state("p2"))

    def test_07b_start_chips_set_the_thread_focus(self):
        # After the grouping above, an empty thread of the workspace offers its folder as a chip.
        app = self.app
        app.execute("""
            const s = window.__brindlexStore, now = Date.now();
            const thread = {id: 'empty1', projectId: 'p1', title: 'New thread', createdAt: now, updatedAt: now,
                            provider: 'claude', model: '', effort: '', access: 'auto', sessions: {}, status: 'idle'};
            s.setState({threads: [thread, ...s.getState().threads], turns: {...s.getState().turns, empty1: []},
                        activeProjectId: 'p1', activeThreadId: 'empty1'});
            return true""")
        app.wait_for("return !!document.querySelector('.empty-thread .workspace-start')")
        labels = app.execute("return [...document.querySelectorAll('.workspace-start button')].map(b => b.textContent.trim())")
        self.assertEqual(labels, ["All folders", "web", "Manage subprojects", "Add shared notes"])
        self.click('.workspace-start button[title="web"]')
        app.wait_for("return window.__brindlexStore.getState().threads.find(t => t.id === 'empty1').folder === 'web'")
        app.wait_for("return [...document.querySelectorAll('.status-row .chip')].some(c => c.textContent.trim() === 'web')")
        time.sleep(0.5)  # the picture is taken of the screen, which paints a moment after the page changed
        self.shot("empty-thread-start.png")
        self.click('.workspace-start button[aria-pressed]:first-child')
        app.wait_for("return window.__brindlexStore.getState().threads.find(t => t.id === 'empty1').folder === undefined")
        app.execute("window.__brindlexStore.setState({activeThreadId: null}); return true")

    def test_08_image_previews(self):
        app = self.app
        self.open_file("picture.png")
        app.wait_for("const i = document.querySelector('.image-view img'); return i && i.naturalWidth === 12")
        self.assertTrue(app.execute("return document.querySelector('.image-view img').src.startsWith('blob:')"))
        app.wait_for("return document.querySelector('.image-status').textContent.includes('12 × 7')")
        # Enlarged, the same picture shows in the image dialog, which Escape closes.
        self.click_text("Enlarge image")
        app.wait_for("const i = document.querySelector('[role=dialog][aria-label=\"picture.png\"] img');"
                     "return i && i.complete && i.naturalWidth === 12")
        self.shot("image-dialog.png")
        app.press("Escape")
        app.wait_for("return !document.querySelector('[role=dialog]') && window.__brindlexStore.getState().dialog === null")
        self.back_to_files()
        self.open_file("huge.png")
        app.wait_for("return (document.querySelector('.image-failure') || {}).textContent === 'Image previews support files up to 24 MiB'")
        self.back_to_files()
        self.open_file("evil.svg")
        app.wait_for("const i = document.querySelector('.image-view img'); return i && i.naturalWidth === 40")
        time.sleep(0.5)
        self.assertFalse(app.execute("return !!window.__svgRan"))
        self.assertNotEqual(app.execute("return document.title"), "ran")
        self.assertEqual(app.execute("return document.querySelectorAll('svg script').length"), 0)
        self.back_to_files()


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
