"""End-to-end: the window frame through the real window (Xvfb, WebKitWebDriver, build-tests/brindlex):
the welcome screen and the first save, adding a project through the native folder chooser, the
palette on real key presses, the close guard, the recovery screen, a restart, and that no start
keeps a copy of the interface's markup.

    python3 tests/e2e/shell/test_frame.py --binary build-tests/brindlex --out build-tests/e2e
"""

import json
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, HarnessError, process_running, run_test_module  # noqa: E402

BINARY = None
OUT = None
STORAGE = os.path.join("data", "dev.brindlex.app")

# Records the page's own calls to the native message dialog, so a test can read the question.
RECORD_DIALOGS = """
    window.__dialogs = [];
    const original = window.fetch;
    window.fetch = (url, init) => {
        if (String(url).endsWith('/shell_dialog_message')) window.__dialogs.push(JSON.parse(init.body));
        return original(url, init);
    };
    return true;
"""

FRAME_READY = "return !!document.querySelector('.app')"
CACHE = os.path.join("cache", "dev.brindlex.app")
# What the interface's markup holds and no file of the storage or cache folders should: the frame,
# the sidebar, its rows and the welcome screen, as the page draws them; as UTF-8 and as UTF-16 (web
# storage's text), written out or escaped inside a JSON string.
MARKUP = ['class="app', 'class="sidebar', 'class="project-row', 'class="thread-row', 'class="welcome', "<aside"]
MARKUP_BYTES = {form: marker for marker in MARKUP for text in (marker, marker.replace('"', '\\"'))
                for form in (text.encode(), text.encode("utf-16-le"))}


def storage_file(home, name="state.json"):
    return os.path.join(home, STORAGE, name)


def wait_until(check, timeout=10, what="a condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def read_text(path):
    with open(path) as f:
        return f.read()


def seed(home, state):
    folder = os.path.join(home, STORAGE)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "state.json"), "w") as f:
        f.write(state if isinstance(state, str) else json.dumps(state))


def thread(tid, project, title, updated, **extra):
    record = {"id": tid, "projectId": project, "title": title, "createdAt": updated, "updatedAt": updated,
              "provider": "claude", "model": "opus", "effort": "", "access": "auto", "sessions": {},
              "status": "idle"}
    record.update(extra)
    return record


def seeded_workspace(home):
    """Three projects, one with workspace folders, names that are long, emoji and right to left."""
    now = int(time.time() * 1000)
    app_dir = os.path.join(home, "src", "checkout")
    os.makedirs(os.path.join(app_dir, "apps", "web"), exist_ok=True)
    os.makedirs(os.path.join(home, "src", "firmware"), exist_ok=True)
    projects = [
        {"id": "p1", "name": "checkout", "path": app_dir, "addedAt": now - 9000,
         "folders": [{"path": "apps/web", "kind": "Vite"}]},
        {"id": "p2", "name": "firmware 🔧", "path": os.path.join(home, "src", "firmware"), "addedAt": now - 8000},
        {"id": "p3", "name": "مشروع العميل", "path": os.path.join(home, "src", "gone"), "addedAt": now - 7000},
    ]
    threads = [
        thread("t1", "p1", "Fix the flaky checkout test that times out on slow machines when the cart is empty",
               now - 60_000, pinned=True),
        thread("t2", "p1", "Add Apple Pay", now - 3_600_000),
        thread("t3", "p1", "Tune the web bundle", now - 120_000, folder="apps/web", unread=True),
        thread("t4", "p2", "Blink the LED 💡 at 2 Hz", now - 90_000_000, status="error"),
        thread("t5", "p3", "ترجمة الواجهة", now - 400_000),
    ]
    state = {"v": 5, "projects": projects, "threads": threads,
             "ui": {"sidebar": True, "sidebarWidth": 264, "right": True, "rightTab": "changes"},
             "activeThreadId": "t1", "activeProjectId": "p1"}
    seed(home, state)
    return state


class FrameTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="brindlex-frame-")
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, extra_env=None, ready=FRAME_READY):
        app = App(BINARY, self.display, self.home, extra_env=extra_env)
        self.apps.append(app)
        app.wait_for(ready, timeout=30)
        return app

    def stop(self, app):
        """Closes through the interface's own road: Ctrl+Q, the close guard, and the window ends."""
        pids = app.app_pids()
        app.press("ctrl+q")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and any(process_running(p) for p in pids):
            time.sleep(0.1)
        self.assertFalse([p for p in pids if process_running(p)], "the window did not close")
        app.closed = True
        app.close()
        self.apps.remove(app)

    def test_01_empty_storage_shows_the_welcome_screen_and_saves_version_5(self):
        app = self.start()
        app.wait_for("return !!document.querySelector('.welcome h1')")
        self.assertEqual(app.execute("return document.querySelector('.welcome h1').textContent"), "Brindlex")
        self.assertEqual(app.execute("return document.querySelector('.welcome-line').textContent"),
                         "Open a project or drop a folder here.")
        self.assertEqual(app.execute("return document.documentElement.className"), "native-window platform-linux")
        self.assertEqual(app.execute("return [document.documentElement.dataset.theme, "
                                     "document.documentElement.dataset.scheme]"), ["orbit", "dark"])
        # Shortcuts read with the Linux key names.
        self.assertIn("Ctrl+K", app.execute("return document.querySelector('.sidebar').textContent"))
        deadline = time.monotonic() + 10
        while not os.path.exists(storage_file(self.home)) and time.monotonic() < deadline:
            time.sleep(0.1)
        with open(storage_file(self.home)) as f:
            text = f.read()
        self.assertTrue(text.startswith('{"v":5,'), text[:40])
        saved = json.loads(text)
        self.assertEqual((saved["projects"], saved["threads"]), ([], []))
        time.sleep(0.3)
        app.screenshot(os.path.join(OUT, "frame-welcome.png"))

    def test_02_a_folder_chosen_in_the_native_dialog_becomes_a_project_with_a_new_thread(self):
        folder = os.path.join(self.home, "projects", "hello-world")
        os.makedirs(folder)
        app = self.start(extra_env={"BRINDLEX_TEST_OPEN_DIALOG": folder})
        app.execute("document.querySelector('.welcome .button.primary').click(); return true")
        try:
            app.wait_for("return document.querySelectorAll('.project-row').length === 1", timeout=10)
        except HarnessError:
            chooser = app.x_search("--name", "^Add a project folder$", timeout=1)
            if chooser:
                app.x_keys(chooser, "Escape")
            self.fail("the native open dialog did not answer from BRINDLEX_TEST_OPEN_DIALOG "
                      "(the test hook of the native shell is missing)")
        self.assertEqual(app.execute("return document.querySelector('.project-name').textContent"), "hello-world")
        active = app.wait_for("const row = document.querySelector('.thread-row.active');"
                              "return row && row.querySelector('.thread-name').textContent")
        self.assertEqual(active, "New thread")
        self.assertEqual(app.execute("return document.querySelector('.thread-title').textContent"), "New thread")
        deadline = time.monotonic() + 10
        saved = {}
        while time.monotonic() < deadline:
            if os.path.exists(storage_file(self.home)):
                with open(storage_file(self.home)) as f:
                    saved = json.loads(f.read())
                if saved["threads"]:
                    break
            time.sleep(0.1)
        self.assertEqual([p["path"] for p in saved["projects"]], [folder])
        self.assertEqual([t["title"] for t in saved["threads"]], ["New thread"])
        self.assertEqual(saved["activeThreadId"], saved["threads"][0]["id"])

    def test_03_ctrl_k_opens_the_palette_ctrl_p_switches_to_files_escape_closes(self):
        seeded_workspace(self.home)
        app = self.start()
        app.press("ctrl+k")
        placeholder = app.wait_for("const i = document.querySelector('.palette-input'); return i && i.placeholder")
        self.assertEqual(placeholder, "Search threads, projects, files and actions…")
        self.assertTrue(app.execute("return document.activeElement === document.querySelector('.palette-input')"))
        recent = app.execute("return [...document.querySelectorAll('.palette-item')].slice(0, 5)"
                             ".map(e => e.querySelector('.palette-label').textContent)")
        self.assertEqual(recent[:3], [
            "Fix the flaky checkout test that times out on slow machines when the cart is empty",
            "Tune the web bundle", "ترجمة الواجهة"])
        headings = app.execute("return [...document.querySelectorAll('.palette-heading')].map(e => e.textContent)")
        self.assertEqual(headings, ["Threads", "Actions"])
        self.assertIn("Ctrl+N", app.execute("return document.querySelector('.palette-list').textContent"))
        app.press("ctrl+p")
        app.wait_for("const i = document.querySelector('.palette-input'); return i && i.placeholder === 'Go to file…'")
        app.press("Escape")
        app.wait_for("return document.querySelector('.palette') === null")
        # Typing filters; Return runs the highlighted thread, also with the pointer resting over
        # the list as it changes beneath it.
        app.press("ctrl+k")
        app.wait_for("return document.activeElement === document.querySelector('.palette-input')")
        app.x_pointer_over(".palette-entry:nth-child(3) .palette-item")
        app.x_type("add apple")
        app.wait_for("const l = document.querySelector('.palette-item.highlight .palette-label');"
                     "return l && l.textContent === 'Add Apple Pay'")
        app.press("Return")
        app.wait_for("return document.querySelector('.palette') === null && "
                     "document.querySelector('.thread-title').textContent === 'Add Apple Pay'")

    def test_04_the_close_guard_asks_with_work_pending_and_no_keeps_the_window(self):
        seeded_workspace(self.home)
        app = self.start()
        app.execute(RECORD_DIALOGS)
        # A running thread is work in progress (no agent is needed to mark one).
        app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map("
                    "t => t.id === 't2' ? {...t, status: 'running'} : t)}); return true")
        app.press("ctrl+q")
        question = app.x_search("--name", "^Close window$")
        self.assertIsNotNone(question, "no native question appeared")
        asked = app.wait_for("return window.__dialogs.length > 0 && window.__dialogs")
        self.assertEqual(asked[0], {"message": "Running tasks will stop. Close Brindlex?", "title": "Close window",
                                    "kind": "warning", "okLabel": "Yes", "cancelLabel": "No"})
        app.x_keys(question, "Escape")
        time.sleep(1)
        self.assertTrue(app.app_pids(), "the window closed on No")
        self.assertEqual(app.execute("return document.querySelectorAll('.project-row').length"), 3)
        # A second close asks again.
        app.press("ctrl+q")
        again = app.x_search("--name", "^Close window$")
        self.assertIsNotNone(again, "the second close did not ask")
        self.assertEqual(len(app.execute("return window.__dialogs")), 2)
        app.x_keys(again, "Escape")

    def test_05_a_damaged_state_file_shows_the_recovery_screen_and_stays_unchanged(self):
        damaged = '{"v":5,"projects":[{"id":"p1","name":"kept","path":"/k"}],"threads":[{"id":"t","provider":"gpt"}]}'
        seed(self.home, damaged)
        app = self.start(ready="return !!document.querySelector('.recovery-screen')")
        self.assertEqual(app.execute("return document.querySelector('.recovery-box h1').textContent"),
                         "Couldn’t open the workspace")
        self.assertEqual(app.execute("return document.querySelector('.recovery-box p').textContent"),
                         "Your saved projects and threads are unchanged.")
        self.assertEqual(app.execute("return document.querySelector('.recovery-error').textContent"),
                         "Unrecognized workspace format")
        app.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'Try again').click();"
                    "return true")
        time.sleep(1.2)
        self.assertTrue(app.execute("return !!document.querySelector('.recovery-screen')"))
        with open(storage_file(self.home)) as f:
            self.assertEqual(f.read(), damaged)
        # A newer format is refused the same way, not saved over as version 5.
        newer = '{"v":6,"projects":[],"threads":[],"future":true}'
        seed(self.home, newer)
        app.execute("[...document.querySelectorAll('button')].find(b => b.textContent === 'Try again').click();"
                    "return true")
        time.sleep(1.2)
        self.assertTrue(app.execute("return !!document.querySelector('.recovery-screen')"))
        with open(storage_file(self.home)) as f:
            self.assertEqual(f.read(), newer)

    def test_06_after_a_restart_projects_and_threads_are_back_and_the_right_panel_is_closed(self):
        seeded_workspace(self.home)
        app = self.start()
        app.wait_for("return document.querySelectorAll('.project-row').length === 3")
        self.assertFalse(app.execute("return !!document.querySelector('aside.right')"), "the right panel opened")
        time.sleep(0.5)
        app.screenshot(os.path.join(OUT, "frame-workspace.png"))
        # Rename the active thread in place, and start another one with Ctrl+N.
        app.execute("document.querySelector('.thread-title').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));"
                    "return true")
        app.wait_for("return document.activeElement && document.activeElement.classList.contains('title-editor')")
        app.press("ctrl+a")
        app.x_type("Renamed")
        app.press("Return")
        app.wait_for("return document.querySelector('.thread-title').textContent === 'Renamed'")
        app.press("ctrl+n")
        app.wait_for("return document.querySelector('.thread-title').textContent === 'New thread'")
        self.stop(app)

        again = self.start()
        again.wait_for("return document.querySelectorAll('.project-row').length === 3")
        names = again.execute("return [...document.querySelectorAll('.project-name')].map(e => e.textContent)")
        self.assertEqual(names, ["checkout", "firmware 🔧", "مشروع العميل"])
        titles = again.execute("return [...document.querySelectorAll('.thread-name')].map(e => e.textContent)")
        self.assertIn("Renamed", titles)
        self.assertIn("New thread", titles)
        self.assertEqual(again.execute("return document.querySelector('.thread-title').textContent"), "New thread")
        self.assertFalse(again.execute("return !!document.querySelector('aside.right')"))
        with open(storage_file(self.home)) as f:
            saved = json.loads(f.read())
        self.assertEqual((saved["ui"]["right"], saved["ui"]["rightTab"]), (False, "files"))

    def test_07_long_emoji_and_right_to_left_names_stay_inside_their_rows(self):
        seeded_workspace(self.home)
        app = self.start()
        app.wait_for("return document.querySelectorAll('.thread-row').length >= 4")
        overflow = app.execute("""
            const out = [];
            for (const row of document.querySelectorAll('.project-row, .thread-row, .folder-row')) {
                const box = row.getBoundingClientRect();
                for (const child of row.querySelectorAll('*')) {
                    const c = child.getBoundingClientRect();
                    if (c.width === 0) continue;
                    if (c.right > box.right + 0.5 || c.left < box.left - 0.5) out.push(row.textContent);
                }
            }
            return out;
        """)
        self.assertEqual(overflow, [])
        direction = app.execute("return getComputedStyle([...document.querySelectorAll('.thread-name')]"
                                ".find(e => e.textContent === 'ترجمة الواجهة')).unicodeBidi")
        self.assertEqual(direction, "plaintext")

    def test_08_no_start_keeps_a_copy_of_the_interface_and_an_old_one_is_removed(self):
        seeded_workspace(self.home)
        # What an earlier build kept in the cache folder: the markup of its first frame.
        old = os.path.join(self.home, CACHE, "first-frame.json")
        os.makedirs(os.path.dirname(old), mode=0o700, exist_ok=True)
        with open(old, "w") as f:
            json.dump({"version": 1, "attributes": [["data-theme", "orbit"]],
                       "root": '<div class="app"><aside class="sidebar"><span class="project-name">checkout</span></aside></div>'}, f)
        app = self.start()
        app.wait_for("return document.querySelectorAll('.project-row').length === 3")
        self.assertFalse(os.path.exists(old), "the first frame an earlier build kept is still in the cache folder")
        # A theme change (the one that follows the desktop's appearance), saved, then a restart.
        app.execute("const s = window.__brindlexStore; s.setState({settings: {...s.getState().settings, theme: 'system'}}); return true")
        wait_until(lambda: '"theme":"system"' in read_text(storage_file(self.home)), what="the theme saved")
        time.sleep(3)
        self.stop(app)
        again = self.start()
        again.wait_for("return document.querySelectorAll('.project-row').length === 3")
        again.execute_async("await window.__brindlexLoadedAfterFirstFrame(); return true")
        time.sleep(3)
        self.stop(again)
        holding = []
        for folder in ("cache", "data"):
            for base, _, names in os.walk(os.path.join(self.home, folder)):
                for name in names:
                    path = os.path.join(base, name)
                    try:
                        with open(path, "rb") as f:
                            data = f.read()
                    except OSError:
                        continue
                    found = sorted({marker for form, marker in MARKUP_BYTES.items() if form in data})
                    if found:
                        holding.append(f"{os.path.relpath(path, self.home)}: {', '.join(found)}")
        self.assertEqual(holding, [], "files of the cache or storage folders hold the interface's markup")


def _set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


def main():
    return run_test_module(_set_options)


if __name__ == "__main__":
    sys.exit(main())
