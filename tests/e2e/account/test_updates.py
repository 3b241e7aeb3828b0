"""End-to-end: update notices through the real window, inside a loopback-only network where
updates.brindlex.dev is our mock (tests/mock_account) on 443 behind a test CA: checking by hand
and on schedule, refusing to install while a thread runs or after the release changed, a copy in
a folder named Brindlex refusing an archive signed by another key (its folder unchanged), and the
agent tools updated on fake tools whose versions are then read again.

    python3 tests/e2e/account/test_updates.py --binary build-tests/brindlex --out build-tests/e2e
"""

import base64
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "mock_account"))
import loopback_net  # noqa: E402

CERTS = loopback_net.enter() if __name__ == "__main__" else None

from harness import Display, open_app, require_program, run_test_module  # noqa: E402
from server import MockServices  # noqa: E402

BINARY = None
OUT = None
STORAGE = os.path.join("data", "dev.brindlex.app")
MANIFEST = "/x86_64/latest.json"

# Every toast text the page shows, in order, however briefly.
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
UPDATE_ROW = "return document.querySelector('[data-pref=\"Software update\"]')?.innerText ?? ''"
CLICK_UPDATE = "document.querySelector('[data-pref=\"Software update\"] button').click(); return true"


def seed(home, settings=None):
    storage = os.path.join(home, STORAGE)
    os.makedirs(storage, mode=0o700, exist_ok=True)
    now = int(time.time() * 1000)
    state = {"v": 5, "projects": [{"id": "p1", "name": "demo", "path": home, "addedAt": now}],
             "threads": [{"id": "t1", "projectId": "p1", "title": "Build", "createdAt": now, "updatedAt": now,
                          "provider": "claude", "model": "", "effort": "", "access": "auto", "sessions": {},
                          "status": "idle"}],
             "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False,
                          "autoHarnessUpdates": False, **(settings or {})},
             "ui": {}, "usage": {}}
    with open(os.path.join(storage, "state.json"), "w") as out:
        json.dump(state, out)


def manifest(version, url="https://updates.brindlex.dev/downloads/none.tar.gz", signature="x"):
    return json.dumps({"version": version, "notes": "", "pub_date": "2026-12-01T00:00:00Z",
                       "platforms": {"linux-x86_64": {"url": url, "signature": signature}}}).encode()


def tree_digest(folder):
    """Every path under the folder with its mode and content digest."""
    entries = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            info = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            entries.append((os.path.relpath(path, folder), info.st_mode, info.st_size, digest))
    return entries


FAKE_TOOL = """#!/bin/sh
here=$(dirname "$(readlink -f "$0")")
case "$1" in
  --version) cat "$here/version" ;;
  update) echo "{name} 2.0.0" > "$here/version" ;;
  *) exit 0 ;;
esac
"""


