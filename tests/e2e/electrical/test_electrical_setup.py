"""End-to-end: the electrical tools in the real window, inside a loopback-only network where
github.com and files.pythonhosted.org are our HTTPS server (tests/data/ee_install) behind a test
CA: the system's KiCad 9.0.8 shown, the router's install waiting for a Python 3.15, then with one
(Debian's 3.11 through a link laid into /usr/local/bin by an overlay of this namespace) an
install with its progress bar, Stop, "Retry setup", the success notice and the router's version;
an /ee-build prompt that stays a draft while KiCad is hidden (a bind mount of this namespace);
and the close guard asking while a setup runs.

    python3 tests/e2e/electrical/test_electrical_setup.py --binary build-tests/brindlex --out build-tests/e2e
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
import loopback_net  # noqa: E402

HOSTS = ("github.com", "files.pythonhosted.org")
CERTS = loopback_net.enter(HOSTS) if __name__ == "__main__" else None

from harness import Display, ends_with_test, open_app, run_test_module  # noqa: E402

BINARY = None
OUT = None
DATA = os.path.join(os.path.dirname(HERE), "data", "ee_install")
STORAGE = os.path.join("data", "dev.brindlex.app")
ROUTER_ZIP = "KiCadRoutingTools-0.24.18.zip"

WATCH_TOASTS = """
    window.__toastsSeen = [];
    const seen = new WeakSet();
    const note = () => document.querySelectorAll('.toast .toast-text').forEach(el => {
        if (!seen.has(el)) { seen.add(el); window.__toastsSeen.push(el.textContent); }
    });
    new MutationObserver(note).observe(document.body, {childList: true, subtree: true});
    note();
    return true;
"""
RECORD_DIALOGS = """
    window.__dialogs = [];
    const original = window.fetch;
    window.fetch = (url, init) => {
        if (String(url).endsWith('/shell_dialog_message')) window.__dialogs.push(JSON.parse(init.body));
        return original(url, init);
    };
    return true;
"""
ROW = "return document.querySelector('[data-pref=\"' + arguments[0] + '\"]')?.innerText ?? ''"
BUTTON = """
    const button = [...document.querySelectorAll('.settings-frame button')].find(b => (b.getAttribute('aria-label') ?? b.textContent.trim()) === arguments[0]);
    if (!button) return null;
    return {disabled: button.disabled, title: button.closest('[title]')?.getAttribute('title') ?? ''};
"""
CLICK = """
    const button = [...document.querySelectorAll('.settings-frame button')].find(b => (b.getAttribute('aria-label') ?? b.textContent.trim()) === arguments[0]);
    if (!button || button.disabled) return false;
    button.click();
    return true;
