"""What the end-to-end tests of agent turns share: a loopback-only network namespace, the mock
model server, a seeded workspace with one project and thread, and the real Claude Code CLI.

Standard library only.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness import App, Display, HarnessError, ends_with_test, run_test_module
import loopback_net

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CLAUDE = os.path.join(ROOT, "tests", "agent-tools", "node_modules", ".bin", "claude")
MOCK = os.path.join(ROOT, "tests", "mock_models", "mock_models.py")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
# The composer's message field on a thread without turns.
EMPTY_FIELD = 'textarea[placeholder="Describe a task or type / for commands"]'
PROJECT_ID = "e2eproject"


def require_agent_programs(claude=True):
    """A text saying what is missing to run a real agent turn (or, without `claude`, just the
    loopback namespace), or None."""
    for program in ("unshare", "ip"):
        if not shutil.which(program):
            return f"{program} is not installed"
    if claude and not os.access(CLAUDE, os.X_OK):
        return f"{CLAUDE} is missing (scripts/install.sh installs it)"
    return None


def run_agent_test_module(set_options, claude=True):
    """The command line of an e2e test file of agent turns: the programs it needs, then the
    loopback namespace, then the harness's own command line."""
    missing = require_agent_programs(claude)
    if missing:
        print(missing, file=sys.stderr)
        return 1
    in_loopback_namespace()
    return run_test_module(set_options)


def in_loopback_namespace():
    """Re-runs this script inside loopback_hosts.sh (loopback up, nothing else), unless it already
    is, so neither the window nor the agent can reach past this machine."""
    if os.environ.get("BRINDLEX_E2E_NETNS") == "1":
        return
    env = dict(os.environ, BRINDLEX_E2E_NETNS="1")
    command = loopback_net.inside_command()
    sys.stdout.flush()
    os.execve(command[0], command, env)

class MockModels:
    """The scripted model server (tests/mock_models/mock_models.py) on a port of its own."""

    def __init__(self, folder, script):
        self.script = os.path.join(folder, "script.json")
        self.log = os.path.join(folder, "requests.jsonl")
        with open(self.script, "w", encoding="utf-8") as out:
            json.dump(script, out)
        self.process = subprocess.Popen(ends_with_test([sys.executable, MOCK, "--script", self.script, "--log", self.log]),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().strip()
        if not line.isdigit():
            self.close()
            raise HarnessError("the mock model server did not start")
        self.port = int(line)

    def requests(self, service="anthropic"):
        """The logged requests of one service that carried a JSON body."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if line.strip()]
        return [r for r in records if r.get("service") == service and isinstance(r.get("body"), dict)]

    def claude_env(self, home):
        """The environment that points the real Claude Code at this server."""
        return {
            "HOME": home,
            "ANTHROPIC_BASE_URL": f"http://127.0.0.1:{self.port}",
            "ANTHROPIC_API_KEY": "sk-ant-test-not-a-key",
            "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
        }

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


def codex_chatgpt_auth(codex_home, base_url, name):
    """A Codex home signed in with ChatGPT by an unsigned test token (account and user named after
    `name`), its ChatGPT backend at `base_url` (a mock's)."""
    def b64(value):
        return base64.urlsafe_b64encode(json.dumps(value).encode()).decode().rstrip("=")

    os.makedirs(codex_home, exist_ok=True)
    claims = {"email": f"{name}@example.invalid", "exp": 4102444800,
              "https://api.openai.com/auth": {"chatgpt_plan_type": "plus", "chatgpt_account_id": f"acct-{name}",
                                              "chatgpt_user_id": f"user-{name}"}}
    token = b64({"alg": "none", "typ": "JWT"}) + "." + b64(claims) + ".unsigned"
    with open(os.path.join(codex_home, "auth.json"), "w", encoding="utf-8") as out:
        json.dump({"auth_mode": "chatgpt", "OPENAI_API_KEY": None, "last_refresh": "2026-12-01T00:00:00Z",
                   "tokens": {"id_token": token, "access_token": token, "refresh_token": f"refresh-{name}",
                              "account_id": f"acct-{name}"}}, out)
    with open(os.path.join(codex_home, "config.toml"), "w", encoding="utf-8") as out:
        out.write(f'chatgpt_base_url = "{base_url}/backend-api/"\n')


def seed_workspace(storage, project_path, thread_id, access="edits", settings=None):
    """A workspace with one project and its one empty Claude thread, opened, as state.json keeps
    it. Titles, suggestions and notifications are off: they would ask the model on the side."""
    os.makedirs(storage, exist_ok=True)
    state = {
        "v": 5,
        "projects": [{"id": PROJECT_ID, "name": "demo", "path": project_path, "addedAt": 1700000000000}],
        "threads": [{
            "id": thread_id, "projectId": PROJECT_ID, "title": "New thread", "createdAt": 1700000000000,
            "updatedAt": 1700000000000, "provider": "claude", "model": "", "effort": "", "access": access,
            "sessions": {}, "status": "idle",
        }],
        "settings": {"claudeBin": CLAUDE, "autoTitles": False, "promptSuggestions": False, "notifications": False,
                     **(settings or {})},
        "ui": {}, "usage": {}, "activeThreadId": thread_id, "activeProjectId": PROJECT_ID,
    }
    with open(os.path.join(storage, "state.json"), "w", encoding="utf-8") as out:
        json.dump(state, out)


class AgentWindowTest(unittest.TestCase):
    """A test class whose flows share one window with the real Claude Code pointed at the mock,
    in a fresh home folder holding the project, the app's storage with one seeded thread and the
    agent's own home."""

    @classmethod
    def open_window(cls, binary, prefix, script, thread_id, prepare=None, extra_env=None):
        """`prepare` runs once the workspace is seeded and before the window starts; `extra_env`
        joins the window's environment."""
        cls.home = tempfile.mkdtemp(prefix=prefix)
        cls.mock = cls.display = cls.app = None
        try:
            cls.project = os.path.join(cls.home, "project")
            os.makedirs(cls.project)
            agent_home = os.path.join(cls.home, "home")
            os.makedirs(agent_home)
            cls.storage = os.path.join(cls.home, "data", "dev.brindlex.app")
            seed_workspace(cls.storage, cls.project, thread_id)
            if prepare:
                prepare()
            cls.mock = MockModels(cls.home, script)
            cls.display = Display()
            cls.app = App(binary, cls.display, cls.home, extra_env={**cls.mock.claude_env(agent_home), **(extra_env or {})})
        except Exception:
            cls.close_window()
            raise

    @classmethod
    def save_screenshot(cls, out, name):
        """The window's picture into the output folder; a window that is gone leaves none."""
        try:
            if out:
                os.makedirs(out, exist_ok=True)
                cls.app.screenshot(os.path.join(out, name))
        except (OSError, HarnessError):
            pass

    @classmethod
    def close_window(cls):
        for part in (cls.app, cls.display, cls.mock):
            if part is not None:
                part.close()
        shutil.rmtree(cls.home, ignore_errors=True)


def wait_until(check, timeout, what, interval=0.2):
    """The first truthy value of check(), polled until the timeout; else the test fails."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = check()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last value {last!r})")


def read_transcript(storage, thread_id):
    """The thread's stored turns, or None while there is no readable file."""
    try:
        with open(os.path.join(storage, "threads", f"{thread_id}.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def find_element(app, selector, timeout=30):
    """The WebDriver id of the first element matching the selector, waiting for it to appear."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            return app.call("POST", "/element", {"using": "css selector", "value": selector})[ELEMENT]
        except HarnessError:
            time.sleep(0.2)
    raise HarnessError(f"{selector} did not appear in the window")
