"""End-to-end: signing in to the account service from the real window, inside a loopback-only
network where auth.brindlex.dev is our mock (tests/mock_account) on 443 behind a test CA, with
gnome-keyring as the Secret Service on the window's session bus.

    python3 tests/e2e/account/test_account.py --binary build-tests/brindlex --out build-tests/e2e
"""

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
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "mock_account"))
import loopback_net  # noqa: E402

CERTS = loopback_net.enter() if __name__ == "__main__" else None

from harness import Display, HarnessError, ends_with_test, open_app, process_running, require_program, run_test_module  # noqa: E402
from server import RIGHT_CODE, MockServices  # noqa: E402

BINARY = None
OUT = None
STORAGE = os.path.join("data", "dev.brindlex.app")
SECRET_ATTRS = ["service", "dev.brindlex.app.session", "account", "current"]
GENERIC = "Couldn’t reach Brindlex. Check your connection and try again."

PANEL_TEXT = "return document.querySelector('.account-panel')?.innerText ?? ''"
ALERT = "return document.querySelector('.account-error')?.textContent ?? ''"

# Sets a React-controlled field the way typing does, then submits its form.
FILL_AND_SUBMIT = """
    const [selector, value] = arguments;
    const field = document.querySelector(selector);
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setter.call(field, value);
    field.dispatchEvent(new Event('input', {bubbles: true}));
    await new Promise(r => setTimeout(r, 50));
    // As a person would: the button reads "Please wait…" and takes no click while the start-up's
    // session read is on its way.
    const submit = field.form.querySelector('button[type=submit]');
    for (let waited = 0; submit.disabled && waited < 10000; waited += 20) await new Promise(r => setTimeout(r, 20));
    submit.click();
    return true;
"""


def seed(home, project_path):
    """One project with a titled thread whose stored turn has a prompt: none of them may leave."""
    storage = os.path.join(home, STORAGE)
    os.makedirs(os.path.join(storage, "threads"), mode=0o700, exist_ok=True)
    now = int(time.time() * 1000)
    state = {
        "v": 5,
        "projects": [{"id": "p1", "name": "secret-project", "path": project_path, "addedAt": now}],
        "threads": [{"id": "t1", "projectId": "p1", "title": "Secret launch plan", "createdAt": now, "updatedAt": now,
                     "provider": "codex", "model": "gpt-5.1-codex", "effort": "", "access": "auto", "sessions": {},
                     "status": "idle"}],
        "settings": {"autoTitles": False, "promptSuggestions": False, "notifications": False, "autoAppUpdates": False,
                     "autoHarnessUpdates": False},
        "ui": {}, "usage": {},
    }
    turn = {"id": "u1", "prompt": "the very secret prompt", "provider": "codex", "model": "gpt-5.1-codex", "effort": "",
            "access": "auto", "startedAt": now - 60000, "endedAt": now - 30000, "status": "done", "items": [],
            "usage": {"input": 300, "output": 120, "total": 420}, "tokens": 420}
    with open(os.path.join(storage, "state.json"), "w") as out:
        json.dump(state, out)
    with open(os.path.join(storage, "threads", "t1.json"), "w") as out:
        json.dump([turn], out)