"""

FAKE_CLAUDE = "#!/bin/sh\necho '2.1.0 (Claude Code)'\n"


def mount(*args):
    subprocess.run(["mount", *args], check=True, capture_output=True)


def seed(home, with_thread=False):
    storage = os.path.join(home, STORAGE)
    os.makedirs(storage, mode=0o700, exist_ok=True)
    now = int(time.time() * 1000)
    state = {"v": 5, "projects": [{"id": "p1", "name": "board", "path": home, "addedAt": now}], "threads": [],
             "ui": {}, "usage": {}, "activeProjectId": "p1",
             "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False,
                          "autoAppUpdates": False, "autoHarnessUpdates": False, "eeAutoInstall": True}}
    if with_thread:
        state["threads"] = [{"id": "t1", "projectId": "p1", "title": "Board", "createdAt": now, "updatedAt": now,
                             "provider": "claude", "model": "", "effort": "", "access": "auto", "sessions": {},
                             "status": "idle"}]
        state["activeThreadId"] = "t1"
    with open(os.path.join(storage, "state.json"), "w") as out:
        json.dump(state, out)


class ElectricalSetup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.served = tempfile.mkdtemp(prefix="brindlex-ee-served-")
        cls.server = subprocess.Popen(ends_with_test(["/usr/bin/python3", os.path.join(DATA, "https_server.py"), cls.served,
                                                      os.path.join(CERTS, "server.crt"), os.path.join(CERTS, "server.key"), "443"]),
                                      stdout=subprocess.PIPE)
        cls.server.stdout.readline()

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()
        cls.server.wait()
        cls.server.stdout.close()
        shutil.rmtree(cls.served, ignore_errors=True)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="brindlex-ee-setup-")
        self.app = None
        self.mounts = []
        self.display = Display()
        self.fixtures()
        # Freerouting is found (a program of the user's), so the router is the one tool to install.
        self.program(".local/bin/freerouting-cli", "#!/bin/sh\nexit 0\n")

    def tearDown(self):
        if self.app:
            self.app.close()
        self.display.close()
        for target in reversed(self.mounts):
            subprocess.run(["umount", "-l", target], capture_output=True)
        shutil.rmtree(self.home, ignore_errors=True)

    def program(self, relative, text):
        path = os.path.join(self.home, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)

    def python315(self):
        """A python3.15 in /usr/local/bin for this namespace only."""
        layer = tempfile.mkdtemp(prefix="brindlex-overlay-", dir=self.home)
        mount("-t", "tmpfs", "brindlex-overlay", layer)
        self.mounts.append(layer)
        os.makedirs(os.path.join(layer, "upper"))
        os.makedirs(os.path.join(layer, "work"))
        os.symlink("/usr/bin/python3.11", os.path.join(layer, "upper", "python3.15"))
        mount("-t", "overlay", "overlay", "-o",
              f"lowerdir=/usr/local/bin,upperdir={layer}/upper,workdir={layer}/work", "/usr/local/bin")
        self.mounts.append("/usr/local/bin")

    def hide_kicad(self):
        mount("--bind", "/dev/null", "/usr/bin/kicad-cli")
        self.mounts.append("/usr/bin/kicad-cli")

    def fixtures(self, *options):
        shutil.rmtree(os.path.join(self.served, "files"), ignore_errors=True)
        subprocess.run(["/usr/bin/python3", os.path.join(DATA, "make_fixtures.py"), self.served,
                        "--code-host", "https://github.com", "--package-host", "https://files.pythonhosted.org", *options],
                       check=True)

    def slow_router(self, rate):
        """The router's archive made 4 MB large and sent at `rate` bytes a second."""
        self.fixtures("--router-padding", "4000000")
        archive = glob.glob(os.path.join(self.served, "files", "**", ROUTER_ZIP), recursive=True)[0]
        with open(archive + ".rate", "w") as f:
            f.write(str(rate))
        return archive

    def start(self, with_thread=False):
        seed(self.home, with_thread)
        self.app = open_app(BINARY, self.display, self.home, "return !!document.querySelector('.app')",
                            extra_env={"HOME": self.home,
                                       "BRINDLEX_TEST_EE_RELEASES": os.path.join(self.served, "releases.json")})
        self.app.execute(WATCH_TOASTS)
        return self.app

    def open_electrical(self):
        app = self.app
        app.press("ctrl+comma")
        app.wait_for("return !!document.querySelector('.settings-frame')")
        app.execute("[...document.querySelectorAll('.settings-nav-item')].find(b => b.textContent === 'Electrical').click();"
                    " return true")
        app.wait_for("return !!document.querySelector('.ee-setup-box')", timeout=30)

    def screenshot(self, name):
        """Once the page has painted what the last wait saw."""
        self.app.frames()
        self.app.screenshot(os.path.join(OUT, name))

    def row(self, label):
        return self.app.execute(ROW, label)

    def button(self, name):
        return self.app.execute(BUTTON, name)

    def click(self, name):
        self.assertTrue(self.app.execute(CLICK, name), f"no enabled button {name!r}")

    def router_root(self):
        return os.path.join(self.home, "data", "dev.brindlex.app", "electrical", "KiCadRoutingTools-0.24.18")

    def test_01_kicad_is_shown_and_the_router_waits_for_python(self):
        self.start()
        self.open_electrical()
        self.app.wait_for("return document.querySelector('[data-pref=\"KiCad CLI\"]')?.innerText.includes('9.0.8')", timeout=30)
        self.assertIn("/usr/bin/kicad-cli", self.row("KiCad CLI"))
        self.assertEqual(self.button("Install · KiCad Routing Tools"), {"disabled": True, "title": "Install Python 3.15 first"})
        self.assertIn("Install Python 3.15 to use KiCad Routing Tools.", self.app.execute("return document.querySelector('.ee-setup-box').innerText"))
        self.assertIn("Found", self.row("Freerouting"))
        self.screenshot("electrical-no-python.png")

    def test_02_the_router_installs_with_progress_and_stop(self):
        self.python315()
        archive = self.slow_router(400_000)
        app = self.start()
        self.open_electrical()
        app.wait_for("return !!document.querySelector('[aria-label=\"Install · KiCad Routing Tools\"]:not([disabled])')", timeout=30)
        self.assertEqual(self.button("Install KiCad Routing Tools")["disabled"], False)
        self.click("Install · KiCad Routing Tools")
        app.wait_for("const p = document.querySelector('progress[aria-label=\"Download\"]'); return !!p && p.value > 0", timeout=30)
        line = app.execute("return document.querySelector('.ee-setup-progress').innerText")
        self.assertIn("Downloading · KiCad Routing Tools", line)
        self.assertRegex(line, r"\d+\.\d MB / 4\.0 MB")
        self.screenshot("electrical-router-downloading.png")
        self.click("Stop")
        app.wait_for("return document.querySelector('.ee-setup-error')?.textContent === 'Setup stopped.'", timeout=30)
        self.assertIsNotNone(self.button("Retry setup"), app.execute("return document.querySelector('.settings-frame')?.innerText"))
        self.screenshot("electrical-router-stopped.png")
        # Nothing half-made is left behind.
        self.assertFalse(os.path.exists(self.router_root()))
        cache = os.path.join(self.home, "cache", "dev.brindlex.app", "electrical")
        self.assertEqual(os.listdir(cache), [])

        os.remove(archive + ".rate")
        self.click("Retry setup")
        app.wait_for("return document.querySelector('[data-pref=\"KiCad Routing Tools\"]')?.innerText.includes('0.24.18')", timeout=90)
        app.wait_for("return window.__toastsSeen.includes('KiCad Routing Tools installed')")
        self.assertTrue(os.path.isfile(os.path.join(self.router_root(), "env", "bin", "python3.15")))
        self.assertIsNone(app.execute("return document.querySelector('.ee-setup-error')"))
        self.screenshot("electrical-router-installed.png")

    def test_03_an_ee_build_prompt_waits_for_kicad(self):
        self.hide_kicad()
        self.program(".local/bin/claude", FAKE_CLAUDE)
        app = self.start(with_thread=True)
        field = 'textarea[aria-label="Message"]'
        app.wait_for(f"return !!document.querySelector('{field}')", timeout=30)
        app.execute(f"document.querySelector('{field}').focus(); return true")
        app.x_type("/ee-build the sensor board")
        app.wait_for(f"return document.querySelector('{field}').value === '/ee-build the sensor board'")
        app.press("Return")
        text = "Install KiCad with the system's package manager, then check again."
        app.wait_for("return window.__toastsSeen.includes(arguments[0])", 30, 0.1, text)
        app.wait_for("return window.__brindlexStore.getState().dialog?.tab === 'electrical'")
        app.wait_for("return !!document.querySelector('[aria-label=\"Install · KiCad\"]')", timeout=30)
        self.assertEqual(self.button("Install · KiCad"), {"disabled": True, "title": text})
        self.screenshot("electrical-ee-build-waits-for-kicad.png")
        state = app.execute("const s = window.__brindlexStore.getState(); return {draft: s.threads[0].draft, turns: (s.turns.t1 ?? []).length}")
        self.assertEqual(state, {"draft": "/ee-build the sensor board", "turns": 0})

    def test_04_closing_during_a_setup_asks(self):
        self.python315()
        self.slow_router(100_000)
        app = self.start()
        self.open_electrical()
        app.wait_for("return !!document.querySelector('[aria-label=\"Install · KiCad Routing Tools\"]:not([disabled])')", timeout=30)
        self.click("Install · KiCad Routing Tools")
        app.wait_for("return !!document.querySelector('.ee-setup-progress')", timeout=30)
        app.execute(RECORD_DIALOGS)
        app.press("ctrl+q")
        question = app.x_search("--name", "^Close window$")
        self.assertIsNotNone(question, "no native question appeared")
        asked = app.wait_for("return window.__dialogs.length > 0 && window.__dialogs")
        self.assertEqual(asked[0]["message"], "Running tasks will stop. Close Brindlex?")
        app.x_keys(question, "Escape")
        time.sleep(1)
        self.assertTrue(app.app_pids(), "the window closed on No")
        self.click("Stop")
        app.wait_for("return document.querySelector('.ee-setup-error')?.textContent === 'Setup stopped.'", timeout=30)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    run_test_module(set_options)
