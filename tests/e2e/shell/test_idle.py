"""End-to-end: an idle window with a focused field animates nothing at frame rate (real window,
Xvfb, software GL as the app sets it up there). The composer's field and the code editor hold the
focus with no running animation that never ends; the editor's cursor still blinks, from a timer;
the terminal draws with the DOM, not WebGL, where the shell reports software GL; the editor's
drawn cursor and its hidden native caret make a frame per flip at most, and the terminal's
invisible helper textarea makes none, while it still sits at the cursor cell and still takes a right
click; and what the X server shows after typing, with only the damage composited, is what the
page renders.

    python3 tests/e2e/shell/test_idle.py --binary build-tests/brindlex --out build-tests/e2e
"""

import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "..", "..", "bench"))
from harness import App, Display, HarnessError, require_program, run_test_module  # noqa: E402
import idle_bench  # noqa: E402

BINARY = None
OUT = None

# Animations that run for ever (a spinner, a blink done by CSS) and are not paused.
ENDLESS = """
    return document.getAnimations()
        .filter(a => a.playState === 'running' && a.effect && a.effect.getComputedTiming().activeDuration === Infinity)
        .map(a => (a.animationName || a.transitionProperty || 'animation') + ' on ' +
                  (a.effect.target ? a.effect.target.className : '?'));
"""


def rgb(path_or_bytes, width, height, env):
    """Raw 8-bit RGB pixels of a PNG (ImageMagick's convert)."""
    convert = shutil.which("convert-im6.q16") or require_program("convert")
    data = path_or_bytes if isinstance(path_or_bytes, bytes) else None
    found = subprocess.run([convert, "png:-" if data else path_or_bytes, "-crop", f"{width}x{height}+0+0", "-depth", "8",
                            "rgb:-"], input=data, capture_output=True, check=True, env=env)
    return found.stdout


class IdleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        cls.home = tempfile.mkdtemp(prefix="brindlex-e2e-idle-")
        cls.project = os.path.join(cls.home, "shop")
        with open(os.path.join(cls.home, ".profile"), "w") as f:
            f.write("PS1='$ '\n")
        idle_bench.seed(cls.home, cls.project)
        cls.app = App(BINARY, cls.display, cls.home,
                      extra_env={"HOME": cls.home, "SHELL": "/bin/sh", "ENV": os.path.join(cls.home, ".profile")})
        cls.app.wait_for("return !!document.querySelector('.composer textarea') && window.__brindlexStore.getState().loaded", 60)
        idle_bench.fill_screen(cls.app, 1440, 900)
        idle_bench.hold_x_focus(cls.app)
        idle_bench.open_editor(cls.app, cls.project)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.display.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        idle_bench.hold_x_focus(self.app)

    def test_the_shell_reports_software_gl_under_xvfb(self):
        # Xvfb offers no direct rendering, so GL is Mesa's software rasteriser here.
        value = self.app.execute("return getComputedStyle(document.documentElement).getPropertyValue('--gl-rasteriser').trim()")
        self.assertEqual(value, "software")

    def test_a_focused_composer_runs_no_endless_animation(self):
        self.assertEqual(idle_bench.enter(self.app, "composer focused"), "composer")
        time.sleep(0.5)
        self.assertEqual(self.app.execute(ENDLESS), [])

    def test_a_focused_editor_runs_no_endless_animation_and_its_cursor_still_blinks(self):
        self.assertEqual(idle_bench.enter(self.app, "editor focused"), "editor")
        time.sleep(0.5)
        self.assertEqual(self.app.execute(ENDLESS), [])
        phases = self.app.execute_async("""
            const layer = document.querySelector('.code-editor .cm-cursorLayer');
            const cursor = layer.querySelector('.cm-cursor');
            const seen = [];
            for (let i = 0; i < 14; i++) {
                seen.push(getComputedStyle(layer.querySelector('.cm-cursor') || cursor).visibility);
                await new Promise(r => setTimeout(r, 150));
            }
            return seen;
        """)
        self.assertIn("visible", phases)
        self.assertIn("hidden", phases)

    def test_the_terminal_draws_with_the_dom(self):
        self.assertEqual(idle_bench.enter(self.app, "terminal shown"), "terminal")
        try:
            self.assertEqual(self.app.execute("return document.querySelectorAll('.terminal-drawer canvas').length"), 0)
            self.assertTrue(self.app.execute("return !!document.querySelector('.terminal-drawer .xterm-rows .xterm-cursor')"))
        finally:
            idle_bench.leave(self.app, "terminal shown")

    def test_the_terminal_cursor_blinks_at_the_window_rate(self):
        # 600 ms shown and 600 ms hidden, as the editor's cursor and the composer's caret, over
        # the DOM renderer's own 1 s cycle (a frame every 500 ms).
        self.assertEqual(idle_bench.enter(self.app, "terminal shown"), "terminal")
        try:
            timing = self.app.execute("""
                const cursor = document.querySelector('.terminal-drawer .xterm-rows .xterm-cursor.xterm-cursor-blink');
                const blink = cursor && cursor.getAnimations()[0];
                return blink ? [blink.playState, blink.effect.getComputedTiming().duration] : null;
            """)
            self.assertEqual(timing, ["running", 1200])
        finally:
            idle_bench.leave(self.app, "terminal shown")

    def frames(self, seconds):
        """Frames the window shows over `seconds`, counted once what the last change started has
        died down: a scroll (the thread keeping its end in view as the drawer opens, a field
        scrolled into view) makes WebKit fade the overlay scrollbars in and out for seconds."""
        counter = idle_bench.FrameCounter(self.display.name, self.app.x_window())
        try:
            # Quiet for 3 s on end: the fade out starts about 2 s after the fade in has ended.
            deadline, quiet = time.monotonic() + 20, 0
            while quiet < 6 and time.monotonic() < deadline:
                quiet = quiet + 1 if counter.count(0.5) <= 2 else 0
            return counter.count(seconds)
        finally:
            counter.close()

    def test_the_editor_makes_a_frame_per_flip_of_its_cursor_or_hidden_native_caret(self):
        self.assertEqual(idle_bench.enter(self.app, "editor focused"), "editor")
        # Six blink intervals. The drawn cursor is timed to flip in the updates the hidden native
        # caret flips in, which gives about six frames, and usually does; but WebKit's caret
        # timing cannot be read from the page, and now and then, on a busy machine, a launch
        # keeps the two a rendering update apart: twelve. More would be a third source, or an
        # animation.
        shown = self.frames(6 * 0.6)
        self.assertGreaterEqual(shown, 4, "the cursor stopped blinking")
        self.assertLessEqual(shown, 13, f"{shown} frames for about six flips")

    def test_the_terminal_helper_textarea_caret_makes_no_frames(self):
        app = self.app
        self.assertEqual(idle_bench.enter(app, "terminal shown"), "terminal")
        term = "const T = window.__brindlexTerminals; const t = T.terminal(T.get().terms[0].id);"
        try:
            # xterm's own cursor blink off: what is left is the native caret of the focused textarea.
            app.execute(term + "t.options.cursorBlink = false; return true")
            self.assertLessEqual(self.frames(3.0), 1)
            # The caret is where the cursor cell is, as before (an input method places its
            # candidates there).
            place = app.execute("""
                const area = document.querySelector('.terminal-drawer .xterm-helper-textarea');
                const cell = document.querySelector('.terminal-drawer .xterm-rows .xterm-cursor').getBoundingClientRect();
                const box = area.getBoundingClientRect();
                return [box.left - cell.left, box.top - cell.top, box.width, box.height, document.activeElement === area];
            """)
            self.assertLessEqual(abs(place[0]), 1, place)
            self.assertLessEqual(abs(place[1]), 1, place)
            self.assertEqual(place[2:], [0, 0, True])
            # While text is composed, xterm sizes it to the composed text as before, and at rest
            # again afterwards.
            composed = app.execute_async("""
                const area = document.querySelector('.terminal-drawer .xterm-helper-textarea');
                const pause = () => new Promise(r => setTimeout(r, 50));
                area.dispatchEvent(new CompositionEvent('compositionstart', {data: ''}));
                area.dispatchEvent(new CompositionEvent('compositionupdate', {data: 'かな'}));
                await pause();
                const during = area.getBoundingClientRect().width;
                area.dispatchEvent(new CompositionEvent('compositionend', {data: ''}));
                await pause();
                return [during > 1, area.getBoundingClientRect().width];
            """)
            self.assertEqual(composed, [True, 0])
            # A right click still brings the textarea under the pointer, where the menu finds it
            # (copying a selection from it).
            hit = app.execute("""
                const screen = document.querySelector('.terminal-drawer .xterm-screen');
                const r = screen.getBoundingClientRect();
                const x = r.left + r.width / 2, y = r.top + r.height / 2;
                screen.dispatchEvent(new MouseEvent('contextmenu', {button: 2, clientX: x, clientY: y, bubbles: true, cancelable: true}));
                const area = document.querySelector('.terminal-drawer .xterm-helper-textarea');
                return [document.elementFromPoint(x, y) === area, area.getBoundingClientRect().width];
            """)
            self.assertEqual(hit, [True, 20])
        finally:
            app.execute(term + "t.options.cursorBlink = true; t.focus(); return true")
            idle_bench.leave(app, "terminal shown")

    def same_picture(self, name):
        """The window as the X server has it against WebKit's own fresh rendering of the page."""
        app = self.app
        importer = shutil.which("import-im6.q16") or require_program("import")
        shown = subprocess.run([importer, "-window", "root", "png:-"], capture_output=True, check=True,
                               env=app.x_env()).stdout
        rendered = base64.b64decode(app.call("GET", "/screenshot"))
        if OUT:
            for kind, data in (("screen", shown), ("rendered", rendered)):
                with open(os.path.join(OUT, f"idle-{name}-{kind}.png"), "wb") as f:
                    f.write(data)
        a = rgb(shown, 1440, 900, app.x_env())
        b = rgb(rendered, 1440, 900, app.x_env())
        self.assertEqual(len(a), len(b))
        differing = sum(1 for i in range(0, len(a), 3) if abs(a[i] - b[i]) > 8 or abs(a[i + 1] - b[i + 1]) > 8
                        or abs(a[i + 2] - b[i + 2]) > 8)
        self.assertLess(differing, 1440 * 900 // 1000, f"{name}: {differing} pixels on the screen differ from the page")

    def test_the_screen_shows_what_the_page_renders_after_small_changes(self):
        """With only the damage composited, nothing stale may stay on the screen after typing,
        scrolling the thread and the editor."""
        app = self.app
        self.assertEqual(idle_bench.enter(app, "composer focused"), "composer")
        app.x_type("idle windows redraw only their caret")
        app.wait_for("return document.querySelector('.composer textarea').value.endsWith('their caret')")
        app.execute("document.activeElement.blur(); return true")  # no caret phase to differ
        time.sleep(1.0)
        self.same_picture("typed")
        app.execute("const l = document.querySelector('.message-list'); l.scrollTop = 0;"
                    "document.querySelector('.code-editor .cm-scroller').scrollTop = 700; return true")
        time.sleep(1.0)
        self.same_picture("scrolled")


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    try:
        sys.exit(run_test_module(set_options))
    except HarnessError as error:
        print(f"e2e harness failed: {error}", file=sys.stderr)
        sys.exit(1)