class Keyring:
    """gnome-keyring's Secret Service on the display's bus, with its own home folder."""

    def __init__(self, display, home):
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=display.bus_address, HOME=home,
                        XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        daemon = require_program("gnome-keyring-daemon")
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(ends_with_test([daemon, "--foreground", "--unlock", "--components=secrets"]),
                                        env=self.env, stdin=subprocess.PIPE, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.process.stdin.write(b"test-password")
        self.process.stdin.close()
        # No Secret Service call before our daemon owns the name: the bus would start another
        # gnome-keyring by activation, whose collection is locked and asks through a prompt.
        deadline = time.monotonic() + 15
        while not self._owned():
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.log.seek(0)
                raise HarnessError("gnome-keyring did not come up on the session bus: "
                                   + self.log.read().decode(errors="replace"))
            time.sleep(0.1)

    def _owned(self):
        """True once org.freedesktop.secrets on the bus belongs to our daemon (asked without activating)."""
        asked = subprocess.run([require_program("dbus-send"), "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                "string:org.freedesktop.secrets"], env=self.env, capture_output=True, text=True, timeout=10)
        return asked.returncode == 0 and asked.stdout.split()[-1] == str(self.process.pid)

    def lookup(self):
        found = subprocess.run([require_program("secret-tool"), "lookup", *SECRET_ATTRS], env=self.env,
                               capture_output=True, timeout=10)
        return found.stdout.decode() if found.returncode == 0 else None

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def files_containing(root, needle):
    found = []
    for folder, _dirs, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    if needle.encode() in f.read():
                        found.append(path)
            except OSError:
                continue
    return found


class SignInFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="brindlex-account-")
        cls.project = os.path.join(cls.home, "src", "secret-project")
        os.makedirs(cls.project)
        seed(cls.home, cls.project)
        cls.app = cls.keyring = cls.display = None
        cls.services = MockServices(os.path.join(CERTS, "server.crt"), os.path.join(CERTS, "server.key"))
        try:
            cls.display = Display()
            cls.keyring = Keyring(cls.display, os.path.join(cls.home, "keyring-home"))
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for part in (cls.app, cls.keyring, cls.display, cls.services):
            if part:
                try:
                    part.close()
                except Exception:  # noqa: BLE001 - tearing down; the test result stands
                    pass
        shutil.rmtree(cls.home, ignore_errors=True)

    def tearDown(self):
        if self.app:
            self.stop()

    def setUp(self):
        with self.services.lock:
            self.services.log.clear()
            self.services.fail.clear()

    def start(self, **env):
        self.__class__.app = open_app(BINARY, self.display, self.home, "return !!document.querySelector('.account-button')",
                                      extra_env=env)
        return self.app

    def stop(self):
        # The next window on this display and data folder starts only once every process of
        # this one (the app and its web processes) has gone.
        pids = self.app.app_pids()
        self.app.close()
        self.__class__.app = None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and any(process_running(pid) for pid in pids):
            time.sleep(0.1)

    def open_panel(self):
        if not self.app.execute("return !!document.querySelector('.account-panel')"):
            self.app.execute("document.querySelector('.account-button').click(); return true")
        self.app.wait_for("return !!document.querySelector('.account-panel')")

    def test_sign_in_restart_and_sign_out(self):
        app = self.start()
        self.open_panel()
        self.assertIn("Sign in to Brindlex", app.execute(PANEL_TEXT))
        app.execute_async(FILL_AND_SUBMIT, ".account-panel input[type=email]", "  ada@example.com ")
        app.wait_for("return document.querySelector('.account-panel')?.innerText.includes('Check your email')")
        self.assertIn("Enter the six-digit code sent to ada@example.com. It expires in 10 minutes.", app.execute(PANEL_TEXT))
        code_requests = self.services.requests("POST", "/code")
        self.assertEqual([entry["body"] for entry in code_requests], [{"email": "ada@example.com"}])
        # Every JSON POST is preceded by a preflight from the app's origin; no cookie travels.
        self.assertTrue(self.services.requests("OPTIONS", "/code"))
        self.assertEqual({entry["origin"] for entry in self.services.log}, {"brindlex://localhost"})
        self.assertEqual({entry["cookie"] for entry in self.services.log}, {None})

        app.execute_async(FILL_AND_SUBMIT, ".account-panel input[inputmode=numeric]", "000000")
        self.assertEqual(app.wait_for(ALERT), "Invalid or expired code. Try again or request a new one.")
        self.assertIsNone(self.keyring.lookup())

        app.execute_async(FILL_AND_SUBMIT, ".account-panel input[inputmode=numeric]", RIGHT_CODE)
        app.wait_for("return document.querySelector('.account-panel')?.innerText.includes('Tokens across 2 computers')",
                     timeout=30)
        time.sleep(0.5)  # let the panel's new content reach the screen before the capture
        app.screenshot(os.path.join(OUT, "account-signed-in.png"))
        token = self.keyring.lookup()
        self.assertTrue(token and token.startswith("tok-"), token)
        self.assertIn("ada@example.com", app.execute("return document.querySelector('.account-button').textContent"))
        # The token is in the keyring only: not under the app's data, cache or config folders.
        for folder in ("data", "cache", "config"):
            self.assertEqual(files_containing(os.path.join(self.home, folder), token), [], folder)
        self.assertEqual(app.execute("return Object.values(localStorage).filter(v => v.includes(arguments[0])).length",
                                     token), 0)

        syncs = self.services.requests("POST", "/sync")
        self.assertEqual(len(syncs), 1)
        sync = syncs[0]
        self.assertEqual(sync["authorization"], f"Bearer {token}")
        self.assertEqual(set(sync["body"]), {"device", "tokens", "activity"})
        self.assertEqual(sync["body"]["tokens"], 420)
        self.assertEqual([row[1:4] for row in sync["body"]["activity"]], [["codex", "gpt-5.1-codex", 1]])
        text = json.dumps(sync["body"])
        for secret in ("secret-project", "Secret launch plan", "the very secret prompt", self.home):
            self.assertNotIn(secret, text)
        with open(os.path.join(self.home, STORAGE, "device.json")) as f:
            self.assertEqual(json.load(f), sync["body"]["device"])

        # A restart reads the keyring and needs one sync, no code.
        self.stop()
        before = len(self.services.log)
        app = self.start()
        app.wait_for("return document.querySelector('.account-button')?.textContent.includes('ada@example.com')",
                     timeout=30)
        later = [entry for entry in self.services.log[before:] if entry["method"] == "POST"]
        self.assertEqual([entry["path"] for entry in later], ["/sync"])
        self.assertEqual(later[0]["body"]["device"], sync["body"]["device"])

        # Sign-out revokes the session with its token and empties the keyring.
        self.open_panel()
        app.wait_for("return [...document.querySelectorAll('.account-panel button')].some(b => b.textContent === 'Sign out' && !b.disabled)")
        app.execute("[...document.querySelectorAll('.account-panel button')].find(b => b.textContent === 'Sign out').click();"
                    " return true")
        app.wait_for("return document.querySelector('.account-button')?.textContent === 'Sign in to Brindlex'")
        deadline = time.monotonic() + 10
        while not self.services.requests("POST", "/logout") and time.monotonic() < deadline:
            time.sleep(0.1)
        logout = self.services.requests("POST", "/logout")
        self.assertEqual([entry["authorization"] for entry in logout], [f"Bearer {token}"])
        self.assertIsNone(self.keyring.lookup())
        self.stop()

    def test_rate_limit_and_expired_session(self):
        app = self.start()
        self.open_panel()
        self.services.fail["code"] = [(429, {"retryAfter": 3601}), (429, {"retryAfter": 90})]
        app.execute_async(FILL_AND_SUBMIT, ".account-panel input[type=email]", "ada@example.com")
        self.assertEqual(app.wait_for(ALERT), "Too many attempts. Try again later.")
        app.execute_async(FILL_AND_SUBMIT, ".account-panel input[type=email]", "ada@example.com")
        app.wait_for("return document.querySelector('.account-error')?.textContent.startsWith('Too many attempts. Try again at ')")
        # A redirect and an answer that is not JSON both count as not reaching the service.
        for answer in ((307, b"", [("Location", "https://auth.brindlex.dev/elsewhere")]), (200, b"<html>hello</html>")):
            self.services.fail["code"] = [answer]
            sent = len(self.services.requests("POST", "/code"))
            app.execute_async(FILL_AND_SUBMIT, ".account-panel input[type=email]", "ada@example.com")
            deadline = time.monotonic() + 10
            while len(self.services.requests("POST", "/code")) == sent and time.monotonic() < deadline:
                time.sleep(0.1)
            app.wait_for("return document.querySelector('.account-panel button[type=submit]')?.textContent === 'Send code'")
            self.assertEqual(app.execute(ALERT), GENERIC)
            self.assertFalse(app.execute("return !!document.querySelector('.account-panel input[inputmode=numeric]')"))
        self.assertEqual(self.services.requests("POST", "/elsewhere"), [])

        # Signed in, then the service answers 401: signed out, and the stored session is deleted.
        app.execute_async(FILL_AND_SUBMIT, ".account-panel input[type=email]", "ada@example.com")
        app.wait_for("return !!document.querySelector('.account-panel input[inputmode=numeric]')")
        app.execute_async(FILL_AND_SUBMIT, ".account-panel input[inputmode=numeric]", RIGHT_CODE)
        app.wait_for("return document.querySelector('.account-panel')?.innerText.includes('Sign out')", timeout=30)
        self.assertIsNotNone(self.keyring.lookup())
        self.services.tokens.clear()
        app.wait_for("return [...document.querySelectorAll('.account-panel button')].some(b => b.textContent === 'Refresh usage' && !b.disabled)")
        app.execute("[...document.querySelectorAll('.account-panel button')].find(b => b.textContent === 'Refresh usage').click();"
                    " return true")
        self.assertEqual(app.wait_for(ALERT), "Session expired. Sign in again.")
        self.assertIsNone(self.keyring.lookup())
        self.stop()


class WithoutKeyring(unittest.TestCase):
    """No Secret Service on the bus: the right code shows the native text and nothing is kept;
    with the service gone, "Send code" cannot reach it."""

    def test_no_keyring_and_no_service(self):
        home = tempfile.mkdtemp(prefix="brindlex-account-nokeyring-")
        services = MockServices(os.path.join(CERTS, "server.crt"), os.path.join(CERTS, "server.key"))
        display = Display()
        app = None
        try:
            app = open_app(BINARY, display, home, "return !!document.querySelector('.account-button')",
                           extra_env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(home, "no-bus")})
            app.execute("document.querySelector('.account-button').click(); return true")
            app.wait_for("return !!document.querySelector('.account-panel input[type=email]')")
            app.execute_async(FILL_AND_SUBMIT, ".account-panel input[type=email]", "ada@example.com")
            app.wait_for("return !!document.querySelector('.account-panel input[inputmode=numeric]')")
            app.execute_async(FILL_AND_SUBMIT, ".account-panel input[inputmode=numeric]", RIGHT_CODE)
            shown = app.wait_for(ALERT, timeout=30)
            native = app.invoke("account_session", {"save": "probe"})
            self.assertNotEqual(native["status"], 200)
            self.assertEqual(shown, json.loads(native["body"]))
            self.assertIn("Sign in to Brindlex", app.execute("return document.querySelector('.account-button').textContent"))
            self.assertEqual(services.requests("POST", "/sync"), [])
            app.screenshot(os.path.join(OUT, "account-no-keyring.png"))

            services.close()
            services = None
            app.execute("[...document.querySelectorAll('.account-panel button')].find(b => b.textContent === 'Change email')?.click(); return true")
            app.wait_for("return !!document.querySelector('.account-panel input[type=email]')")
            app.execute_async(FILL_AND_SUBMIT, ".account-panel input[type=email]", "ada@example.com")
            self.assertEqual(app.wait_for(ALERT, timeout=30), GENERIC)
        finally:
            for part in (app, display, services):
                if part:
                    part.close()
            shutil.rmtree(home, ignore_errors=True)


def set_options(binary, out):
    global BINARY, OUT
    BINARY, OUT = binary, out


if __name__ == "__main__":
    sys.exit(run_test_module(set_options))