def install_fake_tools(home):
    """claude, codex and agy where their own installers put them, so `update` is theirs to run."""
    places = {"claude": ".local/share/claude/versions/1.0.0/claude", "codex": ".codex/packages/standalone/bin/codex",
              "agy": ".local/bin/agy"}
    bin_dir = os.path.join(home, ".local", "bin")
    os.makedirs(bin_dir, exist_ok=True)
    for name, relative in places.items():
        path = os.path.join(home, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(FAKE_TOOL.replace("{name}", name))
        os.chmod(path, 0o755)
        with open(os.path.join(os.path.dirname(path), "version"), "w") as f:
            f.write(f"{name} 1.0.0\n")
        link = os.path.join(bin_dir, name)
        if link != path:
            os.symlink(path, link)


class UpdateNotices(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.services = MockServices(os.path.join(CERTS, "server.crt"), os.path.join(CERTS, "server.key"))

    @classmethod
    def tearDownClass(cls):
        cls.services.close()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="brindlex-updates-")
        self.app = None
        # Each flow gets its own display and bus: nothing a previous window started lingers.
        self.display = Display()
        with self.services.lock:
            self.services.log.clear()
            self.services.files.clear()

    def tearDown(self):
        if self.app:
            self.app.close()
        self.display.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, binary=None, **env):
        self.app = open_app(binary or BINARY, self.display, self.home, "return !!document.querySelector('.app')",
                            extra_env={"HOME": self.home, **env})
        self.app.execute(WATCH_TOASTS)
        return self.app

    def open_settings(self, section="General"):
        app = self.app
        app.press("ctrl+comma")
        app.wait_for("return !!document.querySelector('.settings-frame')")
        app.execute("[...document.querySelectorAll('.settings-nav-item')].find(b => b.textContent === arguments[0]).click();"
                    " return true", section)

    def manifest_gets(self):
        return len(self.services.requests("GET", MANIFEST))

    def test_check_by_hand_then_on_schedule_toasts_once(self):
        self.services.files[MANIFEST] = manifest("0.2.0")
        seed(self.home)
        app = self.start()
        self.open_settings()
        self.assertIn("Check now", app.execute(UPDATE_ROW))
        app.execute(CLICK_UPDATE)
        app.wait_for("return document.querySelector('[data-pref=\"Software update\"]')?.innerText.includes('Version 0.2.0 is available.')")
        self.assertIn("Install update", app.execute(UPDATE_ROW))
        app.screenshot(os.path.join(OUT, "updates-available.png"))
        self.assertEqual(self.manifest_gets(), 1)
        # The scheduler's first step, 30 seconds after the start, checks again: no second toast.
        deadline = time.monotonic() + 45
        while self.manifest_gets() < 2 and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertEqual(self.manifest_gets(), 2)
        time.sleep(0.5)
        self.assertIn("Version 0.2.0 is available.", app.execute(UPDATE_ROW))
        self.assertEqual(app.execute("return window.__toastsSeen"), ["Brindlex 0.2.0 is available in Settings → General."])

    def test_install_refusals(self):
        self.services.files[MANIFEST] = manifest("0.2.0")
        seed(self.home, {"autoAppUpdates": False})
        app = self.start()
        self.open_settings()
        app.execute(CLICK_UPDATE)
        app.wait_for("return document.querySelector('[data-pref=\"Software update\"]')?.innerText.includes('Install update')")

        # A running thread: nothing is fetched, the version stays known.
        gets = len(self.services.log)
        app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map(t => ({...t, status: 'running'}))});"
                    " return true")
        app.execute(CLICK_UPDATE)
        app.wait_for("return document.querySelector('[data-pref=\"Software update\"]')?.innerText.includes('Wait for active tasks to finish.')")
        self.assertIn("Install update", app.execute(UPDATE_ROW))
        self.assertEqual(len(self.services.log), gets)
        app.execute("const s = window.__brindlexStore; s.setState({threads: s.getState().threads.map(t => ({...t, status: 'idle'}))});"
                    " return true")

        # The server replaced the release since the check.
        self.services.files[MANIFEST] = manifest("0.2.1")
        app.execute(CLICK_UPDATE)
        app.wait_for("return document.querySelector('[data-pref=\"Software update\"]')?.innerText.includes('Release changed. Check again.')")
        self.assertIn("Check now", app.execute(UPDATE_ROW))

    def test_copy_in_a_brindlex_folder_refuses_another_key(self):
        folder = os.path.join(self.home, "Apps", "Brindlex")
        os.makedirs(os.path.join(folder, "resources"))
        copy = os.path.join(folder, "brindlex")
        shutil.copy2(BINARY, copy)
        with open(os.path.join(folder, "resources", "notes.txt"), "w") as f:
            f.write("installed notes\n")
        before = tree_digest(folder)

        keys = os.path.join(self.home, "keys")
        os.makedirs(keys)
        minisign = require_program("minisign")
        subprocess.run([minisign, "-G", "-W", "-p", f"{keys}/other.pub", "-s", f"{keys}/other.sec"], check=True,
                       capture_output=True)
        archive = io.BytesIO()
        with tarfile.open(fileobj=archive, mode="w:gz") as tar:
            for name, data, mode in (("Brindlex/brindlex", b"#!/bin/sh\necho replaced\n", 0o755),
                                     ("Brindlex/resources/notes.txt", b"new notes\n", 0o644)):
                info = tarfile.TarInfo(name)
                info.size, info.mode = len(data), mode
                tar.addfile(info, io.BytesIO(data))
        archive_path = os.path.join(keys, "brindlex-0.2.0.tar.gz")
        with open(archive_path, "wb") as f:
            f.write(archive.getvalue())
        subprocess.run([minisign, "-S", "-s", f"{keys}/other.sec", "-m", archive_path, "-x", archive_path + ".minisig",
                        "-t", "timestamp:1700000000\tversion:0.2.0"], check=True, capture_output=True)
        with open(archive_path + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        self.services.files["/downloads/brindlex-0.2.0.tar.gz"] = archive.getvalue()
        self.services.files[MANIFEST] = manifest("0.2.0", "https://updates.brindlex.dev/downloads/brindlex-0.2.0.tar.gz",
                                                 signature)

        seed(self.home, {"autoAppUpdates": False})
        app = self.start(binary=copy)
        self.open_settings()
        app.execute(CLICK_UPDATE)
        app.wait_for("return document.querySelector('[data-pref=\"Software update\"]')?.innerText.includes('Install update')")
        app.execute(CLICK_UPDATE)
        app.wait_for("return document.querySelector('[data-pref=\"Software update\"]')?.innerText"
                     ".includes('The signature was created with a different key than the one provided')", timeout=60)
        self.assertTrue(self.services.requests("GET", "/downloads/brindlex-0.2.0.tar.gz"))
        self.assertIn("Check now", app.execute(UPDATE_ROW))
        app.screenshot(os.path.join(OUT, "updates-wrong-key.png"))
        self.assertEqual(tree_digest(folder), before)

    def test_update_now_on_fake_tools_reads_versions_again(self):
        install_fake_tools(self.home)
        seed(self.home, {"autoAppUpdates": False})
        app = self.start()
        self.open_settings("Agents")
        app.wait_for("return document.querySelector('[data-pref=\"Claude Code\"]')?.innerText.includes('claude 1.0.0')",
                     timeout=30)
        app.execute("document.querySelector('[data-pref=\"CLI updates\"] button').click(); return true")
        status = app.wait_for("const t = document.querySelector('[data-pref=\"CLI updates\"] .settings-row-hint')?.textContent ?? '';"
                              " return t.includes('Antigravity ·') && t", timeout=60)
        self.assertEqual(status, "Claude Code · Checked / Codex · Checked / Antigravity · Checked")
        app.wait_for("return document.querySelector('[data-pref=\"Claude Code\"]')?.innerText.includes('claude 2.0.0')",
                     timeout=30)
        versions = app.execute("return window.__brindlexStore.getState().tools.filter(t => ['claude','codex','agy'].includes(t.name))"
                               ".map(t => t.name + '=' + t.version)")
        self.assertEqual(sorted(versions), ["agy=agy 2.0.0", "claude=claude 2.0.0", "codex=codex 2.0.0"])
        app.screenshot(os.path.join(OUT, "updates-tools.png"))


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = os.path.abspath(binary), out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
