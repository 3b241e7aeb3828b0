"""End-to-end: how the real window's web process paints and where its shader cache lands. Under
Xvfb GL is Mesa's software rasteriser, so the sandboxed web process must paint on the CPU, and
the shaders it compiles must be written under the app's own cache folder (where the second start
of the same user finds them), never into the user's general cache. A setting the user made
(CPU painting off, a shader cache folder of their own) reaches the web process unchanged, and
the sandbox lets it write to that folder. The shell narrows the stylesheet's font lists to the
installed families; text in the real window must come out in the fonts the full lists choose.

    python3 tests/e2e/shell/test_render_caches.py --binary build-tests/brindlex --out build-tests/e2e
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from harness import App, Display, HarnessError, run_test_module  # noqa: E402

BINARY = None
OUT = None
BUNDLE = "dev.brindlex.app"


def web_process_environment(app):
    """The environment of the app's web process (it runs inside bubblewrap)."""
    for pid in app.app_pids():
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("WebKitWebProces"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                entries = f.read().split(b"\0")
        except OSError:
            continue
        return dict(e.decode(errors="replace").split("=", 1) for e in entries if b"=" in e)
    raise HarnessError("the app has no web process")


def files_under(folder):
    return sorted(os.path.join(d, f) for d, _, names in os.walk(folder) for f in names)


class RenderCachesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="brindlex-e2e-caches-")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def web_process_environment_of_a_start(self, extra_env=None):
        """Starts the app on this home until its frame shows; the web process's environment."""
        app = App(BINARY, self.display, self.home, extra_env)
        try:
            app.wait_for("return !!document.querySelector('.app')", 60)
            return web_process_environment(app)
        finally:
            app.close()

    def test_software_gl_paints_on_the_cpu_and_caches_shaders_under_the_app_folder(self):
        cache = os.path.join(self.home, "cache")
        own = os.path.join(cache, BUNDLE, "mesa")
        environment = self.web_process_environment_of_a_start()
        self.assertEqual(environment.get("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "1")
        self.assertEqual(environment.get("MESA_SHADER_CACHE_DIR"), own)
        first = files_under(own)
        self.assertTrue(first, "the sandboxed web process wrote no shader into the app's cache folder")
        self.assertFalse(os.path.exists(os.path.join(cache, "mesa_shader_cache")),
                         "shaders went to the user's general cache folder")

        # The second start of the same user uses the same folder and keeps what is in it.
        self.assertEqual(self.web_process_environment_of_a_start().get("MESA_SHADER_CACHE_DIR"), own)
        self.assertLessEqual(set(first), set(files_under(own)))

    def test_settings_the_user_made_reach_the_web_process_unchanged(self):
        theirs = os.path.join(self.home, "their-shaders")
        os.makedirs(theirs)
        environment = self.web_process_environment_of_a_start(
            {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "0", "MESA_SHADER_CACHE_DIR": theirs})
        self.assertEqual(environment.get("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), "0")
        self.assertEqual(environment.get("MESA_SHADER_CACHE_DIR"), theirs)
        self.assertTrue(files_under(theirs), "the sandbox kept the web process from the user's shader cache folder")
        self.assertFalse(os.path.exists(os.path.join(self.home, "cache", BUNDLE, "mesa")))

    def test_the_narrowed_font_lists_choose_the_fonts_the_full_lists_choose(self):
        listed = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True, check=True).stdout
        installed = {name.strip().casefold() for line in listed.splitlines() for name in line.split(",")}
        app = App(BINARY, self.display, self.home)
        try:
            app.wait_for("return !!document.querySelector('.app')", 60)
            fonts = app.execute("""
                const css = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();
                // The stylesheet's own lists, as app.css declares them.
                const sheet = [...document.styleSheets].flatMap((s) => [...s.cssRules])
                    .find((r) => r.selectorText === ':root' && r.style.getPropertyValue('--font-ui'));
                const full = {ui: sheet.style.getPropertyValue('--font-ui').trim(), mono: sheet.style.getPropertyValue('--font-mono').trim()};
                const width = (family, weight) => {
                    const span = document.createElement('span');
                    span.style.cssText = `font: ${weight} 40px ${family}; white-space: pre; position: absolute`;
                    span.textContent = 'Hamburgefonstiv WWW iii 0123 {}[] …';
                    document.body.appendChild(span);
                    const w = span.getBoundingClientRect().width;
                    span.remove();
                    return w;
                };
                const widths = [];
                for (const kind of ['ui', 'mono'])
                    for (const weight of [400, 600, 700])
                        widths.push([kind, weight, width(full[kind], weight), width(`var(--font-${kind})`, weight)]);
                return {ui: css('--font-ui'), mono: css('--font-mono'), full, widths,
                        body: getComputedStyle(document.body).fontFamily};
            """)
        finally:
            app.close()
        self.assertNotEqual(fonts["ui"], fonts["full"]["ui"], "the shell did not narrow the list")
        self.assertEqual(fonts["body"], fonts["ui"])
        # system-ui may go only where fontconfig gives it the font sans-serif gets (sans-serif follows it).
        match = lambda family: subprocess.run(["fc-match", "-f", "%{family[0]}\n%{file}", family],
                                              capture_output=True, text=True, check=True).stdout
        system_ui_is_sans = match("system-ui") == match("sans-serif")
        for kind in ("ui", "mono"):
            kept = [f.strip().strip('"') for f in fonts[kind].split(",")]
            full = [f.strip().strip('"') for f in fonts["full"][kind].split(",")]
            generic = {"system-ui", "sans-serif", "monospace"}
            expected = [f for f in full if f in generic or f.casefold() in installed]
            allowed = [expected]
            if system_ui_is_sans and "system-ui" in expected:
                allowed.append([f for f in expected if f != "system-ui"])
            self.assertIn(kept, allowed, kind)
        for kind, weight, full_width, narrowed_width in fonts["widths"]:
            self.assertAlmostEqual(full_width, narrowed_width, places=2, msg=f"{kind} {weight}")


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
